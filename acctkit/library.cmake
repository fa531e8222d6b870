# acctkit: the account client and the Linux layer it shares with the analytics
# client (acctkit/platform). It stands on the engine core (MD5, buffers, the
# keychain interface) and the host's run loop; the shell above it installs the
# platform's key store. The libraries below it come from tools/layers.txt.
# libcurl for the HTTP transport, OpenSSL's libcrypto for the HMAC of the
# vendor-style id; nlohmann-json is header-only.
pkg_check_modules(VANTREL_ACCT_CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(VANTREL_ACCT_CRYPTO REQUIRED IMPORTED_TARGET libcrypto)
find_package(nlohmann_json 3 REQUIRED)
target_link_libraries(${VANTREL_TARGET} PUBLIC PkgConfig::VANTREL_ACCT_CURL PkgConfig::VANTREL_ACCT_CRYPTO
                      nlohmann_json::nlohmann_json)
