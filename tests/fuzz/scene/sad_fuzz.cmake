# The readers load textures (the platform image decoder), so the whole group.
target_link_libraries(${VANTREL_FUZZ_TARGET} PRIVATE vantrel_all)
