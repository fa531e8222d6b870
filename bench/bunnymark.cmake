# The bunnymark driver runs the vantrel program on bench/bunnymark and LOVE
# on bench/bunnymark/love, and draws the bare GL peer through the test kit's
# EGL harness.
pkg_check_modules(VANTREL_BENCH_EGL REQUIRED IMPORTED_TARGET egl glesv2)
target_sources(${VANTREL_BENCH_TARGET} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/gl_harness.cpp)
target_include_directories(${VANTREL_BENCH_TARGET} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
target_link_libraries(${VANTREL_BENCH_TARGET} PRIVATE PkgConfig::VANTREL_BENCH_EGL)
add_dependencies(${VANTREL_BENCH_TARGET} vantrel)
target_compile_definitions(${VANTREL_BENCH_TARGET} PRIVATE VANTREL_EXE="$<TARGET_FILE:vantrel>"
                           BUNNY_DIR="${PROJECT_SOURCE_DIR}/bench/bunnymark")
