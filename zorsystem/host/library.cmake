# The platform layer: SDL2 for the window and events, EGL on Mesa for the GL
# contexts and surfaces, Xlib for a lost display, libpng for screenshots,
# c-ares for name lookups.
pkg_check_modules(VANTREL_HOST REQUIRED IMPORTED_TARGET sdl2 egl glesv2 libpng x11)
target_link_libraries(${VANTREL_TARGET} PUBLIC PkgConfig::VANTREL_HOST)
# Sound: openal-soft for playback, libsndfile for decoding.
pkg_check_modules(VANTREL_HOST_SOUND REQUIRED IMPORTED_TARGET openal sndfile)
target_link_libraries(${VANTREL_TARGET} PUBLIC PkgConfig::VANTREL_HOST_SOUND)
# Fonts: FreeType rasterises, fontconfig finds system faces.
pkg_check_modules(VANTREL_HOST_FONT REQUIRED IMPORTED_TARGET freetype2 fontconfig)
target_link_libraries(${VANTREL_TARGET} PUBLIC PkgConfig::VANTREL_HOST_FONT)
# Desktop notifications.
pkg_check_modules(VANTREL_HOST_NOTIFY REQUIRED IMPORTED_TARGET libnotify)
target_link_libraries(${VANTREL_TARGET} PUBLIC PkgConfig::VANTREL_HOST_NOTIFY)
# Host-name lookups: c-ares on the run loop.
pkg_check_modules(VANTREL_CARES REQUIRED IMPORTED_TARGET libcares)
target_link_libraries(${VANTREL_TARGET} PUBLIC PkgConfig::VANTREL_CARES)
# Ed25519 signatures of downloaded code: libsodium.
pkg_check_modules(VANTREL_HOST_SODIUM REQUIRED IMPORTED_TARGET libsodium)
target_link_libraries(${VANTREL_TARGET} PUBLIC PkgConfig::VANTREL_HOST_SODIUM ${CMAKE_DL_LIBS})
# Web pages: WebKitGTK in an offscreen GTK window (vh_web.cpp only).
pkg_check_modules(VANTREL_HOST_WEB REQUIRED IMPORTED_TARGET webkit2gtk-4.1 gtk+-3.0 cairo)
target_link_libraries(${VANTREL_TARGET} PUBLIC PkgConfig::VANTREL_HOST_WEB)
