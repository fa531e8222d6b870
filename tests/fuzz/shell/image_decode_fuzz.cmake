# The decoder lives in the shell, over the host layer's image libraries.
target_link_libraries(${VANTREL_FUZZ_TARGET} PRIVATE vantrel_all)
