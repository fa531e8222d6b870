# OpenSSL is the reference MD5 on random buffers.
target_link_libraries(${VANTREL_TEST_TARGET} PRIVATE crypto)
