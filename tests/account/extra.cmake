# The fake account service runs on cpp-httplib (Debian builds it as a shared
# library) in the account test program.
pkg_check_modules(VANTREL_TEST_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
target_link_libraries(test_account PRIVATE PkgConfig::VANTREL_TEST_HTTPLIB)
