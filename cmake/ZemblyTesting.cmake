# zembly_test(Name SOURCES a.cpp ... LIBRARIES Lib ... [LABELS service ...] [QT])
# builds one GoogleTest executable and registers each of its tests with CTest. With QT, its main
# runs inside a QApplication (Tests/MacHostApp/Support/QtTestMain.cpp), for code that lives on
# Qt's main thread.
function(zembly_test name)
    cmake_parse_arguments(ARG "QT" "" "SOURCES;LIBRARIES;LABELS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} GTest::gmock)
    zembly_warnings(${name})
    set(properties TIMEOUT 120)
    if(ARG_QT)
        target_link_libraries(${name} PRIVATE QtTestMain GTest::gtest)
        set_target_properties(${name} PROPERTIES AUTOMOC ON)
        if(ZEMBLY_SANITIZE)
            list(APPEND properties ENVIRONMENT
                 "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/Tests/MacHostApp/Support/lsan.supp")
        endif()
    else()
        target_link_libraries(${name} PRIVATE GTest::gtest_main)
    endif()
    if(ARG_LABELS)
        list(APPEND properties LABELS "${ARG_LABELS}")
    endif()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         PROPERTIES ${properties})
endfunction()

# zembly_qt_test(Name ...): zembly_test with QT.
function(zembly_qt_test name)
    zembly_test(${name} QT ${ARGN})
endfunction()
