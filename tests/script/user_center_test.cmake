# The user_center game runs the program against the signed fake channel (built
# by channel_loader_test.cmake), a package server and the fake account service
# (cpp-httplib).
add_dependencies(${VANTREL_TEST_TARGET} vantrel)
if(NOT TARGET PkgConfig::VANTREL_TEST_HTTPLIB)
  pkg_check_modules(VANTREL_TEST_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
endif()
target_link_libraries(${VANTREL_TEST_TARGET} PRIVATE PkgConfig::VANTREL_TEST_HTTPLIB)
