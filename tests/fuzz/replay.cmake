# The fuzz targets of each label replayed in this (sanitized) build:
# fuzz_replay_<label> holds every tests/fuzz/<label>/<name>_fuzz.cpp, each
# one's LLVMFuzzerTestOneInput renamed to its own entry, and the driver
# tests/fuzz/replay_main.cpp, which feeds each target its seeds and fixed
# variants of them in a child process of its own. CTest runs it as
# <label>.fuzz_replay. The libFuzzer runs themselves are `make fuzz`
# (tools/fuzz.sh, a clang build of its own).
foreach(label ${VANTREL_TEST_LABELS})
  file(GLOB fz CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/${label}/*_fuzz.cpp)
  if(NOT fz)
    continue()
  endif()
  set(exe fuzz_replay_${label})
  set(gen ${CMAKE_CURRENT_BINARY_DIR}/fuzz_replay/${label})
  set(decls "")
  set(rows "")
  add_executable(${exe} ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/replay_main.cpp)
  target_include_directories(${exe} PRIVATE ${PROJECT_SOURCE_DIR} ${gen})
  set_property(SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/replay_main.cpp APPEND PROPERTY COMPILE_DEFINITIONS
    "VANTREL_FUZZ_SEEDS=\"${CMAKE_CURRENT_SOURCE_DIR}/fuzz/seeds\"")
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
  file(CONFIGURE OUTPUT ${gen}/fuzz_replay_targets.h CONTENT
"// Made by tests/fuzz/replay.cmake: the fuzz targets of ${label}.
#pragma once
#include <cstddef>
#include <cstdint>
struct vantrel_fuzz_target {
    const char* name;
    int (*one)(const uint8_t* data, size_t size);
};
${decls}
static const vantrel_fuzz_target vantrel_fuzz_targets[] = {
${rows}};
static const size_t vantrel_fuzz_target_count = sizeof vantrel_fuzz_targets / sizeof vantrel_fuzz_targets[0];
")
  add_test(NAME ${label}.fuzz_replay COMMAND env ${VANTREL_TEST_ENV} $<TARGET_FILE:${exe}>)
  set_tests_properties(${label}.fuzz_replay PROPERTIES LABELS ${label} TIMEOUT 900
    FAIL_REGULAR_EXPRESSION "FAIL ")
endforeach()
