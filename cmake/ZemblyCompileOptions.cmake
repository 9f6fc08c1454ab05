# Warnings and sanitizers for the project's own targets.

if(ZEMBLY_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                        -fno-omit-frame-pointer -O1)
    add_link_options(-fsanitize=address,undefined)
endif()

# Fuzz builds (clang) instrument every file for coverage; Tests/Fuzz links libFuzzer's driver.
if(ZEMBLY_FUZZ)
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                        -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()

# Applies the project's warning set to one of its own targets.
function(zembly_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow
                           -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Woverloaded-virtual)
    # GCC 12 takes an Asio coroutine frame's own operator delete for a mismatch with the global
    # operator new that its operator new calls (a false positive).
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(${target} PRIVATE -Wno-mismatched-new-delete)
    endif()
    if(ZEMBLY_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

# Declares a module library: zembly_module(Name DEPENDS Other...) with sources added by its parts.
function(zembly_module name)
    cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
    add_library(${name} STATIC)
    target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/Sources")
    target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})
    zembly_warnings(${name})
endfunction()
