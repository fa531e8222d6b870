# One static library per subsystem folder, made from every source below it.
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
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/${dir})
  target_compile_options(${name} PRIVATE ${VANTREL_WARNINGS})
  target_compile_definitions(${name} PUBLIC VANTREL_VERSION="${VANTREL_VERSION_STRING}")
  target_link_libraries(${name} PUBLIC Threads::Threads)
  set(VANTREL_TARGET ${name})
  include(${PROJECT_SOURCE_DIR}/${dir}/library.cmake OPTIONAL)
  set(VANTREL_LIBRARIES ${VANTREL_LIBRARIES} ${name} PARENT_SCOPE)
endfunction()

# vantrel_all links every subsystem library as one group, so the order of
# calls between subsystems does not matter to the linker.
function(vantrel_finish_libraries)
  add_library(vantrel_all INTERFACE)
  foreach(lib ${VANTREL_LIBRARIES})
    target_include_directories(vantrel_all INTERFACE $<TARGET_PROPERTY:${lib},INTERFACE_INCLUDE_DIRECTORIES>)
  endforeach()
  string(REPLACE ";" "," group "${VANTREL_LIBRARIES}")
  if(VANTREL_LIBRARIES)
    target_link_libraries(vantrel_all INTERFACE "$<LINK_GROUP:RESCAN,${group}>")
  endif()
  set(VANTREL_LIBRARIES ${VANTREL_LIBRARIES} PARENT_SCOPE)
endfunction()
