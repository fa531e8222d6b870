# The platform library: the Linux client layer under the account client, the
# analytics client and the shell (the game's identity and folders, the
# clients' HTTP transport, main queue, preferences, key-store handler, device
# probe). It stands on the engine core and the host; its HTTP transport
# runs on the core's libcurl driver. OpenSSL's libcrypto for the HMAC of the
# vendor-style id; nlohmann-json is header-only.
pkg_check_modules(VANTREL_PLATFORM_CRYPTO REQUIRED IMPORTED_TARGET libcrypto)
find_package(nlohmann_json 3 REQUIRED)
target_link_libraries(${VANTREL_TARGET} PUBLIC PkgConfig::VANTREL_PLATFORM_CRYPTO nlohmann_json::nlohmann_json)
