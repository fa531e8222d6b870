# The check lives in the host layer, over libsodium.
target_link_libraries(${VANTREL_FUZZ_TARGET} PRIVATE vantrel_all)
