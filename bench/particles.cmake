# The particle benchmark makes its texture on the test kit's EGL harness and
# runs LOVE on bench/particles/love as the peer.
pkg_check_modules(VANTREL_BENCH_EGL REQUIRED IMPORTED_TARGET egl glesv2)
target_sources(${VANTREL_BENCH_TARGET} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/gl_harness.cpp)
target_include_directories(${VANTREL_BENCH_TARGET} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
target_link_libraries(${VANTREL_BENCH_TARGET} PRIVATE PkgConfig::VANTREL_BENCH_EGL)
target_compile_definitions(${VANTREL_BENCH_TARGET} PRIVATE
                           PARTICLE_LOVE_DIR="${PROJECT_SOURCE_DIR}/bench/particles/love")
