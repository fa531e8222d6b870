# zlib makes the gzip members the script decompress call is checked against.
target_link_libraries(${VANTREL_TEST_TARGET} PRIVATE z)
