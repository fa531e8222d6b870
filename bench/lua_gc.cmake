# The collector benchmark compares our Lua core with stock Lua 5.1.5 from the
# same tarball (Debian's vararg fix only). Each core is compiled as one unit
# in its own namespace so both link into one program.
include(${PROJECT_SOURCE_DIR}/script/lua/lua.cmake)
get_property(ours_tree GLOBAL PROPERTY VANTREL_LUA_TREE)
set(stock_tree ${PROJECT_BINARY_DIR}/lua-5.1.5-stock)
vantrel_lua_tree(stock_prepare ${stock_tree})
foreach(core ours stock)
  set(NS ${core}_lua)
  set(TREE ${${core}_tree})
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/lua_gc_unity.in
                 ${CMAKE_CURRENT_BINARY_DIR}/lua_gc_${core}.cpp @ONLY)
  target_sources(${VANTREL_BENCH_TARGET} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/lua_gc_${core}.cpp)
  set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/lua_gc_${core}.cpp PROPERTIES COMPILE_OPTIONS -w)
endforeach()
add_dependencies(${VANTREL_BENCH_TARGET} ${stock_prepare} vantrel_luacore)
target_include_directories(${VANTREL_BENCH_TARGET} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
