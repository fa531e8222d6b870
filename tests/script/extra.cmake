# The Lua distribution's example programs, run on the engine's Lua core.
get_property(lua_tree GLOBAL PROPERTY VANTREL_LUA_TREE)
if(lua_tree)
  add_test(NAME script.lua_samples
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/script/lua_samples.sh
            $<TARGET_FILE:vantrel_lua> $<TARGET_FILE:vantrel_luac> ${lua_tree}/test)
  set_tests_properties(script.lua_samples PROPERTIES LABELS script COST 40 TIMEOUT 300
    ENVIRONMENT "${VANTREL_TEST_ENV}")
endif()

# Games in tests/script/games/<name> run through the program's headless mode;
# each prints "N passed, N failed" and exits with its status. A game runs 4
# frames of 20 ms unless its folder holds a file "frames" with another count;
# a file "env" adds NAME=value lines to its environment; its run.args (one
# argument a line) adds options, such as the touches it is fed. Each run keeps
# its files in a fresh temporary --data folder.
file(GLOB script_games LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/script/games/*)
foreach(game ${script_games})
  if(IS_DIRECTORY ${game})
    get_filename_component(game_name ${game} NAME)
    set(game_frames 4)
    if(EXISTS ${game}/frames)
      file(STRINGS ${game}/frames game_frames LIMIT_COUNT 1)
    endif()
    set(game_env "${VANTREL_TEST_ENV}")
    if(EXISTS ${game}/env)
      file(STRINGS ${game}/env game_env_lines)
      list(APPEND game_env ${game_env_lines})
    endif()
    set(game_args)
    if(EXISTS ${game}/run.args)
      file(STRINGS ${game}/run.args game_args ENCODING UTF-8)
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${game}/run.args)
    endif()
    add_test(NAME script.game_${game_name}
      COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/support/with_data.sh
              $<TARGET_FILE:vantrel> --headless --resource ${game} --frames ${game_frames} --frame-ms 20 ${game_args})
    set_tests_properties(script.game_${game_name} PROPERTIES LABELS script TIMEOUT 120
      ENVIRONMENT "${game_env}"
      FAIL_REGULAR_EXPRESSION "FAIL |[1-9][0-9]* failed")
  endif()
endforeach()

# Every lua block of docs/script-api.md runs as its own game through the
# program and must not raise; what it states (its output, where it draws)
# must hold. The second test shows the checker failing on blocks that state
# a wrong value, raise, or draw elsewhere than they say.
# The blocks are dealt out to 6 entries, script.doc_examples.shard_<i>, each
# running its blocks one at a time (one program run is one process busy).
if(VANTREL_PYTHON3)
  set(doc_shards 6)
  foreach(i RANGE 1 ${doc_shards})
    add_test(NAME script.doc_examples.shard_${i}
      COMMAND ${VANTREL_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/script/doc_examples.py $<TARGET_FILE:vantrel>
              ${PROJECT_SOURCE_DIR}/docs/script-api.md ${PROJECT_SOURCE_DIR}/docs/examples
              --shard ${i}/${doc_shards} --workers 1)
    set_tests_properties(script.doc_examples.shard_${i} PROPERTIES LABELS script TIMEOUT 1800 COST 60
      ENVIRONMENT "${VANTREL_TEST_ENV}" FAIL_REGULAR_EXPRESSION "FAIL ")
  endforeach()
  # The reference's way to write a particle description: tools/kvo.py makes
  # the example folder's glow.kvo from the JSON the reference shows.
  add_test(NAME script.kvo_tool
    COMMAND ${VANTREL_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/script/kvo_tool_test.py ${PROJECT_SOURCE_DIR})
  set_tests_properties(script.kvo_tool PROPERTIES LABELS script TIMEOUT 120 FAIL_REGULAR_EXPRESSION "FAIL ")
  add_test(NAME script.doc_examples_catch
    COMMAND ${VANTREL_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/script/doc_examples.py $<TARGET_FILE:vantrel>
            ${CMAKE_CURRENT_SOURCE_DIR}/script/fixtures/wrong_examples.md ${PROJECT_SOURCE_DIR}/docs/examples
            --expect-fail --workers 2)
  set_tests_properties(script.doc_examples_catch PROPERTIES LABELS script COST 40 TIMEOUT 300 PROCESSORS 2
    ENVIRONMENT "${VANTREL_TEST_ENV}" FAIL_REGULAR_EXPRESSION "FAIL ")
endif()
