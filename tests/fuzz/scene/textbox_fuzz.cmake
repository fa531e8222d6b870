# The model takes glyphs from the font implementation of the shell.
target_link_libraries(${VANTREL_FUZZ_TARGET} PRIVATE vantrel_all)
