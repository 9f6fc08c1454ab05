# zembly_test(Name SOURCES a.cpp ... LIBRARIES Lib ... [LABELS service ...])
# builds one GoogleTest executable and registers each of its tests with CTest.
function(zembly_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES;LABELS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} GTest::gmock GTest::gtest_main)
    zembly_warnings(${name})
    set(properties TIMEOUT 120)
    if(ARG_LABELS)
        list(APPEND properties LABELS "${ARG_LABELS}")
    endif()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         PROPERTIES ${properties})
endfunction()

# zembly_qt_test(Name SOURCES ... LIBRARIES ... [LABELS ...]): a test whose main runs inside a
# QApplication (Tests/MacHostApp/Support/QtTestMain.cpp), for code that lives on Qt's main thread.
function(zembly_qt_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES;LABELS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} QtTestMain GTest::gmock GTest::gtest)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
    zembly_warnings(${name})
    set(properties TIMEOUT 120)
    if(ZEMBLY_SANITIZE)
        list(APPEND properties ENVIRONMENT
             "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/Tests/MacHostApp/Support/lsan.supp")
    endif()
    if(ARG_LABELS)
        list(APPEND properties LABELS "${ARG_LABELS}")
    endif()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         PROPERTIES ${properties})
endfunction()
