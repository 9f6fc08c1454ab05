# Installs the launcher entry and icons into a scratch prefix and checks what a desktop needs:
# a valid entry whose Icon names the installed icon in the hicolor theme.
# cmake -DBUILD_DIR=... -DPREFIX=... -P DesktopInstallCheck.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --component desktop
                        --prefix "${PREFIX}"
                RESULT_VARIABLE installed OUTPUT_QUIET)
if(NOT installed EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${installed}")
endif()

set(entry "${PREFIX}/share/applications/zembly.desktop")
if(NOT EXISTS "${entry}")
    message(FATAL_ERROR "no launcher entry at ${entry}")
endif()
execute_process(COMMAND desktop-file-validate "${entry}" RESULT_VARIABLE valid
                OUTPUT_VARIABLE complaints ERROR_VARIABLE complaints)
if(NOT valid EQUAL 0 OR NOT complaints STREQUAL "")
    message(FATAL_ERROR "desktop-file-validate: ${complaints}")
endif()

file(STRINGS "${entry}" icon_line REGEX "^Icon=")
file(STRINGS "${entry}" exec_line REGEX "^Exec=")
if(NOT icon_line STREQUAL "Icon=zembly" OR NOT exec_line STREQUAL "Exec=zembly")
    message(FATAL_ERROR "entry names '${icon_line}' and '${exec_line}'")
endif()

foreach(size 48 64 128 256)
    set(icon "${PREFIX}/share/icons/hicolor/${size}x${size}/apps/zembly.png")
    if(NOT EXISTS "${icon}")
        message(FATAL_ERROR "no ${size} px icon at ${icon}")
    endif()
    # A PNG's header holds its width and height as big-endian words at bytes 16 and 20.
    file(READ "${icon}" header LIMIT 24 HEX)
    string(SUBSTRING "${header}" 32 8 width_hex)
    string(SUBSTRING "${header}" 40 8 height_hex)
    math(EXPR width "0x${width_hex}")
    math(EXPR height "0x${height_hex}")
    if(NOT width EQUAL size OR NOT height EQUAL size)
        message(FATAL_ERROR "${icon} is ${width} x ${height}, not ${size} x ${size}")
    endif()
endforeach()
if(NOT EXISTS "${PREFIX}/share/icons/hicolor/scalable/apps/zembly.svg")
    message(FATAL_ERROR "no scalable icon")
endif()
