# The platform layer: SDL2 for the window and events, EGL on Mesa for the GL
# contexts and surfaces (a window's on an XCB connection of their own), Xlib
# for a lost display, Xlib's MIT-SHM extension
# (libXext) for frames presented through shared memory, libpng for
# screenshots, c-ares for name lookups.
pkg_check_modules(VANTREL_HOST REQUIRED IMPORTED_TARGET sdl2 egl glesv2 libpng x11 xcb xext)
target_link_libraries(${VANTREL_TARGET} PUBLIC PkgConfig::VANTREL_HOST)
# Sound: openal-soft for playback, libsndfile for decoding.
pkg_check_modules(VANTREL_HOST_SOUND REQUIRED IMPORTED_TARGET openal sndfile)
target_link_libraries(${VANTREL_TARGET} PUBLIC PkgConfig::VANTREL_HOST_SOUND)
# Fonts: FreeType rasterises, fontconfig finds system faces.
pkg_check_modules(VANTREL_HOST_FONT REQUIRED IMPORTED_TARGET freetype2 fontconfig)
target_link_libraries(${VANTREL_TARGET} PUBLIC PkgConfig::VANTREL_HOST_FONT)
# Image decoding: libjpeg-turbo (PNG is libpng's, above).
pkg_check_modules(VANTREL_HOST_JPEG REQUIRED IMPORTED_TARGET libjpeg)
target_link_libraries(${VANTREL_TARGET} PUBLIC PkgConfig::VANTREL_HOST_JPEG)
# The desktop's secret store: libsecret.
pkg_check_modules(VANTREL_HOST_SECRET REQUIRED IMPORTED_TARGET libsecret-1)
target_link_libraries(${VANTREL_TARGET} PUBLIC PkgConfig::VANTREL_HOST_SECRET)
# Desktop notifications: libnotify's headers only; vh_notify.cpp loads the
# library with dlopen at the first notification (GLib is linked anyway).
pkg_check_modules(VANTREL_HOST_NOTIFY REQUIRED libnotify)
pkg_check_modules(VANTREL_HOST_GLIB REQUIRED IMPORTED_TARGET glib-2.0 gobject-2.0)
target_include_directories(${VANTREL_TARGET} PRIVATE ${VANTREL_HOST_NOTIFY_INCLUDE_DIRS})
target_link_libraries(${VANTREL_TARGET} PUBLIC PkgConfig::VANTREL_HOST_GLIB)
# Host-name lookups: c-ares on the run loop.
pkg_check_modules(VANTREL_CARES REQUIRED IMPORTED_TARGET libcares)
target_link_libraries(${VANTREL_TARGET} PUBLIC PkgConfig::VANTREL_CARES)
# Ed25519 signatures of downloaded code: libsodium.
pkg_check_modules(VANTREL_HOST_SODIUM REQUIRED IMPORTED_TARGET libsodium)
target_link_libraries(${VANTREL_TARGET} PUBLIC PkgConfig::VANTREL_HOST_SODIUM ${CMAKE_DL_LIBS})
# Web pages: WebKitGTK in an offscreen GTK window, in a shared module of its
# own (webkit/) beside the program, which vh_web.cpp loads with dlopen when
# a run first shows a page. Nothing of WebKit or GTK is linked into the
# program: a run without pages maps none of their ~100 libraries.
get_target_property(vantrel_host_sources ${VANTREL_TARGET} SOURCES)
list(FILTER vantrel_host_sources EXCLUDE REGEX "/webkit/")
set_property(TARGET ${VANTREL_TARGET} PROPERTY SOURCES ${vantrel_host_sources})
pkg_check_modules(VANTREL_HOST_WEB REQUIRED IMPORTED_TARGET webkit2gtk-4.1 gtk+-3.0 cairo egl)
add_library(vantrel_web MODULE ${CMAKE_CURRENT_LIST_DIR}/webkit/vh_web_webkit.cpp)
target_include_directories(vantrel_web PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_options(vantrel_web PRIVATE ${VANTREL_WARNINGS})
target_link_libraries(vantrel_web PRIVATE PkgConfig::VANTREL_HOST_WEB)
# Beside the vantrel executable; test and benchmark programs one folder
# below find it there too.
set_target_properties(vantrel_web PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}
  CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
target_compile_definitions(${VANTREL_TARGET} PRIVATE VH_WEB_MODULE_FILE="$<TARGET_FILE_NAME:vantrel_web>")
# Whatever links the host layer has the module built too.
add_dependencies(${VANTREL_TARGET} vantrel_web)
