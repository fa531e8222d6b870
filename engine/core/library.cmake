# engine/core: libcurl, driven only by zor_curl_driver (the engine's HTTP
# client and, above, the clients' transport).
pkg_check_modules(VANTREL_CURL REQUIRED IMPORTED_TARGET libcurl)
target_link_libraries(${VANTREL_TARGET} PUBLIC PkgConfig::VANTREL_CURL)
# nlohmann-json (header-only) for the bounded JSON parse (zor_json.h).
find_package(nlohmann_json 3 REQUIRED)
target_link_libraries(${VANTREL_TARGET} PUBLIC nlohmann_json::nlohmann_json)
