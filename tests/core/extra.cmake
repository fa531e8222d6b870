# The task pool test again under ThreadSanitizer: the pool and its test are
# compiled on their own with -fsanitize=thread (a small program, so this stays
# quick however large the rest of the project grows).
if(NOT VANTREL_SANITIZE MATCHES "thread")
  add_test(NAME core.task_pool_tsan
    COMMAND ${CMAKE_COMMAND}
      -DCXX=${CMAKE_CXX_COMPILER}
      -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
      -DBUILD_DIR=${PROJECT_BINARY_DIR}/tsan
      -P ${CMAKE_CURRENT_SOURCE_DIR}/core/run_tsan.cmake)
  set_tests_properties(core.task_pool_tsan PROPERTIES LABELS core TIMEOUT 600)
endif()
