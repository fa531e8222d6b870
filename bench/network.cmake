# Peer: libcurl's easy interface on its own.
target_link_libraries(${VANTREL_BENCH_TARGET} PRIVATE curl)
