# The peer: msgpack-c's packer and unpacker.
target_link_libraries(${VANTREL_BENCH_TARGET} PRIVATE msgpackc)
