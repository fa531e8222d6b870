# pkg_check_modules(<prefix> [REQUIRED] [QUIET] [IMPORTED_TARGET] <module>...)
# with two pkg-config runs a call (--cflags, --libs) where FindPkgConfig's
# own makes about twenty (versions, variables, a library search per -l),
# which on a loaded machine was most of a fresh configure. The answer is
# kept in the cache, so a later configure runs nothing. It sets
# <prefix>_FOUND, _INCLUDE_DIRS, _CFLAGS_OTHER, _LIBRARIES (the -l names),
# _LIBRARY_DIRS, _LDFLAGS_OTHER and _LINK_LIBRARIES (the libraries and link
# flags in pkg-config's order), and with IMPORTED_TARGET the target
# PkgConfig::<prefix>. A call with anything else (module versions, GLOBAL,
# search paths) goes to FindPkgConfig's own.
find_package(PkgConfig REQUIRED)

macro(pkg_check_modules prefix)
  vantrel_pkg_simple(_vantrel_pkg_simple ${ARGN})
  if(_vantrel_pkg_simple)
    vantrel_pkg_check(${prefix} ${ARGN})
  else()
    _pkg_check_modules(${prefix} ${ARGN})
  endif()
endmacro()

# <var>: whether the arguments are the plain ones handled here.
function(vantrel_pkg_simple var)
  set(ok TRUE)
  foreach(a ${ARGN})
    if(a MATCHES "[<>=]" OR a MATCHES "^(GLOBAL|NO_CMAKE_PATH|NO_CMAKE_ENVIRONMENT_PATH)$")
      set(ok FALSE)
    endif()
  endforeach()
  set(${var} ${ok} PARENT_SCOPE)
endfunction()

function(vantrel_pkg_check prefix)
  set(required FALSE)
  set(quiet FALSE)
  set(imported FALSE)
  set(modules "")
  foreach(a ${ARGN})
    if(a STREQUAL "REQUIRED")
      set(required TRUE)
    elseif(a STREQUAL "QUIET")
      set(quiet TRUE)
    elseif(a STREQUAL "IMPORTED_TARGET")
      set(imported TRUE)
    else()
      list(APPEND modules ${a})
    endif()
  endforeach()

  if(NOT "${_VANTREL_PKG_${prefix}_MODULES}" STREQUAL "${modules}" OR NOT ${prefix}_FOUND)
    execute_process(COMMAND ${PKG_CONFIG_EXECUTABLE} --print-errors --cflags ${modules}
                    OUTPUT_VARIABLE cflags ERROR_VARIABLE errors RESULT_VARIABLE rc1
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(rc1 EQUAL 0)
      execute_process(COMMAND ${PKG_CONFIG_EXECUTABLE} --print-errors --libs ${modules}
                      OUTPUT_VARIABLE libs ERROR_VARIABLE errors RESULT_VARIABLE rc2
                      OUTPUT_STRIP_TRAILING_WHITESPACE)
    endif()
    if(NOT rc1 EQUAL 0 OR NOT rc2 EQUAL 0)
      set(${prefix}_FOUND FALSE CACHE INTERNAL "")
      set(_VANTREL_PKG_${prefix}_MODULES "" CACHE INTERNAL "")
      if(required)
        message(FATAL_ERROR "pkg-config: ${modules} not found:\n${errors}")
      elseif(NOT quiet)
        message(STATUS "Checking for ${modules}: not found")
      endif()
      return()
    endif()
    separate_arguments(cflags UNIX_COMMAND "${cflags}")
    separate_arguments(libs UNIX_COMMAND "${libs}")
    set(include_dirs "")
    set(cflags_other "")
    foreach(f ${cflags})
      if(f MATCHES "^-I(.+)")
        list(APPEND include_dirs ${CMAKE_MATCH_1})
      else()
        list(APPEND cflags_other ${f})
      endif()
    endforeach()
    set(names "")
    set(library_dirs "")
    set(ldflags_other "")
    set(link_libraries "")
    foreach(f ${libs})
      if(f MATCHES "^-l(.+)")
        list(APPEND names ${CMAKE_MATCH_1})
        list(APPEND link_libraries ${CMAKE_MATCH_1})
      elseif(f MATCHES "^-L(.+)")
        list(APPEND library_dirs ${CMAKE_MATCH_1})
      else()
        list(APPEND ldflags_other ${f})
        list(APPEND link_libraries ${f})
      endif()
    endforeach()
    list(REMOVE_DUPLICATES include_dirs)
    list(REMOVE_DUPLICATES cflags_other)
    set(${prefix}_INCLUDE_DIRS "${include_dirs}" CACHE INTERNAL "")
    set(${prefix}_CFLAGS_OTHER "${cflags_other}" CACHE INTERNAL "")
    set(${prefix}_LIBRARIES "${names}" CACHE INTERNAL "")
    set(${prefix}_LIBRARY_DIRS "${library_dirs}" CACHE INTERNAL "")
    set(${prefix}_LDFLAGS_OTHER "${ldflags_other}" CACHE INTERNAL "")
    set(${prefix}_LINK_LIBRARIES "${link_libraries}" CACHE INTERNAL "")
    set(${prefix}_FOUND TRUE CACHE INTERNAL "")
    set(_VANTREL_PKG_${prefix}_MODULES "${modules}" CACHE INTERNAL "")
    if(NOT quiet)
      message(STATUS "Found ${modules}")
    endif()
  endif()

  if(imported AND NOT TARGET PkgConfig::${prefix})
    add_library(PkgConfig::${prefix} INTERFACE IMPORTED)
    set_target_properties(PkgConfig::${prefix} PROPERTIES
      INTERFACE_INCLUDE_DIRECTORIES "${${prefix}_INCLUDE_DIRS}"
      INTERFACE_COMPILE_OPTIONS "${${prefix}_CFLAGS_OTHER}"
      INTERFACE_LINK_DIRECTORIES "${${prefix}_LIBRARY_DIRS}"
      INTERFACE_LINK_LIBRARIES "${${prefix}_LINK_LIBRARIES}")
  endif()
endfunction()
