# Included by the top-level CMakeLists.txt in Windows builds made on Linux: CTest runs the
# Windows test programs through wine/run-qt-test, in a Wine prefix of the build directory,
# with Qt's and the compiler's DLLs on Wine's path.
string(JOIN : kelvane_runtime_dirs ${KELVANE_RUNTIME_DLL_DIRS})
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/run-qt-test
    --prefix ${PROJECT_BINARY_DIR}/wine-prefix --qt ${KELVANE_QT_PREFIX}
    --dlls ${kelvane_runtime_dirs})
