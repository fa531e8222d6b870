# Peers: zlib uncompress and libpng read alone.
target_link_libraries(${VANTREL_BENCH_TARGET} PRIVATE z png)
