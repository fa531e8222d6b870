# zlib is the differential peer of the inflater.
target_link_libraries(${VANTREL_FUZZ_TARGET} PRIVATE vantrel_core z)
