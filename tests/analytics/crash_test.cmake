# The crash tests look the crashing function up with dladdr, which sees only
# exported symbols; the upload tests run a form-reading server on cpp-httplib.
set_target_properties(${VANTREL_TEST_TARGET} PROPERTIES ENABLE_EXPORTS ON)
pkg_check_modules(VANTREL_TEST_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
target_link_libraries(${VANTREL_TEST_TARGET} PRIVATE PkgConfig::VANTREL_TEST_HTTPLIB ${CMAKE_DL_LIBS})
