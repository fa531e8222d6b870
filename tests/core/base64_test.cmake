# OpenSSL's block codec is the reference Base64 on random buffers.
target_link_libraries(${VANTREL_TEST_TARGET} PRIVATE crypto)
