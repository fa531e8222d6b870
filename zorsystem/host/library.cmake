# The platform layer: SDL2 for the window and events, EGL on Mesa for the GL
# contexts and surfaces, libpng for screenshots, c-ares for name lookups.
pkg_check_modules(VANTREL_HOST REQUIRED IMPORTED_TARGET sdl2 egl glesv2 libpng)
target_link_libraries(${VANTREL_TARGET} PUBLIC PkgConfig::VANTREL_HOST)
# Sound: openal-soft for playback, libsndfile for decoding.
pkg_check_modules(VANTREL_HOST_SOUND REQUIRED IMPORTED_TARGET openal sndfile)
target_link_libraries(${VANTREL_TARGET} PUBLIC PkgConfig::VANTREL_HOST_SOUND)
pkg_check_modules(VANTREL_CARES REQUIRED IMPORTED_TARGET libcares)
target_link_libraries(${VANTREL_TARGET} PUBLIC PkgConfig::VANTREL_CARES)
