# Peer: the libETC1 decoder.
target_include_directories(${VANTREL_BENCH_TARGET} PRIVATE /usr/include)
target_link_directories(${VANTREL_BENCH_TARGET} PRIVATE /usr/lib/x86_64-linux-gnu/android)
target_link_libraries(${VANTREL_BENCH_TARGET} PRIVATE ETC1)
set_target_properties(${VANTREL_BENCH_TARGET} PROPERTIES BUILD_RPATH /usr/lib/x86_64-linux-gnu/android)
