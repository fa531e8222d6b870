# The fixture game in a real window under Xvfb, its screenshot checked against
# the stored picture.
find_program(VANTREL_XVFB_RUN xvfb-run)
if(VANTREL_XVFB_RUN)
  add_test(NAME shell.window_screenshot
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/shell/window_run.sh $<TARGET_FILE:vantrel>
            $<TARGET_FILE:test_shell> ${CMAKE_CURRENT_SOURCE_DIR}/shell/games/stage)
  set_tests_properties(shell.window_screenshot PROPERTIES LABELS shell COST 40 TIMEOUT 300
    ENVIRONMENT "${VANTREL_TEST_ENV}")
endif()

# Keyboard text typed with xdotool reaches a focused text box in a window
# under Xvfb, and the script reads it: letters outside the keymap too, each
# typed through a key bound for a moment (vantrel_x_type), at the display's
# pace, at one tick a second, while the render thread draws slow frames and
# while its swaps of the EGL window surface crawl through a throttled
# display. One entry a case (shell.window_typing.CASE), side by side.
find_program(VANTREL_XVFB Xvfb)
find_program(VANTREL_XDOTOOL xdotool)
pkg_check_modules(VANTREL_TEST_XTST IMPORTED_TARGET x11 xtst)
if(VANTREL_XVFB AND VANTREL_XDOTOOL AND VANTREL_TEST_XTST_FOUND)
  add_executable(vantrel_x_type ${CMAKE_CURRENT_SOURCE_DIR}/shell/x_type.c)
  target_link_libraries(vantrel_x_type PRIVATE PkgConfig::VANTREL_TEST_XTST)
  vantrel_script_cases(cases ${CMAKE_CURRENT_SOURCE_DIR}/shell/typing_run.sh)
  foreach(c ${cases})
    add_test(NAME shell.window_typing.${c}
      COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/shell/typing_run.sh $<TARGET_FILE:vantrel>
              ${CMAKE_CURRENT_SOURCE_DIR}/shell/games/typing $<TARGET_FILE:vantrel_x_type> ${c})
    set_tests_properties(shell.window_typing.${c} PROPERTIES LABELS shell TIMEOUT 300
      ENVIRONMENT "${VANTREL_TEST_ENV}" FAIL_REGULAR_EXPRESSION "FAIL ")
  endforeach()
endif()

# The program's faults in a window, driven from outside under private X
# servers (exit from a frame, early SIGTERM, a lost display, title,
# letterbox and touches). Each exit case runs 3 times here, 20 times in
# soak.window_faults.CASE (make soak). One entry a case
# (shell.window_faults.CASE), side by side.
find_program(VANTREL_XVFB Xvfb)
find_program(VANTREL_XDOTOOL xdotool)
if(VANTREL_XVFB AND VANTREL_XDOTOOL)
  vantrel_script_cases(cases ${CMAKE_CURRENT_SOURCE_DIR}/shell/window_faults.sh)
  foreach(c ${cases})
    add_test(NAME shell.window_faults.${c}
      COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/shell/window_faults.sh $<TARGET_FILE:vantrel>
              $<TARGET_FILE:test_shell> ${CMAKE_CURRENT_SOURCE_DIR}/shell/games ${c})
    set_tests_properties(shell.window_faults.${c} PROPERTIES LABELS shell COST 50 TIMEOUT 1800
      ENVIRONMENT "${VANTREL_TEST_ENV}" FAIL_REGULAR_EXPRESSION "FAIL ")
  endforeach()
  foreach(c exitapp term_early)
    add_test(NAME soak.window_faults.${c}
      COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/shell/window_faults.sh $<TARGET_FILE:vantrel>
              $<TARGET_FILE:test_shell> ${CMAKE_CURRENT_SOURCE_DIR}/shell/games ${c})
    set_tests_properties(soak.window_faults.${c} PROPERTIES LABELS soak TIMEOUT 3600
      ENVIRONMENT "${VANTREL_TEST_ENV};VANTREL_WINDOW_RUNS=20" FAIL_REGULAR_EXPRESSION "FAIL ")
  endforeach()
endif()

# A headless run stopped by a signal: on_close, no temporary folder left, 128 + signal.
add_test(NAME shell.headless_signal
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/shell/headless_signal.sh $<TARGET_FILE:vantrel>
          ${CMAKE_CURRENT_SOURCE_DIR}/shell/games/letterbox)
set_tests_properties(shell.headless_signal PROPERTIES LABELS shell TIMEOUT 300
  ENVIRONMENT "${VANTREL_TEST_ENV}" FAIL_REGULAR_EXPRESSION "FAIL ")

# A headless run draws every tick's frame (--report-frames), busy or empty,
# and the game's clock stays the run's fixed frame time.
add_test(NAME shell.frames_drawn
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/shell/frames_drawn.sh $<TARGET_FILE:vantrel>
          ${CMAKE_CURRENT_SOURCE_DIR}/shell/games/busy_scene)
set_tests_properties(shell.frames_drawn PROPERTIES LABELS shell TIMEOUT 600
  ENVIRONMENT "${VANTREL_TEST_ENV}" FAIL_REGULAR_EXPRESSION "FAIL ")

# One-frame headless starts, two at a time, in a player's plain environment
# (no ALSOFT_* variables): each ends cleanly, with no sound library's line
# but the device's start and close (tests/shell/start_race.sh). Four here;
# the race they were written for (the environment changed while the render
# thread reads it) is the source check core.environment_writes's, and the
# five hundred of soak.start_race (make soak) look for what a source check
# cannot see.
add_test(NAME shell.start_race
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/shell/start_race.sh $<TARGET_FILE:vantrel>
          ${CMAKE_CURRENT_SOURCE_DIR}/shell/games/letterbox 4 2)
set_tests_properties(shell.start_race PROPERTIES LABELS shell TIMEOUT 300
  ENVIRONMENT "${VANTREL_TEST_ENV}" FAIL_REGULAR_EXPRESSION "FAIL ")
add_test(NAME soak.start_race
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/shell/start_race.sh $<TARGET_FILE:vantrel>
          ${CMAKE_CURRENT_SOURCE_DIR}/shell/games/letterbox 500 2)
set_tests_properties(soak.start_race PROPERTIES LABELS soak TIMEOUT 3600
  ENVIRONMENT "${VANTREL_TEST_ENV}" FAIL_REGULAR_EXPRESSION "FAIL ")

# On two processors a software rasteriser's two threads are kept one to each
# (VANTREL_RASTER_APART=0, more threads or more processors: left alone).
add_test(NAME shell.raster_apart
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/shell/raster_apart.sh $<TARGET_FILE:vantrel>
          ${CMAKE_CURRENT_SOURCE_DIR}/shell/games/busy_scene)
set_tests_properties(shell.raster_apart PROPERTIES LABELS shell TIMEOUT 300
  ENVIRONMENT "${VANTREL_TEST_ENV}" FAIL_REGULAR_EXPRESSION "FAIL ")

# The customer-service page never traps the player: its close control (drawn
# when the game has no account pictures) closes it and the game gets its
# touches again, also when the page's address is refused; the page keeps the
# game's landscape.
add_test(NAME shell.web_escape
  COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/shell/web_escape.py $<TARGET_FILE:vantrel>
          ${CMAKE_CURRENT_SOURCE_DIR}/shell/games/kefu ${PROJECT_SOURCE_DIR}/resource)
set_tests_properties(shell.web_escape PROPERTIES LABELS shell COST 40 TIMEOUT 600
  ENVIRONMENT "${VANTREL_TEST_ENV}" FAIL_REGULAR_EXPRESSION "FAIL ")

# The bundled game in a window under Xvfb: a click makes the spark burst
# (the window's pixels around it change, the sky away from it does not).
find_program(VANTREL_IMPORT import)
if(VANTREL_XVFB AND VANTREL_XDOTOOL AND VANTREL_IMPORT)
  add_test(NAME shell.bundled_game_tap
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/shell/bundled_game_tap.sh $<TARGET_FILE:vantrel>
            ${PROJECT_SOURCE_DIR}/resource)
  set_tests_properties(shell.bundled_game_tap PROPERTIES LABELS shell TIMEOUT 300
    ENVIRONMENT "${VANTREL_TEST_ENV}" FAIL_REGULAR_EXPRESSION "FAIL ")
endif()

# How a window's frames reach the X server, read back from the server: through
# X shared memory on Mesa's software rasteriser, rows and colours as drawn,
# letterboxed after a resize, the same pictures as the EGL window surface's.
if(VANTREL_XVFB AND VANTREL_XDOTOOL AND VANTREL_IMPORT)
  add_test(NAME shell.window_present
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/shell/window_present.sh $<TARGET_FILE:vantrel>
            ${CMAKE_CURRENT_SOURCE_DIR}/shell/games)
  set_tests_properties(shell.window_present PROPERTIES LABELS shell COST 40 TIMEOUT 300
    ENVIRONMENT "${VANTREL_TEST_ENV}" FAIL_REGULAR_EXPRESSION "FAIL ")
endif()

# A paused window keeps its picture: an xlogo window shown over it, focused
# and closed leaves the picture as it was, and a resize letterboxes it, on
# both ways frames reach the X server (read back from the server).
find_program(VANTREL_XLOGO xlogo)
if(VANTREL_XVFB AND VANTREL_XDOTOOL AND VANTREL_IMPORT AND VANTREL_XLOGO)
  add_test(NAME shell.window_paused
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/shell/window_paused.sh $<TARGET_FILE:vantrel>
            ${CMAKE_CURRENT_SOURCE_DIR}/shell/games)
  set_tests_properties(shell.window_paused PROPERTIES LABELS shell COST 40 TIMEOUT 300
    ENVIRONMENT "${VANTREL_TEST_ENV}" FAIL_REGULAR_EXPRESSION "FAIL ")
endif()

# A window frees what it draws: a picture over 256 pixels made, drawn and
# dropped every frame (a texture, a blurred picture) keeps the resident size
# flat through X shared memory, read from the game's own count.
if(VANTREL_XVFB)
  add_test(NAME shell.window_memory
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/shell/window_memory.sh $<TARGET_FILE:vantrel>
            ${CMAKE_CURRENT_SOURCE_DIR}/shell/games/churn)
  set_tests_properties(shell.window_memory PROPERTIES LABELS shell COST 40 TIMEOUT 600
    ENVIRONMENT "${VANTREL_TEST_ENV}" FAIL_REGULAR_EXPRESSION "FAIL ")
endif()

# Each game's own settings, folders and secrets through the program: its own
# app.properties reaches loopback fake services (and the variables override
# them), key-store items stay apart between two games in window runs, saves
# outlive a headless run, --data keeps a run in its folder, refused
# settings are named at launch, and a data folder that cannot be made stops
# both kinds of run before the game starts. One entry a case
# (shell.game_identity.CASE).
if(VANTREL_XVFB)
  vantrel_script_cases(cases ${CMAKE_CURRENT_SOURCE_DIR}/shell/game_identity.sh)
  foreach(c ${cases})
    add_test(NAME shell.game_identity.${c}
      COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/shell/game_identity.sh $<TARGET_FILE:vantrel>
              ${CMAKE_CURRENT_SOURCE_DIR}/shell/games ${c})
    set_tests_properties(shell.game_identity.${c} PROPERTIES LABELS shell COST 50 TIMEOUT 600
      ENVIRONMENT "${VANTREL_TEST_ENV}" FAIL_REGULAR_EXPRESSION "FAIL ")
  endforeach()
endif()

# What a developer sees when a game goes wrong, and the README's statuses:
# start-script errors in a window, signals and the window's close ending a
# script stuck in a loop, warning lines of refused calls, no library's
# lines on standard error from a window started in a plain environment, a
# changed logical size letterboxed in a window
# (tests/shell/developer_errors.sh).
pkg_check_modules(VANTREL_TEST_X11 IMPORTED_TARGET x11)
if(VANTREL_XVFB AND VANTREL_XDOTOOL AND VANTREL_TEST_X11_FOUND)
  # Closes a window as a window manager's close button does.
  add_executable(vantrel_x_close ${CMAKE_CURRENT_SOURCE_DIR}/shell/x_close.c)
  target_link_libraries(vantrel_x_close PRIVATE PkgConfig::VANTREL_TEST_X11)
  # One entry a case (shell.developer_errors.CASE), side by side.
  vantrel_script_cases(cases ${CMAKE_CURRENT_SOURCE_DIR}/shell/developer_errors.sh)
  foreach(c ${cases})
    add_test(NAME shell.developer_errors.${c}
      COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/shell/developer_errors.sh $<TARGET_FILE:vantrel>
              ${CMAKE_CURRENT_SOURCE_DIR}/shell/games $<TARGET_FILE:vantrel_x_close> ${c})
    set_tests_properties(shell.developer_errors.${c} PROPERTIES LABELS shell COST 50 TIMEOUT 1800
      ENVIRONMENT "${VANTREL_TEST_ENV}" FAIL_REGULAR_EXPRESSION "FAIL ")
  endforeach()
endif()

# The desktop's events reach a game in a window under Xvfb: orientation from
# the window's shape, opened URLs (a new run and the running instance),
# memory pressure and the desktop entry; and, in a network namespace of the
# test's own, the network type (skipped where namespaces are refused).
if(VANTREL_XVFB AND VANTREL_XDOTOOL)
  add_test(NAME shell.desktop_events
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/shell/desktop_events.sh $<TARGET_FILE:vantrel>
            ${CMAKE_CURRENT_SOURCE_DIR}/shell/games)
  set_tests_properties(shell.desktop_events PROPERTIES LABELS shell COST 40 TIMEOUT 600
    ENVIRONMENT "${VANTREL_TEST_ENV}" FAIL_REGULAR_EXPRESSION "FAIL ")
  add_test(NAME shell.network_namespace
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/shell/network_namespace.sh $<TARGET_FILE:vantrel>
            ${CMAKE_CURRENT_SOURCE_DIR}/shell/games)
  # Alone: its Xvfb runs in a network namespace of its own but shares /tmp
  # (display locks and sockets) with the other window tests' servers.
  set_tests_properties(shell.network_namespace PROPERTIES LABELS shell TIMEOUT 300 RUN_SERIAL TRUE
    ENVIRONMENT "${VANTREL_TEST_ENV}" FAIL_REGULAR_EXPRESSION "FAIL " SKIP_RETURN_CODE 77)
  # A game that ends before its first line: the wait stops at its end and
  # says its status, long before the 300 s a line is otherwise waited for.
  add_test(NAME shell.network_namespace_run_ends
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/shell/network_namespace.sh false ${CMAKE_CURRENT_SOURCE_DIR}/shell/games)
  set_tests_properties(shell.network_namespace_run_ends PROPERTIES LABELS shell TIMEOUT 120 RUN_SERIAL TRUE
    ENVIRONMENT "${VANTREL_TEST_ENV}" SKIP_RETURN_CODE 77
    PASS_REGULAR_EXPRESSION "the run [0-9]+ ended with status 1 before 1 line\\(s\\) matched '\\^ready'")
endif()

# Web pages in a real window under Xvfb: the customer-service page served on
# 127.0.0.1 shows, a link loads the next page, the close button gives the
# game its touches back; a page that never answers, a killed web process,
# a page that never ends, one whose frame never ends, one whose script fills
# memory, one whose text changes every 16 ms, a portrait-only game's page in
# both window shapes, an open page following the window when it is resized,
# and 20 open/close rounds (tests/shell/web_page_run.sh; the rounds, and the
# changing page watched for a minute, are long runs: make soak).
# A web page script (tests/shell/SCRIPT) run on the program and the web page
# fixture game; a line with "FAIL " fails it.
# Extra arguments name the script's cases to run (all of them without).
function(vantrel_web_page_script name script timeout)
  add_test(NAME ${name}
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/shell/${script} $<TARGET_FILE:vantrel>
            ${CMAKE_CURRENT_SOURCE_DIR}/shell/games/web_page ${PROJECT_SOURCE_DIR}/resource ${ARGN})
  set_tests_properties(${name} PROPERTIES LABELS shell COST 40 TIMEOUT ${timeout}
    ENVIRONMENT "${VANTREL_TEST_ENV}" FAIL_REGULAR_EXPRESSION "FAIL ")
endfunction()

# One entry a case (shell.window_web_page.CASE), each on its own X server
# and page server, side by side; `ctest -R shell.window_web_page` runs them
# all. The rounds are soak.window_web_page.rounds alone; the changing page
# is watched 6 s here and a minute in soak.window_web_page.changing.
if(VANTREL_XVFB AND VANTREL_XDOTOOL)
  vantrel_script_cases(cases ${CMAKE_CURRENT_SOURCE_DIR}/shell/web_page_run.sh)
  # The longest cases (seconds on an idle machine) start first, so that
  # none of them is left running alone at the end of a parallel run.
  set(web_page_costs portrait=100 endless=90 changing=80 follow=70 framed=60 greedy=40)
  list(REMOVE_ITEM cases rounds)
  vantrel_web_page_script(soak.window_web_page.rounds web_page_run.sh 3600 rounds)
  vantrel_web_page_script(soak.window_web_page.changing web_page_run.sh 3600 changing)
  set_tests_properties(soak.window_web_page.rounds soak.window_web_page.changing PROPERTIES LABELS soak)
  set_tests_properties(soak.window_web_page.changing PROPERTIES
    ENVIRONMENT "${VANTREL_TEST_ENV};VANTREL_WEB_WATCH_S=60")
  foreach(c ${cases})
    vantrel_web_page_script(shell.window_web_page.${c} web_page_run.sh 1500 ${c})
    foreach(pair ${web_page_costs})
      if(pair MATCHES "^${c}=([0-9]+)$")
        set_tests_properties(shell.window_web_page.${c} PROPERTIES COST ${CMAKE_MATCH_1})
      endif()
    endforeach()
  endforeach()
endif()

# The tool bar's web window with the real web engine over the shell's zui
# host (tests/shell/web_window_shell_test.cpp), on a private X server: the
# web engine needs a display, which the other runs of test_shell lack. The
# engine's libraries are loaded with dlopen: their thread-local data is in
# dynamic TLS blocks, which GCC 12's __tls_get_addr interceptor can misread
# and crash LeakSanitizer's tracer at exit, so the interceptor is off here
# (tests/shell/web_page_run.sh says the same).
if(VANTREL_XVFB_RUN)
  file(READ ${CMAKE_CURRENT_SOURCE_DIR}/shell/lsan.supp lsan_base)
  file(READ ${CMAKE_CURRENT_SOURCE_DIR}/shell/lsan_web.supp lsan_web)
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/lsan_web_all.supp "${lsan_base}${lsan_web}")
  set(web_env "${VANTREL_TEST_ENV}")
  list(FILTER web_env EXCLUDE REGEX "^(ASAN|LSAN|UBSAN)_OPTIONS=")
  add_test(NAME shell.web_window_display
    COMMAND ${VANTREL_XVFB_RUN} -a -s "-screen 0 1280x1024x24" $<TARGET_FILE:test_shell>
            --gtest_filter=*WebWindowDisplay*)
  set_tests_properties(shell.web_window_display PROPERTIES LABELS shell COST 40 TIMEOUT 600
    ENVIRONMENT "${web_env};ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0;LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_BINARY_DIR}/lsan_web_all.supp;UBSAN_OPTIONS=print_stacktrace=1:suppressions=${CMAKE_CURRENT_SOURCE_DIR}/shell/ubsan.supp")
endif()

# The web engine is a module loaded at a page's first load: the program
# links none of WebKit and GTK, headless and window runs without a page map
# none, the first page loads it, and a program without its module says why
# once and keeps pages empty (tests/shell/web_module_run.sh).
if(VANTREL_XVFB AND VANTREL_XDOTOOL)
  vantrel_web_page_script(shell.web_module web_module_run.sh 600)
endif()

# The fake account and analytics services of the account and analytics cases
# that run here (they need the shell's keychain or font implementation) run
# on cpp-httplib, as in those labels' programs.
if(NOT TARGET PkgConfig::VANTREL_TEST_HTTPLIB)
  pkg_check_modules(VANTREL_TEST_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
endif()
target_link_libraries(test_shell PRIVATE PkgConfig::VANTREL_TEST_HTTPLIB)

# The window's frame pace (--refresh): refused values, a fixed rate's ticks
# never closer than its interval on average, and an unpaced window still
# serving its run loop's other sources, SIGTERM and the window's close
# (tests/shell/window_pace.sh). One entry a case (shell.window_pace.CASE).
if(VANTREL_XVFB AND VANTREL_XDOTOOL AND TARGET vantrel_x_close)
  vantrel_script_cases(cases ${CMAKE_CURRENT_SOURCE_DIR}/shell/window_pace.sh)
  foreach(c ${cases})
    add_test(NAME shell.window_pace.${c}
      COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/shell/window_pace.sh $<TARGET_FILE:vantrel>
              ${CMAKE_CURRENT_SOURCE_DIR}/shell/games/pace $<TARGET_FILE:vantrel_x_close> ${c})
    set_tests_properties(shell.window_pace.${c} PROPERTIES LABELS shell COST 30 TIMEOUT 900
      ENVIRONMENT "${VANTREL_TEST_ENV}" FAIL_REGULAR_EXPRESSION "FAIL ")
  endforeach()
endif()

# A frame in which nothing changed is presented again without drawing it,
# and one in which anything changed (a node, the clear colour, a text, only
# an image's texels) is drawn: the counts of --report-frames and the
# pictures against runs that draw every frame (VANTREL_SKIP_UNCHANGED=0).
add_test(NAME shell.still_frames
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/shell/still_frames.sh $<TARGET_FILE:vantrel>
          ${CMAKE_CURRENT_SOURCE_DIR}/shell/games/still)
set_tests_properties(shell.still_frames PROPERTIES LABELS shell TIMEOUT 600
  ENVIRONMENT "${VANTREL_TEST_ENV}" FAIL_REGULAR_EXPRESSION "FAIL ")
