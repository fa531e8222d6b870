# The fuzz targets of each label replayed in this (sanitized) build:
# fuzz_replay_<label> holds every tests/fuzz/<label>/<name>_fuzz.cpp, each
# one's LLVMFuzzerTestOneInput renamed to its own entry, and the driver
# tests/fuzz/replay_main.cpp, which feeds each target its seeds and fixed
# variants of them in a child process of its own. CTest runs it as
# <label>.fuzz_replay. The libFuzzer runs themselves are `make fuzz`
# (tools/fuzz.sh, a clang build of its own).
# The driver is compiled once; each program adds its generated table.
add_library(vantrel_fuzz_replay_main OBJECT ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/replay_main.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/replay_seeds.cpp)
set_property(SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/replay_seeds.cpp APPEND PROPERTY COMPILE_DEFINITIONS
  "VANTREL_FUZZ_SEEDS=\"${CMAKE_CURRENT_SOURCE_DIR}/fuzz/seeds\"")
foreach(label ${VANTREL_TEST_LABELS})
  file(GLOB fz CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/${label}/*_fuzz.cpp)
  if(NOT fz)
    continue()
  endif()
  set(exe fuzz_replay_${label})
  set(gen ${CMAKE_CURRENT_BINARY_DIR}/fuzz_replay/${label})
  set(decls "")
  set(rows "")
  add_executable(${exe} ${gen}/fuzz_replay_targets.cpp)
  target_include_directories(${exe} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${exe} PRIVATE vantrel_fuzz_replay_main)
  set(VANTREL_FUZZ_TARGET ${exe})
  foreach(src ${fz})
    get_filename_component(stem ${src} NAME_WE)
    get_filename_component(dir ${src} DIRECTORY)
    set(name fuzz_${label}_${stem})
    set(entry vantrel_replay_${label}_${stem})
    target_sources(${exe} PRIVATE ${src})
    set_source_files_properties(${src} PROPERTIES COMPILE_DEFINITIONS "LLVMFuzzerTestOneInput=${entry}")
    string(APPEND decls "extern \"C\" int ${entry}(const uint8_t* data, size_t size);\n")
    string(APPEND rows "    {\"${name}\", ${entry}},\n")
    if(EXISTS ${dir}/${stem}.cmake)
      include(${dir}/${stem}.cmake)
    else()
      target_link_libraries(${exe} PRIVATE vantrel_core)
    endif()
  endforeach()
  file(CONFIGURE OUTPUT ${gen}/fuzz_replay_targets.cpp CONTENT
"// Made by tests/fuzz/replay.cmake: the fuzz targets of ${label}.
#include \"tests/fuzz/replay_targets.h\"
${decls}
const vantrel_fuzz_target vantrel_fuzz_targets[] = {
${rows}};
const size_t vantrel_fuzz_target_count = sizeof vantrel_fuzz_targets / sizeof vantrel_fuzz_targets[0];
")
  add_test(NAME ${label}.fuzz_replay COMMAND env ${VANTREL_TEST_ENV} $<TARGET_FILE:${exe}>)
  set_tests_properties(${label}.fuzz_replay PROPERTIES LABELS ${label} TIMEOUT 900
    FAIL_REGULAR_EXPRESSION "FAIL ")
endforeach()
