# One static library per layer folder, made from every source below it. The
# layers, their folders and the libraries directly below each come from
# tools/layers.txt; each library links PUBLIC to those and to nothing above,
# so a call that goes up a layer fails to link (there is no rescan group).
# Optional per-folder settings: <folder>/library.cmake is included after the
# library exists and may add sources, include folders or outside libraries to
# the target named by VANTREL_TARGET.
set(VANTREL_LIBRARIES "")

function(vantrel_library name dir)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${PROJECT_SOURCE_DIR}/${dir}/*.cpp ${PROJECT_SOURCE_DIR}/${dir}/*.c)
  list(FILTER srcs EXCLUDE REGEX "/(fuzz|disabled)/")
  if(NOT srcs AND NOT EXISTS ${PROJECT_SOURCE_DIR}/${dir}/library.cmake)
    return()
  endif()
  add_library(${name} STATIC ${srcs})
  # Headers are named from the repository root ("engine/core/zor_data.h").
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} PRIVATE ${PROJECT_SOURCE_DIR}/${dir})
  target_compile_options(${name} PRIVATE ${VANTREL_WARNINGS})
  target_compile_definitions(${name} PUBLIC VANTREL_VERSION="${VANTREL_VERSION_STRING}")
  target_link_libraries(${name} PUBLIC Threads::Threads)
  foreach(below ${ARGN})
    if(TARGET ${below})
      target_link_libraries(${name} PUBLIC ${below})
    endif()
  endforeach()
  set(VANTREL_TARGET ${name})
  include(${PROJECT_SOURCE_DIR}/${dir}/library.cmake OPTIONAL)
  set(VANTREL_LIBRARIES ${VANTREL_LIBRARIES} ${name} PARENT_SCOPE)
endfunction()

# Makes every library of tools/layers.txt, bottom up.
macro(vantrel_layers)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tools/layers.txt)
  file(STRINGS ${PROJECT_SOURCE_DIR}/tools/layers.txt layer_lines)
  foreach(line ${layer_lines})
    string(REGEX REPLACE "#.*" "" line "${line}")
    string(STRIP "${line}" line)
    if(line)
      string(REGEX REPLACE "[ \t]+" ";" words "${line}")
      vantrel_library(${words})
    endif()
  endforeach()
endmacro()

# vantrel_all: every library, for the program, the tests and the benchmarks.
# CMake orders them on the link line from their declared dependencies.
function(vantrel_finish_libraries)
  add_library(vantrel_all INTERFACE)
  target_link_libraries(vantrel_all INTERFACE ${VANTREL_LIBRARIES})
  set(VANTREL_LIBRARIES ${VANTREL_LIBRARIES} PARENT_SCOPE)
endfunction()
