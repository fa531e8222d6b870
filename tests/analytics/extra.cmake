# The fake analytics service runs on cpp-httplib (Debian builds it as a shared
# library) in the analytics test program.
pkg_check_modules(VANTREL_TEST_HTTPLIB_A REQUIRED IMPORTED_TARGET cpp-httplib)
target_link_libraries(test_analytics PRIVATE PkgConfig::VANTREL_TEST_HTTPLIB_A)
