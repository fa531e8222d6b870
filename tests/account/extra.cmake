# The fake account service runs on cpp-httplib (Debian builds it as a shared
# library) in the account test programs.
pkg_check_modules(VANTREL_TEST_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
file(GLOB account_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/account/*_test.cpp)
foreach(src ${account_tests})
  get_filename_component(stem ${src} NAME_WE)
  target_link_libraries(test_account_${stem} PRIVATE PkgConfig::VANTREL_TEST_HTTPLIB)
endforeach()
