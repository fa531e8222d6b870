# Peers: zlib's inflate and OpenSSL's MD5 and Base64 block codecs.
target_link_libraries(${VANTREL_BENCH_TARGET} PRIVATE z crypto)
