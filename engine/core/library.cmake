# engine/core: libcurl for the HTTP client.
pkg_check_modules(VANTREL_CURL REQUIRED IMPORTED_TARGET libcurl)
target_link_libraries(${VANTREL_TARGET} PUBLIC PkgConfig::VANTREL_CURL)
