# Libraries opened at their first call rather than at start.
#
# quillmoor_lazy_libraries(<target> [INCLUDE_DIRS ...] LAZY <library files> [DIRECT <libraries>])
# makes the INTERFACE target <target> for code that calls a C library: its
# include folders, the DIRECT libraries linked as usual and, for each LAZY
# library (a .so file), a stub per exported function in place of linking it.
# A stub jumps to the real function; the first call of any stub opens its
# library (cmake/lazy/LazyLibrary.cpp), so the library, and everything it
# pulls in, stays out of the program's start. The program's dynamic section
# never names a LAZY library. The functions are read from the library at
# configure time; code that uses one of its data symbols does not link.
#
# With QUILLMOOR_LAZY_LIBRARIES off (the default where the stubs are not
# written: any processor but x86-64) the LAZY libraries are linked directly.

if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(_quillmoor_lazy_default ON)
else()
  set(_quillmoor_lazy_default OFF)
endif()
option(QUILLMOOR_LAZY_LIBRARIES "Open the media, speech and update libraries at first use, not at start" ${_quillmoor_lazy_default})

set(_quillmoor_lazy_dir ${CMAKE_CURRENT_LIST_DIR}/lazy)

# The shared part: opening a library and resolving its functions.
function(_quillmoor_lazy_loader)
  if(NOT TARGET quillmoor_lazy_loader)
    add_library(quillmoor_lazy_loader STATIC ${_quillmoor_lazy_dir}/LazyLibrary.cpp ${_quillmoor_lazy_dir}/LazyLibrary.h)
    target_include_directories(quillmoor_lazy_loader PUBLIC ${_quillmoor_lazy_dir})
    target_link_libraries(quillmoor_lazy_loader PUBLIC ${CMAKE_DL_LIBS})
  endif()
endfunction()

function(quillmoor_lazy_libraries target)
  cmake_parse_arguments(ARG "" "" "INCLUDE_DIRS;LAZY;DIRECT" ${ARGN})
  if(TARGET ${target})
    return()
  endif()
  add_library(${target} INTERFACE)
  # Some .pc files name include folders that do not exist; only the existing ones are kept.
  set(include_dirs)
  foreach(dir IN LISTS ARG_INCLUDE_DIRS)
    if(EXISTS "${dir}")
      list(APPEND include_dirs "${dir}")
    endif()
  endforeach()
  target_include_directories(${target} SYSTEM INTERFACE ${include_dirs})
  target_link_libraries(${target} INTERFACE ${ARG_DIRECT})
  if(NOT QUILLMOOR_LAZY_LIBRARIES)
    target_link_libraries(${target} INTERFACE ${ARG_LAZY})
    return()
  endif()
  _quillmoor_lazy_loader()
  # The package depends on them by name (QuillmoorPackage.cmake): its
  # dependencies are otherwise read from the libraries the programs link.
  foreach(library IN LISTS ARG_LAZY)
    if(NOT library MATCHES "\\$<")
      set_property(GLOBAL APPEND PROPERTY QUILLMOOR_LAZY_LIBRARY_FILES "${library}")
    endif()
  endforeach()
  # The stubs are written when the libraries are there (a library of this
  # project may be built first) and again whenever one changes.
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_stubs)
  set(sources)
  set(index 0)
  foreach(library IN LISTS ARG_LAZY)
    list(APPEND sources ${dir}/stubs${index}.cpp)
    math(EXPR index "${index} + 1")
  endforeach()
  string(REPLACE ";" "|" libraries "${ARG_LAZY}")
  add_custom_command(OUTPUT ${sources}
    COMMAND ${CMAKE_COMMAND} -DCMAKE_NM=${CMAKE_NM} -DCMAKE_OBJDUMP=${CMAKE_OBJDUMP}
            "-DLIBRARIES=${libraries}" -DOUTPUT_DIR=${dir} -P ${_quillmoor_lazy_dir}/MakeLazyStubs.cmake
    DEPENDS ${ARG_LAZY} ${_quillmoor_lazy_dir}/MakeLazyStubs.cmake
    COMMENT "Writing the stubs of ${target}"
    VERBATIM)
  add_library(${target}_stubs STATIC ${sources})
  target_link_libraries(${target}_stubs PUBLIC quillmoor_lazy_loader)
  target_link_libraries(${target} INTERFACE ${target}_stubs)
endfunction()
