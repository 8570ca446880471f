# cpp-httplib in Windows builds (included by the top-level CMakeLists.txt): Debian's
# libcpp-httplib-dev is a library built for Linux, so these builds use the header-only
# httplib.h from its source package, which tools/windows-sdk fetches, as httplib::httplib.
set(KELVANE_HTTPLIB_DIR "" CACHE PATH "The folder of cpp-httplib's header-only httplib.h")
if(KELVANE_HTTPLIB_DIR)
    if(NOT EXISTS "${KELVANE_HTTPLIB_DIR}/httplib.h")
        message(FATAL_ERROR "KELVANE_HTTPLIB_DIR (${KELVANE_HTTPLIB_DIR}) holds no httplib.h")
    endif()
    add_library(httplib::httplib INTERFACE IMPORTED)
    target_include_directories(httplib::httplib SYSTEM INTERFACE "${KELVANE_HTTPLIB_DIR}")
    # Windows sockets; without TLS it needs nothing else.
    target_link_libraries(httplib::httplib INTERFACE ws2_32)
endif()
