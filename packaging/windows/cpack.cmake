# The Windows packages (included from packaging/CMakeLists.txt): `cpack -G ZIP` and
# `cpack -G NSIS` in the build directory, both holding the folder that deploy.cmake lays out.
set(CPACK_GENERATOR ZIP NSIS)
set(CPACK_PACKAGE_FILE_NAME ${KELVANE_WINDOWS_PACKAGE_NAME})
set(CPACK_PACKAGE_INSTALL_DIRECTORY ${PROJECT_NAME})

# The installer: into Program Files (64-bit), a Start-menu entry, an uninstaller registered
# with Windows, and an older installation removed first.
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_NSIS_DISPLAY_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_EXECUTABLES kelvane ${PROJECT_NAME})
set(CPACK_NSIS_EXECUTABLES_DIRECTORY .)
set(CPACK_NSIS_INSTALLED_ICON_NAME kelvane.exe)
set(CPACK_NSIS_MUI_ICON ${KELVANE_ICON_FILE})
set(CPACK_NSIS_MUI_UNIICON ${KELVANE_ICON_FILE})
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
set(CPACK_NSIS_MANIFEST_DPI_AWARE ON)
# A 64-bit installer for the 64-bit program: makensis builds a 32-bit one unless told, and
# that one needs 32-bit Windows support (WoW64; under Wine, a 32-bit Wine) only to install.
# CPack puts CPACK_NSIS_DEFINES into the script as it is, before the first section.
set(CPACK_NSIS_DEFINES "Target amd64-unicode")
