# Runs at install time (install(SCRIPT)) in Windows builds: puts beside kelvane.exe and the
# other programs installed with it what they need to start on a Windows machine that has no
# Qt: the Qt platform and style plugins, and every DLL that the programs and those plugins
# import, found from their import tables, which are not part of Windows itself (Qt's DLLs,
# the MinGW C++ and thread runtimes).
#
# Set by the install(CODE) before it: KELVANE_PROGRAM_DIR (relative to the prefix),
# KELVANE_PLUGINS (plugin DLLs as FOLDER/FILE pairs), KELVANE_DLL_DIRS, KELVANE_OBJDUMP,
# KELVANE_SYSTEM_IMPORT_LIBS (the MinGW folder of the Windows import libraries), KELVANE_STRIP.
# A stripping install (`cmake --install --strip`, CPack's CPACK_STRIP_FILES) strips the copies
# too: Debian's MinGW runtime and the Qt build keep their debugging sections, about half of
# the folder's size.
cmake_minimum_required(VERSION 3.25)

set(destination "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${KELVANE_PROGRAM_DIR}")
if(NOT EXISTS "${destination}/kelvane.exe")
    message(FATAL_ERROR "kelvane.exe is not installed in ${destination}")
endif()
# kelvane.exe and the programs installed beside it, before this runs.
file(GLOB programs "${destination}/*.exe")

function(copy file folder)
    file(INSTALL "${file}" DESTINATION "${folder}")
    if(CMAKE_INSTALL_DO_STRIP)
        get_filename_component(name "${file}" NAME)
        execute_process(COMMAND "${KELVANE_STRIP}" --strip-unneeded "${folder}/${name}"
                        COMMAND_ERROR_IS_FATAL ANY)
    endif()
endfunction()

set(plugins)
foreach(entry IN LISTS KELVANE_PLUGINS)
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 folder)
    list(GET entry 1 plugin)
    get_filename_component(name "${plugin}" NAME)
    copy("${plugin}" "${destination}/${folder}")
    list(APPEND plugins "${destination}/${folder}/${name}")
endforeach()

# Every DLL in the folders, by its name in lower case: Windows matches names without case.
set(available)
foreach(dir IN LISTS KELVANE_DLL_DIRS)
    file(GLOB dlls "${dir}/*.dll")
    foreach(dll IN LISTS dlls)
        get_filename_component(name "${dll}" NAME)
        string(TOLOWER "${name}" name)
        if(NOT DEFINED "dll_${name}")
            set("dll_${name}" "${dll}")
        endif()
    endforeach()
endforeach()

# The DLL names in a PE file's import table, as objdump -p lists them.
function(imports_of file out)
    execute_process(COMMAND "${KELVANE_OBJDUMP}" -p "${file}" OUTPUT_VARIABLE dump
                    RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "${KELVANE_OBJDUMP} cannot read ${file}")
    endif()
    string(REGEX MATCHALL "DLL Name: [^\n]+" lines "${dump}")
    set(names)
    foreach(line IN LISTS lines)
        string(REGEX REPLACE "^DLL Name: " "" name "${line}")
        string(STRIP "${name}" name)
        string(TOLOWER "${name}" name)
        list(APPEND names "${name}")
    endforeach()
    set(${out} "${names}" PARENT_SCOPE)
endfunction()

# Follows the imports from the programs and the plugins through the DLLs they bring in. An
# import that none of the folders holds is Windows' own when MinGW has an import library for
# it (kernel32.dll: libkernel32.a) or it is an API set; anything else would be missing on the
# user's machine.
set(queue ${programs} ${plugins})
set(deployed)
while(queue)
    list(POP_FRONT queue file)
    imports_of("${file}" names)
    foreach(name IN LISTS names)
        if(name IN_LIST deployed)
            continue()
        endif()
        if(DEFINED "dll_${name}")
            list(APPEND deployed "${name}")
            copy("${dll_${name}}" "${destination}")
            list(APPEND queue "${dll_${name}}")
            continue()
        endif()
        string(REGEX REPLACE "\\.dll$" "" stem "${name}")
        if(NOT name MATCHES "^api-ms-win-" AND NOT EXISTS "${KELVANE_SYSTEM_IMPORT_LIBS}/lib${stem}.a")
            message(FATAL_ERROR "${file} needs ${name}, which is in none of: ${KELVANE_DLL_DIRS}")
        endif()
    endforeach()
endwhile()
