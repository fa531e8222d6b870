# The decoders live in the graphics library; they make no GL calls.
target_link_libraries(${VANTREL_FUZZ_TARGET} PRIVATE vantrel_graphics vantrel_core)
