# Configures a ThreadSanitizer build in BUILD_DIR, builds TARGET and runs it.
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${BUILD_DIR} -G Ninja
                  -DCMAKE_BUILD_TYPE=Debug -DVANTREL_SANITIZE=thread
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(rc)
  message(FATAL_ERROR "configuring the ThreadSanitizer build failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${TARGET} -j 4 RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "building ${TARGET} under ThreadSanitizer failed")
endif()
set(ENV{TSAN_OPTIONS} "halt_on_error=1:second_deadlock_stack=1")
execute_process(COMMAND ${BUILD_DIR}/tests/${TARGET} RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "${TARGET} failed under ThreadSanitizer")
endif()
