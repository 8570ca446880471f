# Builds the Debian packages of the build BUILD_DIR in WORK_DIR and checks their names, versions,
# dependencies on the runtime libraries and files: kelvane, and kelvane-indi when WITH_INDI says
# that the INDI driver was built.
# cmake -DBUILD_DIR=<build> -DWORK_DIR=<scratch directory> [-DWITH_INDI=ON] -P check_package.cmake
cmake_minimum_required(VERSION 3.25)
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

# The packages on this machine that hold a library of soname `soname` for this architecture:
# those the package must name for a program that loads it.
function(packages_holding soname out)
    execute_process(COMMAND dpkg-query --search "*/${soname}" OUTPUT_VARIABLE found
                    RESULT_VARIABLE result)
    string(REGEX MATCHALL "[^\n]+" lines "${found}")
    set(holders)
    foreach(line IN LISTS lines)
        # "libqt6core6t64:amd64: /usr/lib/x86_64-linux-gnu/libQt6Core.so.6"; the libraries of
        # other architectures (lib32stdc++6) live in other folders.
        if(NOT line MATCHES "^([^:,]+)(:[a-z0-9]+)?: (/.*/)([^/]+)$")
            continue()
        endif()
        set(holder ${CMAKE_MATCH_1})
        set(file_name ${CMAKE_MATCH_4})
        if(file_name STREQUAL soname AND CMAKE_MATCH_3 MATCHES "^/(usr/)?lib/(${multiarch}/)?$")
            list(APPEND holders ${holder})
        endif()
    endforeach()
    if(NOT holders)
        message(FATAL_ERROR "No installed package holds ${soname} for ${multiarch}")
    endif()
    set(${out} ${holders} PARENT_SCOPE)
endfunction()

# Fails unless every library that a program in the unpacked package `tree` loads comes with a
# package that `depends` (the package's Depends field) names: the libraries are read from the
# programs themselves, as the system's loader will look for them.
function(check_depends name tree depends)
    string(REGEX MATCHALL "[^ ,|]+( \\([^)]*\\))?" named "${depends}")
    list(TRANSFORM named REPLACE " .*" "")
    file(GLOB programs ${tree}/usr/bin/*)
    if(NOT programs)
        message(FATAL_ERROR "${name} holds no program in /usr/bin")
    endif()
    foreach(program IN LISTS programs)
        execute_process(COMMAND objdump -p ${program} OUTPUT_VARIABLE headers
                        COMMAND_ERROR_IS_FATAL ANY)
        string(REGEX MATCHALL "NEEDED +[^\n]+" needed "${headers}")
        list(TRANSFORM needed REPLACE "NEEDED +" "")
        if(NOT needed)
            message(FATAL_ERROR "${program} loads no library; is it a program?")
        endif()
        foreach(soname IN LISTS needed)
            packages_holding(${soname} holders)
            set(holder_named FALSE)
            foreach(holder IN LISTS holders)
                if(holder IN_LIST named)
                    set(holder_named TRUE)
                endif()
            endforeach()
            if(NOT holder_named)
                get_filename_component(program_name ${program} NAME)
                message(FATAL_ERROR "${program_name} loads ${soname}, which comes with "
                                    "${holders}, but ${name} depends only on: ${depends}")
            endif()
        endforeach()
    endforeach()
endfunction()

# check_package(NAME FILES file...)
function(check_package)
    cmake_parse_arguments(PARSE_ARGV 0 arg "" "NAME" "FILES")
    set(package ${WORK_DIR}/${arg_NAME}_${CPACK_DEBIAN_PACKAGE_VERSION}_${architecture}.deb)
    if(NOT EXISTS ${package})
        message(FATAL_ERROR "No package ${package}")
    endif()
    read_field(${package} Package name)
    read_field(${package} Version version)
    if(NOT name STREQUAL arg_NAME OR NOT version STREQUAL expected_version)
        message(FATAL_ERROR "${package} is ${name} ${version}, expected ${arg_NAME} "
                            "${expected_version}")
    endif()
    read_field(${package} Depends depends)
    set(tree ${WORK_DIR}/unpacked/${name})
    file(MAKE_DIRECTORY ${tree})
    execute_process(COMMAND dpkg-deb --extract ${package} ${tree} COMMAND_ERROR_IS_FATAL ANY)
    check_depends(${name} ${tree} "${depends}")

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
execute_process(COMMAND dpkg-architecture --query DEB_HOST_MULTIARCH OUTPUT_VARIABLE multiarch
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
# The version names the release the package was built on, as /etc/os-release says it.
file(STRINGS /etc/os-release os_lines REGEX "^(ID|VERSION_ID)=")
set(expected_version ${CPACK_PACKAGE_VERSION})
if(os_lines MATCHES "ID=debian" AND os_lines MATCHES "VERSION_ID=\"([0-9]+)\"")
    set(expected_version "${CPACK_PACKAGE_VERSION}~deb${CMAKE_MATCH_1}")
endif()
file(GLOB packages ${WORK_DIR}/*.deb)
list(LENGTH packages count)
set(expected_count 1)
if(WITH_INDI)
    set(expected_count 2)
endif()
if(NOT count EQUAL expected_count)
    message(FATAL_ERROR "Expected ${expected_count} .deb in ${WORK_DIR}, found: ${packages}")
endif()

check_package(NAME kelvane FILES ${KELVANE_INSTALLED_FILES})
if(WITH_INDI)
    check_package(NAME kelvane-indi FILES ${KELVANE_INDI_INSTALLED_FILES})
endif()
