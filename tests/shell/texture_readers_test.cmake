# Fixtures: zlib for deflated payloads, libETC1 to encode and decode ETC1 blocks.
target_link_directories(${VANTREL_TEST_TARGET} PRIVATE /usr/lib/x86_64-linux-gnu/android)
target_link_libraries(${VANTREL_TEST_TARGET} PRIVATE ETC1 z)
set_target_properties(${VANTREL_TEST_TARGET} PROPERTIES BUILD_RPATH /usr/lib/x86_64-linux-gnu/android)
