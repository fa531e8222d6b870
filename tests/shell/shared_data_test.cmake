# The shared-data tests start the program's headless runs as separate
# processes (two at once, or inside a small full file system).
add_dependencies(${VANTREL_TEST_TARGET} vantrel)
target_compile_definitions(${VANTREL_TEST_TARGET} PRIVATE VANTREL_PROGRAM="$<TARGET_FILE:vantrel>")
