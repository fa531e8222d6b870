# The stand-in web engine process of the memory watch's cases
# (binary_dir()/tests/vantrel_fake_web_child).
add_executable(vantrel_fake_web_child ${CMAKE_CURRENT_LIST_DIR}/fake_web_child.c)
add_dependencies(${VANTREL_TEST_TARGET} vantrel_fake_web_child)
