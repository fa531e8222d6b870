# The blur benchmark renders headless through the test kit's EGL harness.
pkg_check_modules(VANTREL_BENCH_EGL REQUIRED IMPORTED_TARGET egl glesv2)
target_sources(${VANTREL_BENCH_TARGET} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/gl_harness.cpp)
target_include_directories(${VANTREL_BENCH_TARGET} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
target_link_libraries(${VANTREL_BENCH_TARGET} PRIVATE PkgConfig::VANTREL_BENCH_EGL)
