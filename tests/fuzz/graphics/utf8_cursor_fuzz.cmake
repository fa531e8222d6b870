# The cursor is one object of the graphics library.
target_link_libraries(${VANTREL_FUZZ_TARGET} PRIVATE vantrel_graphics vantrel_core)
