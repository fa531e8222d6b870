# The faces come from the host layer's FreeType and fontconfig.
target_link_libraries(${VANTREL_FUZZ_TARGET} PRIVATE vantrel_all)
