# test_threads and shell.threads_tsan: the threaded parts and their tests
# under ThreadSanitizer - the task pool, the clients' transport thread (the
# HTTP driver run on it) and main queue, the render thread and its frame
# exchange, the sound device's mixing thread, the web engine's memory watch.
# They are built in this build, beside everything else, as
# ThreadSanitizer copies (<library>_tsan, target property
# VANTREL_THREAD_SANITIZER; the top CMakeLists.txt gives such targets
# -fsanitize=thread in place of the build's own sanitizers): the libraries
# below the shell, the shell's threaded units and these tests, not the
# whole program. A build that is itself thread-sanitized runs every test
# under the sanitizer and needs no copies.
if(VANTREL_SANITIZE MATCHES "thread")
  return()
endif()

set(threads_tests
  core/task_pool_test.cpp
  core/web_watch_test.cpp
  account/platform_test.cpp
  shell/render_thread_test.cpp
  shell/audio_implement_test.cpp)
# The shell's units those tests run (the rest of the shell is not built).
set(threads_units
  shell/zor_render_implement_ios.cpp
  shell/zor_audio_implement_ios.cpp
  shell/zor_file_implement_ios.cpp)
set(threads_kit testkit.cpp test_paths.cpp test_main.cpp loopback.cpp small_disk.cpp sound_fixtures.cpp call_recorder.cpp)
# The cases that run there: those that start a thread of the program's or
# share its data with one (the task pool's workers, the transport thread,
# posts to the main queue from other threads, the render thread, a device
# that mixes on openal-soft's thread, the memory watch's thread over
# stand-in web engine processes). The others of those files, and the
# engine's HTTP client (pumped on the main thread; libcurl's own resolver
# threads run none of our code), run in their labels' programs only.
set(VANTREL_THREADS_FILTER
  "TaskPool.*:MainQueue.*:Transport.*:RenderThread.*:AudioIdle.*:AudioInterruption.*:WebMemoryWatch.*")

# The library units the copies leave out: nothing the threaded tests run
# reaches them, so the static link never took them (a fifth of the copies'
# compile time). Should a change make one of them needed, the link of
# test_threads names its symbols as undefined: take it off this list.
set(threads_unreached
  engine/core/zor_app_interface.cpp engine/core/zor_base64.cpp engine/core/zor_data.cpp
  engine/core/zor_memorystream.cpp engine/core/zor_system_interface.cpp engine/core/zorwstring.cpp
  engine/graphics/zor_texture_chr.cpp engine/scene/zor_animation_anx.cpp
  engine/scene/zor_animation_sad.cpp engine/scene/zor_drawable_filters.cpp
  engine/scene/zor_drawable_layout_container.cpp engine/scene/zor_drawable_movieclip.cpp
  engine/scene/zor_drawable_particle.cpp engine/scene/zor_drawable_particle_config.cpp
  engine/scene/zor_drawable_shape.cpp engine/scene/zor_drawable_textbox.cpp engine/scene/zor_drawable_textual.cpp
  engine/scene/zor_drawable_texture.cpp host/vh_crash.cpp host/vh_font.cpp host/vh_instance.cpp host/vh_jpeg.cpp
  host/vh_notify.cpp host/vh_png.cpp host/vh_pressure.cpp host/vh_resolver.cpp host/vh_secret.cpp host/vh_signals.cpp
  host/vh_signed_library.cpp platform/zor_game_client.cpp platform/zor_keychain_handler.cpp
  platform/zor_png_file.cpp)
# <lib>_tsan: a ThreadSanitizer copy of one of our libraries - its sources,
# include folders, definitions and options - linked to the copies of the
# libraries below it and to the same outside libraries.
function(vantrel_thread_sanitized_copy lib)
  if(TARGET ${lib}_tsan)
    return()
  endif()
  get_target_property(srcs ${lib} SOURCES)
  foreach(f ${threads_unreached})
    list(REMOVE_ITEM srcs ${PROJECT_SOURCE_DIR}/${f})
  endforeach()
  add_library(${lib}_tsan STATIC ${srcs})
  set_target_properties(${lib}_tsan PROPERTIES VANTREL_THREAD_SANITIZER ON)
  foreach(p INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS
            INTERFACE_INCLUDE_DIRECTORIES INTERFACE_COMPILE_DEFINITIONS INTERFACE_COMPILE_OPTIONS)
    get_target_property(v ${lib} ${p})
    if(v)
      set_property(TARGET ${lib}_tsan PROPERTY ${p} "${v}")
    endif()
  endforeach()
  foreach(p LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
    get_target_property(v ${lib} ${p})
    set(mapped "")
    if(v)
      foreach(item IN LISTS v)
        if(item IN_LIST VANTREL_LIBRARIES)
          vantrel_thread_sanitized_copy(${item})
          list(APPEND mapped ${item}_tsan)
        else()
          list(APPEND mapped "${item}")
        endif()
      endforeach()
    endif()
    set_property(TARGET ${lib}_tsan PROPERTY ${p} "${mapped}")
  endforeach()
endfunction()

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
vantrel_thread_sanitized_copy(vantrel_app)
vantrel_thread_sanitized_copy(vantrel_platform)
add_executable(test_threads ${srcs})
set_target_properties(test_threads PROPERTIES VANTREL_THREAD_SANITIZER ON)
target_include_directories(test_threads PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support)
vantrel_test_pch(test_threads)
pkg_check_modules(VANTREL_THREADS_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
target_link_libraries(test_threads PRIVATE vantrel_app_tsan vantrel_platform_tsan GTest::gtest GTest::gmock
  PkgConfig::VANTREL_TEST_EGL PkgConfig::VANTREL_THREADS_HTTPLIB)
# The memory watch's stand-in web engine process (tests/core/web_watch_test.cmake).
add_dependencies(test_threads vantrel_fake_web_child)

# A report fails the run (halt_on_error stops the program at the first).
add_test(NAME shell.threads_tsan COMMAND $<TARGET_FILE:test_threads> --gtest_filter=${VANTREL_THREADS_FILTER})
set_tests_properties(shell.threads_tsan PROPERTIES LABELS "core;shell;account" TIMEOUT 1800
  ENVIRONMENT "${VANTREL_TEST_ENV};TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=${CMAKE_CURRENT_SOURCE_DIR}/shell/tsan.supp"
  FAIL_REGULAR_EXPRESSION "ThreadSanitizer")
