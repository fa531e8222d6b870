# The description lives in the scene library.
target_link_libraries(${VANTREL_FUZZ_TARGET} PRIVATE vantrel_all)
