# The Lua distribution's example programs, run on the engine's Lua core.
get_property(lua_tree GLOBAL PROPERTY VANTREL_LUA_TREE)
if(lua_tree)
  add_test(NAME script.lua_samples
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/script/lua_samples.sh
            $<TARGET_FILE:vantrel_lua> $<TARGET_FILE:vantrel_luac> ${lua_tree}/test)
  set_tests_properties(script.lua_samples PROPERTIES LABELS script TIMEOUT 300
    ENVIRONMENT "${VANTREL_TEST_ENV}")
endif()
