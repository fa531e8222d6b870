# Peer: the published XXTEA loop in plain C.
target_sources(${VANTREL_BENCH_TARGET} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/xxtea_ref.c)
