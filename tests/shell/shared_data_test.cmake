# The shared-data tests start the program's headless runs
# (vtest::binary_dir() + "/vantrel") as separate processes (two at once, or
# inside a small full file system).
add_dependencies(${VANTREL_TEST_TARGET} vantrel)
