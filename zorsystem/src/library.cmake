# The game object derives from the script host, so the shell sees the Lua core.
target_link_libraries(${VANTREL_TARGET} PUBLIC vantrel_luacore)
