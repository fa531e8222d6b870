# The game workloads run the vantrel program on a copy of bench/games and
# LOVE on its love folder; the particle description uses the test kit's
# kvo writer.
target_include_directories(${VANTREL_BENCH_TARGET} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
add_dependencies(${VANTREL_BENCH_TARGET} vantrel)
target_compile_definitions(${VANTREL_BENCH_TARGET} PRIVATE VANTREL_EXE="$<TARGET_FILE:vantrel>"
                           GAMES_DIR="${PROJECT_SOURCE_DIR}/bench/games")
