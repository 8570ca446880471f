# Builds the Debian packages of the build BUILD_DIR in WORK_DIR and checks their names, versions,
# dependencies on the runtime libraries and files: kelvane, and kelvane-indi when WITH_INDI says
# that the INDI driver was built.
# cmake -DBUILD_DIR=<build> -DWORK_DIR=<scratch directory> [-DWITH_INDI=ON] -P check_package.cmake
include(${CMAKE_CURRENT_LIST_DIR}/installed_files.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND cpack -G DEB --config ${BUILD_DIR}/CPackConfig.cmake -B ${WORK_DIR}
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cpack failed: ${result}")
endif()
include(${BUILD_DIR}/CPackConfig.cmake)

function(read_field package field out)
    execute_process(COMMAND dpkg-deb --field ${package} ${field} OUTPUT_VARIABLE value
                    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    set(${out} "${value}" PARENT_SCOPE)
endfunction()

# check_package(NAME FILES file... DEPENDS library...)
function(check_package)
    cmake_parse_arguments(PARSE_ARGV 0 arg "" "NAME" "FILES;DEPENDS")
    set(package ${WORK_DIR}/${arg_NAME}_${CPACK_PACKAGE_VERSION}_${architecture}.deb)
    if(NOT EXISTS ${package})
        message(FATAL_ERROR "No package ${package}")
    endif()
    read_field(${package} Package name)
    read_field(${package} Version version)
    if(NOT name STREQUAL arg_NAME OR NOT version STREQUAL CPACK_PACKAGE_VERSION)
        message(FATAL_ERROR "${package} is ${name} ${version}, expected ${arg_NAME} "
                            "${CPACK_PACKAGE_VERSION}")
    endif()
    read_field(${package} Depends depends)
    foreach(library IN LISTS arg_DEPENDS)
        if(NOT depends MATCHES "(^|, )${library}( |,|$)")
            message(FATAL_ERROR "${name} does not depend on ${library}: ${depends}")
        endif()
    endforeach()

    execute_process(COMMAND dpkg-deb --contents ${package} OUTPUT_VARIABLE listing
                    COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX MATCHALL "\\./[^\n]*[^/\n]\n" entries "${listing}")
    set(files)
    foreach(entry IN LISTS entries)
        string(REGEX REPLACE "^\\./|\n$" "" entry "${entry}")
        list(APPEND files "${entry}")
    endforeach()
    kelvane_expect_files("${files}" "${arg_FILES}" "The package ${package}")
    message(STATUS "${package}: ${depends}")
endfunction()

execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE architecture
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
file(GLOB packages ${WORK_DIR}/*.deb)
list(LENGTH packages count)
set(expected_count 1)
if(WITH_INDI)
    set(expected_count 2)
endif()
if(NOT count EQUAL expected_count)
    message(FATAL_ERROR "Expected ${expected_count} .deb in ${WORK_DIR}, found: ${packages}")
endif()

# The programs link Qt Widgets and Qt SerialPort, and kelvane-alpaca Qt Network and
# libmicrohttpd; without these the installed programs cannot start.
check_package(NAME kelvane FILES ${KELVANE_INSTALLED_FILES}
              DEPENDS libc6 libstdc\\+\\+6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6serialport6
                      libqt6network6 libmicrohttpd12)
# The driver runs with libindi's driver library and the panel core's Qt Core, and needs nothing
# of Qt's widgets.
if(WITH_INDI)
    check_package(NAME kelvane-indi FILES ${KELVANE_INDI_INSTALLED_FILES}
                  DEPENDS libc6 libstdc\\+\\+6 libqt6core6 libindidriver1)
endif()
