# zlib compresses the payloads of the script containers the tests write.
target_link_libraries(${VANTREL_TEST_TARGET} PRIVATE z)
