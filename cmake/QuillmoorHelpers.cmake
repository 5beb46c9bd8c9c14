# quillmoor_add_library(<subsystem-folder> [LIBS ...])
# One static library per subsystem; every .cpp under src/<folder> belongs to it,
# so adding a file never needs an edit here. The files the media module alone
# is built from (QUILLMOOR_MEDIA_MODULE_SOURCES) are left out.
function(quillmoor_add_library folder)
  cmake_parse_arguments(ARG "" "TARGET" "LIBS" ${ARGN})
  string(REPLACE "/" "_" target "qm_${folder}")
  if(ARG_TARGET)
    set(target ${ARG_TARGET})
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(QUILLMOOR_MEDIA_MODULE_SOURCES)
    list(REMOVE_ITEM sources ${QUILLMOOR_MEDIA_MODULE_SOURCES})
  endif()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${target} PUBLIC ${ARG_LIBS})
endfunction()

# quillmoor_system_library(<target> [INCLUDE_DIRS ...] LIBS <libraries>)
# An INTERFACE target for code that calls a C library: its include folders
# (those that exist: some .pc files name folders that do not) and the
# libraries, linked as usual.
function(quillmoor_system_library target)
  cmake_parse_arguments(ARG "" "" "INCLUDE_DIRS;LIBS" ${ARGN})
  if(TARGET ${target})
    return()
  endif()
  add_library(${target} INTERFACE)
  set(include_dirs)
  foreach(dir IN LISTS ARG_INCLUDE_DIRS)
    if(EXISTS "${dir}")
      list(APPEND include_dirs "${dir}")
    endif()
  endforeach()
  target_include_directories(${target} SYSTEM INTERFACE ${include_dirs})
  target_link_libraries(${target} INTERFACE ${ARG_LIBS})
endfunction()

# quillmoor_add_test(<name> LABEL <subsystem> [<label> ...] SOURCES ... [LIBS ...])
# One QtTest executable per unit, registered with CTest and labelled with its
# subsystem's folder name.
function(quillmoor_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "LABEL;SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test quillmoor_testsupport ${ARG_LIBS})
  # View, queue and shell tests fail on a file-system call of the project's
  # code on the GUI thread (tests/support/fscheck).
  if(CMAKE_CURRENT_SOURCE_DIR MATCHES "/tests/(ui|queue|shell)(/|$)")
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/fscheck/ProjectCodeFollows.cpp)
    target_link_libraries(${name} PRIVATE quillmoor_fscheck)
  endif()
  add_test(NAME ${name} COMMAND ${name})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  # Update checks of every test process, and of the programs it starts, ask a
  # port on this machine where nothing listens: no test reaches a real feed.
  set_tests_properties(${name} PROPERTIES
    LABELS "${ARG_LABEL}"
    TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "QUILLMOOR_TESTING=1;QUILLMOOR_UPDATE_FEED_URL=http://127.0.0.1:9/feed.xml;QUILLMOOR_RESOURCES_DIR=${PROJECT_SOURCE_DIR}/resources;QUILLMOOR_GENERATED_RESOURCES_DIR=${QUILLMOOR_GENERATED_RESOURCES_DIR};QUILLMOOR_SOURCE_DIR=${PROJECT_SOURCE_DIR};QUILLMOOR_BUILD_DIR=${PROJECT_BINARY_DIR}")
endfunction()
