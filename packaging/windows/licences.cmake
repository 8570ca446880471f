# The licence texts of the Windows packages (included from packaging/CMakeLists.txt): the zip and
# the installer carry, in licences\ beside kelvane.exe, Kelvane's own notice and the licences of
# every library they bring along, and the installer shows Kelvane's notice as its licence page.
#
# The texts come from where those libraries came from: Qt's own licence texts from the Qt
# (KELVANE_QT_PREFIX/LICENSES, which tools/windows-sdk provides), and who holds what under which
# terms from the copyright files of the Debian packages built from the same sources (Qt Base,
# Qt Serial Port, libmicrohttpd) or holding the very DLLs shipped (the MinGW-w64 runtime).
set(kelvane_licences_dir ${PROJECT_BINARY_DIR}/licences)
file(REMOVE_RECURSE ${kelvane_licences_dir})

function(kelvane_copy_licence from to)
    if(NOT EXISTS "${from}")
        message(FATAL_ERROR "No licence text ${from} for licences/${to}")
    endif()
    configure_file("${from}" ${kelvane_licences_dir}/${to} COPYONLY)
endfunction()

# The copyright file of the Debian package that holds `file` (a path, or a pattern such as
# */libQt6Core.so.6 for a package of this machine's architecture).
function(kelvane_debian_copyright file to)
    execute_process(COMMAND dpkg-query --search "${file}" OUTPUT_VARIABLE found
                    RESULT_VARIABLE result OUTPUT_STRIP_TRAILING_WHITESPACE)
    string(REGEX MATCH "^[^:,]+" package "${found}")
    if(NOT result EQUAL 0 OR NOT package)
        message(FATAL_ERROR "No Debian package holds ${file}, whose copyright file would go to "
                            "licences/${to}")
    endif()
    kelvane_copy_licence(/usr/share/doc/${package}/copyright ${to})
endfunction()

# Qt: the LGPL version 3 that it is used under here, and the GPL version 3 that the LGPL adds
# its permissions to.
kelvane_copy_licence(${KELVANE_QT_PREFIX}/LICENSES/LGPL-3.0-only.txt LGPL-3.0.txt)
kelvane_copy_licence(${KELVANE_QT_PREFIX}/LICENSES/GPL-3.0-only.txt GPL-3.0.txt)
kelvane_debian_copyright(*/libQt6Core.so.6 Qt.txt)
kelvane_debian_copyright(*/libQt6SerialPort.so.6 Qt-Serial-Port.txt)

# The MinGW-w64 runtime DLLs that deploy.cmake copies: GCC's (GPL version 3 with the GCC Runtime
# Library Exception, which Debian's copyright file holds) and winpthreads'.
foreach(runtime libstdc++-6.dll|GCC-runtime.txt libwinpthread-1.dll|winpthreads.txt)
    string(REPLACE "|" ";" runtime "${runtime}")
    list(GET runtime 0 dll)
    list(GET runtime 1 text)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                    OUTPUT_VARIABLE dll_path OUTPUT_STRIP_TRAILING_WHITESPACE)
    get_filename_component(dll_path "${dll_path}" REALPATH)
    kelvane_debian_copyright("${dll_path}" ${text})
endforeach()

# libmicrohttpd, linked into kelvane-alpaca.exe: its own licence text (LGPL version 2.1) and
# Debian's copyright file of the same source package.
if(KELVANE_MICROHTTPD_DIR)
    kelvane_copy_licence(${KELVANE_MICROHTTPD_DIR}/COPYING LGPL-2.1.txt)
    kelvane_debian_copyright(*/libmicrohttpd.so.12 libmicrohttpd.txt)
    file(READ ${KELVANE_MICROHTTPD_DIR}/.source KELVANE_MICROHTTPD_VERSION)
    string(REGEX REPLACE "-[^-]*\n?$" "" KELVANE_MICROHTTPD_VERSION "${KELVANE_MICROHTTPD_VERSION}")
endif()

# Kelvane's own notice, with the list of what the folder holds under which terms.
configure_file(${CMAKE_CURRENT_LIST_DIR}/Kelvane.txt.in ${kelvane_licences_dir}/Kelvane.txt @ONLY
               NEWLINE_STYLE WIN32)
set(CPACK_RESOURCE_FILE_LICENSE ${kelvane_licences_dir}/Kelvane.txt)
install(DIRECTORY ${kelvane_licences_dir}/ DESTINATION licences)
