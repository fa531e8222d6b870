# The script layer over the engine core.
target_link_libraries(${VANTREL_FUZZ_TARGET} PRIVATE vantrel_script vantrel_core)
