# The task pool test again under ThreadSanitizer, in a build folder of its own.
if(NOT VANTREL_SANITIZE MATCHES "thread")
  add_test(NAME core.task_pool_tsan
    COMMAND ${CMAKE_COMMAND}
      -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
      -DBUILD_DIR=${PROJECT_BINARY_DIR}/tsan
      -DTARGET=test_core_task_pool_test
      -P ${CMAKE_CURRENT_SOURCE_DIR}/core/run_tsan.cmake)
  set_tests_properties(core.task_pool_tsan PROPERTIES LABELS core TIMEOUT 900 RUN_SERIAL FALSE)
endif()
