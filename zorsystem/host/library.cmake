# The platform layer: SDL2 for the window and events, EGL on Mesa for the GL
# contexts and surfaces, libpng for screenshots.
pkg_check_modules(VANTREL_HOST REQUIRED IMPORTED_TARGET sdl2 egl glesv2 libpng)
target_link_libraries(${VANTREL_TARGET} PUBLIC PkgConfig::VANTREL_HOST)
# Desktop notifications.
pkg_check_modules(VANTREL_HOST_NOTIFY REQUIRED IMPORTED_TARGET libnotify)
target_link_libraries(${VANTREL_TARGET} PUBLIC PkgConfig::VANTREL_HOST_NOTIFY)
