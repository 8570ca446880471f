# Builds the Debian package of the build BUILD_DIR in WORK_DIR and checks its name, version,
# dependencies on the runtime libraries and its files.
# cmake -DBUILD_DIR=<build> -DWORK_DIR=<scratch directory> -P check_package.cmake
include(${CMAKE_CURRENT_LIST_DIR}/installed_files.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND cpack -G DEB --config ${BUILD_DIR}/CPackConfig.cmake -B ${WORK_DIR}
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cpack failed: ${result}")
endif()
file(GLOB packages ${WORK_DIR}/*.deb)
list(LENGTH packages count)
if(NOT count EQUAL 1)
    message(FATAL_ERROR "Expected one .deb in ${WORK_DIR}, found: ${packages}")
endif()

function(read_field field out)
    execute_process(COMMAND dpkg-deb --field ${packages} ${field} OUTPUT_VARIABLE value
                    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    set(${out} "${value}" PARENT_SCOPE)
endfunction()

read_field(Package name)
read_field(Version version)
include(${BUILD_DIR}/CPackConfig.cmake)
if(NOT name STREQUAL "kelvane" OR NOT version STREQUAL CPACK_PACKAGE_VERSION)
    message(FATAL_ERROR "The package is ${name} ${version}, expected kelvane "
                        "${CPACK_PACKAGE_VERSION}")
endif()

# The programs link Qt Widgets and Qt SerialPort, and kelvane-alpaca Qt Network and
# cpp-httplib; without these the installed programs cannot start.
read_field(Depends depends)
foreach(library libc6 libstdc\\+\\+6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6serialport6
                libqt6network6 libcpp-httplib0\\.11)
    if(NOT depends MATCHES "(^|, )${library}( |,|$)")
        message(FATAL_ERROR "The package does not depend on ${library}: ${depends}")
    endif()
endforeach()

execute_process(COMMAND dpkg-deb --contents ${packages} OUTPUT_VARIABLE listing
                COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "\\./[^\n]*[^/\n]\n" entries "${listing}")
set(files)
foreach(entry IN LISTS entries)
    string(REGEX REPLACE "^\\./|\n$" "" entry "${entry}")
    list(APPEND files "${entry}")
endforeach()
kelvane_expect_installed_files("${files}" "The package ${packages}")
message(STATUS "${packages}: ${depends}")
