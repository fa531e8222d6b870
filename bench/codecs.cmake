# Peers: zlib's inflate, OpenSSL's MD5 and Base64 block codecs, msgpack's unpacker.
target_link_libraries(${VANTREL_BENCH_TARGET} PRIVATE z crypto msgpackc)
