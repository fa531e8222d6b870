# The fixture game in a real window under Xvfb, its screenshot checked against
# the stored picture.
find_program(VANTREL_XVFB_RUN xvfb-run)
if(VANTREL_XVFB_RUN)
  add_test(NAME shell.window_screenshot
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/shell/window_run.sh $<TARGET_FILE:vantrel>
            $<TARGET_FILE:test_shell> ${CMAKE_CURRENT_SOURCE_DIR}/shell/games/stage)
  set_tests_properties(shell.window_screenshot PROPERTIES LABELS shell TIMEOUT 120
    ENVIRONMENT "${VANTREL_TEST_ENV}")
endif()

# Keyboard text typed with xdotool reaches a focused text box in a window
# under Xvfb, and the script reads it.
find_program(VANTREL_XDOTOOL xdotool)
if(VANTREL_XVFB_RUN AND VANTREL_XDOTOOL)
  add_test(NAME shell.window_typing
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/shell/typing_run.sh $<TARGET_FILE:vantrel>
            ${CMAKE_CURRENT_SOURCE_DIR}/shell/games/typing)
  set_tests_properties(shell.window_typing PROPERTIES LABELS shell TIMEOUT 180
    ENVIRONMENT "${VANTREL_TEST_ENV}")
endif()
