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
