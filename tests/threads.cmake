# test_threads: the threaded parts and their tests, built on their own -
# the task pool, the HTTP driver and the clients' transport thread, the
# render thread and its frame exchange, the sound device - for a
# ThreadSanitizer run (tests/support/run_tsan.sh builds only this target in
# a -DVANTREL_SANITIZE=thread build folder: the libraries below the shell,
# the shell's threaded units and these tests, not the whole program).
# In the sanitized build it is left out of the default build.
set(threads_tests
  core/task_pool_test.cpp
  core/http_test.cpp
  account/platform_test.cpp
  shell/render_thread_test.cpp
  shell/audio_implement_test.cpp)
# The shell's units those tests run (the rest of the shell is not built).
set(threads_units
  shell/zor_render_implement_ios.cpp
  shell/zor_audio_implement_ios.cpp
  shell/zor_file_implement_ios.cpp)
set(threads_kit testkit.cpp test_main.cpp loopback.cpp small_disk.cpp sound_fixtures.cpp call_recorder.cpp
  fake_platform.cpp)
# The cases that run there (the others of those files are not threaded).
set(VANTREL_THREADS_FILTER "TaskPool*:HttpTest.*:MainQueue.*:Transport.*:RenderThread.*:AudioImpl*:AudioFallback.*:AudioInterruption.*")

set(srcs "")
foreach(f ${threads_tests})
  list(APPEND srcs ${CMAKE_CURRENT_SOURCE_DIR}/${f})
endforeach()
foreach(f ${threads_units})
  list(APPEND srcs ${PROJECT_SOURCE_DIR}/${f})
endforeach()
foreach(f ${threads_kit})
  list(APPEND srcs ${CMAKE_CURRENT_SOURCE_DIR}/support/${f})
endforeach()
add_executable(test_threads EXCLUDE_FROM_ALL ${srcs})
target_include_directories(test_threads PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support)
target_compile_definitions(test_threads PRIVATE
  VANTREL_SOURCE_DIR="${PROJECT_SOURCE_DIR}" VANTREL_BINARY_DIR="${PROJECT_BINARY_DIR}")
pkg_check_modules(VANTREL_THREADS_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
target_link_libraries(test_threads PRIVATE vantrel_app vantrel_platform GTest::gtest GTest::gmock
  PkgConfig::VANTREL_TEST_EGL PkgConfig::VANTREL_THREADS_HTTPLIB)
