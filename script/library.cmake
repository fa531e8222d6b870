# The script host: our sources (globbed) plus the Lua 5.1.5 core with our
# collector, userdata and loader changes (script/lua/core.patch), built from
# the source package that tools/fetch-lua.sh fetches and caches.
include(${PROJECT_SOURCE_DIR}/script/lua/lua.cmake)

set(lua_tree ${PROJECT_BINARY_DIR}/lua-5.1.5)
vantrel_lua_tree(lua_prepare ${lua_tree} ${PROJECT_SOURCE_DIR}/script/lua/core.patch)
vantrel_lua_core_sources(lua_srcs ${lua_tree})
set_property(GLOBAL PROPERTY VANTREL_LUA_TREE ${lua_tree})

add_library(vantrel_luacore STATIC ${lua_srcs})
set_source_files_properties(${lua_srcs} ${lua_tree}/src/lua.c ${lua_tree}/src/luac.c
  ${lua_tree}/src/print.c PROPERTIES LANGUAGE CXX GENERATED ON)
add_dependencies(vantrel_luacore ${lua_prepare})
target_include_directories(vantrel_luacore PUBLIC ${lua_tree}/src)
target_compile_definitions(vantrel_luacore PRIVATE LUA_USE_POSIX)
# Lua 5.1 converts out-of-range numbers to int by a plain cast (its
# lua_number2int) and lets int arithmetic wrap (luaH_getnum's key - 1 for the
# key -2^31); the sanitizers must not stop on those idioms.
set(lua_options -w)
if(VANTREL_SANITIZE MATCHES "undefined")
  list(APPEND lua_options -fno-sanitize=float-cast-overflow -fno-sanitize=signed-integer-overflow)
endif()
target_compile_options(vantrel_luacore PRIVATE ${lua_options})
target_link_libraries(vantrel_luacore PUBLIC m)
target_link_libraries(${VANTREL_TARGET} PUBLIC vantrel_luacore)
target_include_directories(${VANTREL_TARGET} PUBLIC ${lua_tree}/src)

# The stand-alone interpreter and compiler over the changed core: they run
# the Lua distribution's own test programs.
add_executable(vantrel_lua ${lua_tree}/src/lua.c)
add_executable(vantrel_luac ${lua_tree}/src/luac.c ${lua_tree}/src/print.c)
foreach(exe vantrel_lua vantrel_luac)
  add_dependencies(${exe} ${lua_prepare})
  target_compile_definitions(${exe} PRIVATE LUA_USE_POSIX)
  target_compile_options(${exe} PRIVATE ${lua_options})
  target_link_libraries(${exe} PRIVATE vantrel_luacore)
endforeach()

