# Lua 5.1.5 from Debian's lua5.1 source package, prepared at build time by
# tools/fetch-lua.sh (never the system's Lua headers or library).
#
#   vantrel_lua_tree(<var> <dir> [patch...])  prepares a source tree in <dir>
#       (Debian's vararg fix, then the patches) and sets <var> to the custom
#       target that prepares it.
#   vantrel_lua_core_sources(<var> <dir>)     the library's .c files of a tree.
#
# Lua is compiled as C++ so that a Lua error unwinds through C++ frames and
# runs the destructors of the engine's reference-holding types.
set(VANTREL_LUA_CORE_FILES
  lapi lcode ldebug ldo ldump lfunc lgc llex lmem lobject lopcodes lparser
  lstate lstring ltable ltm lundump lvm lzio
  lauxlib lbaselib ldblib liolib lmathlib loslib ltablib lstrlib loadlib linit)
set(VANTREL_LUA_HEADERS
  lapi lauxlib lcode ldebug ldo lfunc lgc llex llimits lmem lobject lopcodes
  lparser lstate lstring ltable ltm lua luaconf lualib lundump lvm lzio)

function(vantrel_lua_core_sources var dir)
  set(out "")
  foreach(f ${VANTREL_LUA_CORE_FILES})
    list(APPEND out ${dir}/src/${f}.c)
  endforeach()
  set(${var} ${out} PARENT_SCOPE)
endfunction()

function(vantrel_lua_tree var dir)
  string(MAKE_C_IDENTIFIER "${dir}" id)
  set(outs ${dir}/.prepared ${dir}/src/lua.c ${dir}/src/luac.c ${dir}/src/print.c)
  foreach(f ${VANTREL_LUA_CORE_FILES})
    list(APPEND outs ${dir}/src/${f}.c)
  endforeach()
  foreach(f ${VANTREL_LUA_HEADERS})
    list(APPEND outs ${dir}/src/${f}.h)
  endforeach()
  add_custom_command(
    OUTPUT ${outs}
    COMMAND ${PROJECT_SOURCE_DIR}/tools/fetch-lua.sh ${dir} ${ARGN}
    DEPENDS ${PROJECT_SOURCE_DIR}/tools/fetch-lua.sh ${ARGN}
    COMMENT "Preparing Lua 5.1.5 in ${dir}"
    VERBATIM)
  add_custom_target(prepare_${id} DEPENDS ${dir}/.prepared)
  set(${var} prepare_${id} PARENT_SCOPE)
endfunction()
