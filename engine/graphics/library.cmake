# The renderer calls OpenGL ES 2.0 directly.
pkg_check_modules(VANTREL_GLES2 REQUIRED IMPORTED_TARGET glesv2)
target_link_libraries(${VANTREL_TARGET} PUBLIC PkgConfig::VANTREL_GLES2)
# The texture readers inflate with zlib's one-shot uncompress.
target_link_libraries(${VANTREL_TARGET} PUBLIC z)
