# The file lives in the shell.
target_link_libraries(${VANTREL_FUZZ_TARGET} PRIVATE vantrel_all)
