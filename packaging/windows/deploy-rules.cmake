# Install rules of the Windows build (included from packaging/CMakeLists.txt): the folder that
# runs on Windows as it is, laid out by deploy.cmake at install time, so that `cmake --install`
# and both CPack packages get the same files.

# The platform plugin that draws windows, and the style that makes them look native.
set(kelvane_plugins
    "platforms|$<TARGET_FILE:Qt6::QWindowsIntegrationPlugin>"
    "styles|$<TARGET_FILE:Qt6::QWindowsVistaStylePlugin>")

# Where the program's imports are looked for: Qt's DLLs and the compiler's runtime DLLs.
set(kelvane_dll_dirs "${KELVANE_QT_PREFIX}/bin" ${KELVANE_RUNTIME_DLL_DIRS})

find_program(KELVANE_OBJDUMP NAMES x86_64-w64-mingw32-objdump objdump REQUIRED)
find_program(KELVANE_STRIP NAMES x86_64-w64-mingw32-strip REQUIRED)
# The MinGW import libraries of Windows' own DLLs (libkernel32.a and so on).
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libkernel32.a
                OUTPUT_VARIABLE kelvane_kernel32 OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(kelvane_system_import_libs "${kelvane_kernel32}" DIRECTORY)
get_filename_component(kelvane_system_import_libs "${kelvane_system_import_libs}" REALPATH)

install(CODE "
    set(KELVANE_PROGRAM_DIR .)
    set(KELVANE_PLUGINS \"${kelvane_plugins}\")
    set(KELVANE_DLL_DIRS \"${kelvane_dll_dirs}\")
    set(KELVANE_OBJDUMP \"${KELVANE_OBJDUMP}\")
    set(KELVANE_STRIP \"${KELVANE_STRIP}\")
    set(KELVANE_SYSTEM_IMPORT_LIBS \"${kelvane_system_import_libs}\")
")
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/deploy.cmake)
