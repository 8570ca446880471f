# Installs the build BUILD_DIR with the prefix ROOT/usr and checks that every file lands where
# the freedesktop standards expect it, and nothing else; WITH_INDI says whether the INDI driver
# was built.
# cmake -DBUILD_DIR=<build> -DROOT=<empty or scratch directory> [-DWITH_INDI=ON]
#       -P check_install.cmake
include(${CMAKE_CURRENT_LIST_DIR}/installed_files.cmake)

file(REMOVE_RECURSE ${ROOT})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${ROOT}/usr
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE ${ROOT} ${ROOT}/*)
set(expected ${KELVANE_INSTALLED_FILES})
set(programs kelvane)
if(WITH_INDI)
    list(APPEND expected ${KELVANE_INDI_INSTALLED_FILES})
    list(APPEND programs indi_kelvane)
endif()
kelvane_expect_files("${installed}" "${expected}" "The install into ${ROOT}")

foreach(program IN LISTS programs)
    execute_process(COMMAND test -x ${ROOT}/usr/bin/${program} RESULT_VARIABLE not_executable)
    if(not_executable)
        message(FATAL_ERROR "usr/bin/${program} is not executable")
    endif()
endforeach()

# A theme icon must be as large as the folder it sits in says; the size is in the PNG's header.
file(GLOB theme_pngs RELATIVE ${ROOT} ${ROOT}/usr/share/icons/hicolor/*/apps/*.png)
foreach(png IN LISTS theme_pngs)
    string(REGEX MATCH "/([0-9]+)x([0-9]+)/" _ "${png}")
    set(folder_width ${CMAKE_MATCH_1})
    set(folder_height ${CMAKE_MATCH_2})
    file(READ ${ROOT}/${png} header LIMIT 24 HEX)
    string(SUBSTRING "${header}" 32 8 width)
    string(SUBSTRING "${header}" 40 8 height)
    math(EXPR width "0x${width}")
    math(EXPR height "0x${height}")
    if(NOT header MATCHES "^89504e47" OR NOT width EQUAL folder_width
       OR NOT height EQUAL folder_height)
        message(FATAL_ERROR "${png} is not a ${folder_width}x${folder_height} PNG "
                            "(${width}x${height})")
    endif()
endforeach()
list(LENGTH installed count)
message(STATUS "All ${count} files installed in their places")
