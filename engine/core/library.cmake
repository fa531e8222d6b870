# engine/core: libcurl, driven only by zor_curl_driver (the engine's HTTP
# client and, above, the clients' transport). Its headers only: the driver
# loads the library with dlopen at the first transfer, so a run without
# requests maps none of libcurl's TLS, Kerberos, LDAP and SSH libraries.
pkg_check_modules(VANTREL_CURL REQUIRED IMPORTED_TARGET libcurl)
target_include_directories(${VANTREL_TARGET} PUBLIC ${VANTREL_CURL_INCLUDE_DIRS})
target_link_libraries(${VANTREL_TARGET} PUBLIC ${CMAKE_DL_LIBS})
# nlohmann-json (header-only) for the bounded JSON parse (zor_json.h).
find_package(nlohmann_json 3 REQUIRED)
target_link_libraries(${VANTREL_TARGET} PUBLIC nlohmann_json::nlohmann_json)
