# The decoder lives in the host layer, over libsndfile.
target_link_libraries(${VANTREL_FUZZ_TARGET} PRIVATE vantrel_host)
