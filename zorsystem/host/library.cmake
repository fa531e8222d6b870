# The platform layer: SDL2 for the window and events, EGL on Mesa for the GL
# contexts and surfaces, libpng for screenshots, c-ares for name lookups.
pkg_check_modules(VANTREL_HOST REQUIRED IMPORTED_TARGET sdl2 egl glesv2 libpng)
target_link_libraries(${VANTREL_TARGET} PUBLIC PkgConfig::VANTREL_HOST)
pkg_check_modules(VANTREL_CARES REQUIRED IMPORTED_TARGET libcares)
target_link_libraries(${VANTREL_TARGET} PUBLIC PkgConfig::VANTREL_CARES)
