# The game object derives from the script host, so the shell sees the Lua core.
target_link_libraries(${VANTREL_TARGET} PUBLIC vantrel_luacore)
# Image decoding (libpng, libjpeg-turbo) and the desktop secret store.
pkg_check_modules(VANTREL_SHELL_IMAGE REQUIRED IMPORTED_TARGET libpng libjpeg)
pkg_check_modules(VANTREL_SHELL_SECRET REQUIRED IMPORTED_TARGET libsecret-1)
target_link_libraries(${VANTREL_TARGET} PUBLIC PkgConfig::VANTREL_SHELL_IMAGE PkgConfig::VANTREL_SHELL_SECRET)
