# Where the DLLs of a Windows build come from (included by the top-level CMakeLists.txt):
# KELVANE_QT_PREFIX, whose bin/ holds Qt's DLLs and plugins/ its plugins, and
# KELVANE_RUNTIME_DLL_DIRS, the folders of the compiler's runtime DLLs; and the name of the
# Windows packages, which the tests under Wine install too.
set(KELVANE_WINDOWS_PACKAGE_NAME kelvane-${PROJECT_VERSION}-win64)
get_target_property(kelvane_qt_core_dll Qt6::Core IMPORTED_LOCATION_RELEASE)
get_filename_component(KELVANE_QT_PREFIX "${kelvane_qt_core_dll}/../.." REALPATH)

set(KELVANE_RUNTIME_DLL_DIRS)
foreach(runtime libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime}
                    OUTPUT_VARIABLE runtime_path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${runtime_path}")
        message(FATAL_ERROR "The compiler does not know where ${runtime} is")
    endif()
    get_filename_component(runtime_dir "${runtime_path}" DIRECTORY)
    get_filename_component(runtime_dir "${runtime_dir}" REALPATH)
    list(APPEND KELVANE_RUNTIME_DLL_DIRS "${runtime_dir}")
endforeach()
list(REMOVE_DUPLICATES KELVANE_RUNTIME_DLL_DIRS)
