# Builds the task pool test with ThreadSanitizer into BUILD_DIR and runs it.
file(MAKE_DIRECTORY ${BUILD_DIR})
set(exe ${BUILD_DIR}/task_pool_tsan)
execute_process(
  COMMAND ${CXX} -std=c++17 -g -O1 -fsanitize=thread -fno-omit-frame-pointer -Wall -Wextra
          -I${SOURCE_DIR}
          ${SOURCE_DIR}/tests/core/task_pool_test.cpp
          ${SOURCE_DIR}/engine/core/zor_task_pool.cpp
          ${SOURCE_DIR}/engine/core/zor_object.cpp
          -o ${exe} -lgtest -lgtest_main -pthread
  RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "building the task pool test under ThreadSanitizer failed")
endif()
set(ENV{TSAN_OPTIONS} "halt_on_error=1:second_deadlock_stack=1")
execute_process(COMMAND ${exe} RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "the task pool test failed under ThreadSanitizer")
endif()
