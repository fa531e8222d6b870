# zlib makes the gzip streams the inflater is checked against.
target_link_libraries(${VANTREL_TEST_TARGET} PRIVATE z)
