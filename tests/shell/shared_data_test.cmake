# The shared-data tests start the program's headless runs as separate
# processes (two at once, or inside a small full file system).
add_dependencies(${VANTREL_TEST_TARGET} vantrel)
set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/shared_data_test.cpp APPEND PROPERTY COMPILE_DEFINITIONS
  "VANTREL_PROGRAM=\"$<TARGET_FILE:vantrel>\"")
