# The headless run over a kept data folder that the shared-data tests start
# as separate processes (two at once, or inside a small full file system).
if(NOT TARGET vantrel_data_run)
  add_executable(vantrel_data_run ${PROJECT_SOURCE_DIR}/tests/shell/data_run/data_run.cpp)
  target_compile_options(vantrel_data_run PRIVATE ${VANTREL_WARNINGS})
  target_link_libraries(vantrel_data_run PRIVATE vantrel_all)
endif()
add_dependencies(${VANTREL_TEST_TARGET} vantrel_data_run)
target_compile_definitions(${VANTREL_TEST_TARGET} PRIVATE VANTREL_DATA_RUN="$<TARGET_FILE:vantrel_data_run>")
