# The web page benchmark runs the bundled game in-process on the headless platform.
target_compile_definitions(${VANTREL_BENCH_TARGET} PRIVATE VANTREL_GAME_DIR="${PROJECT_SOURCE_DIR}/resource")
