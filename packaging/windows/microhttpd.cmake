# libmicrohttpd in Windows builds (included by the top-level CMakeLists.txt): Debian's
# libmicrohttpd-dev is built for Linux, so tools/windows-sdk builds the same source package for
# MinGW-w64 as a static library, which these builds use as microhttpd::microhttpd.
set(KELVANE_MICROHTTPD_DIR "" CACHE PATH "The folder that libmicrohttpd for Windows is installed in")
if(KELVANE_MICROHTTPD_DIR)
    foreach(file include/microhttpd.h lib/libmicrohttpd.a)
        if(NOT EXISTS "${KELVANE_MICROHTTPD_DIR}/${file}")
            message(FATAL_ERROR "KELVANE_MICROHTTPD_DIR (${KELVANE_MICROHTTPD_DIR}) holds no ${file}")
        endif()
    endforeach()
    add_library(microhttpd::microhttpd STATIC IMPORTED)
    set_target_properties(microhttpd::microhttpd PROPERTIES
        IMPORTED_LOCATION "${KELVANE_MICROHTTPD_DIR}/lib/libmicrohttpd.a"
        INTERFACE_INCLUDE_DIRECTORIES "${KELVANE_MICROHTTPD_DIR}/include")
    # Windows sockets; the static library's own package file does not name them, and without
    # TLS it needs nothing else beyond what every program links.
    target_link_libraries(microhttpd::microhttpd INTERFACE ws2_32)
endif()
