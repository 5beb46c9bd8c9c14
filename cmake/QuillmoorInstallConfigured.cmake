# Install-time part of quillmoor_install_configured() (QuillmoorDesktop.cmake):
# configures _template into _destination below the prefix being installed
# into, with the paths of that prefix's programs, quoted for a desktop
# entry's Exec key (@QUILLMOOR_DESKTOP_EXEC@, @QUILLMOOR_DESKTOP_QUICKACTION@)
# and for a shell script (@QUILLMOOR_SH_QUICKACTION@).

function(_quillmoor_desktop_exec_argument path out)
  set(value "${path}")
  if(NOT value MATCHES "^[A-Za-z0-9/._+-]+$")
    # A quoted argument: \ " ` $ take a backslash inside the quotes ...
    string(REPLACE "\\" "\\\\" value "${value}")
    string(REPLACE "\"" "\\\"" value "${value}")
    string(REPLACE "`" "\\`" value "${value}")
    string(REPLACE "$" "\\$" value "${value}")
    set(value "\"${value}\"")
    # ... and the key's string value escapes each backslash once more.
    string(REPLACE "\\" "\\\\" value "${value}")
  endif()
  string(REPLACE "%" "%%" value "${value}")
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

if(CMAKE_INSTALL_PREFIX MATCHES "[\n\r\t]")
  message(FATAL_ERROR "The install prefix holds a control character: ${CMAKE_INSTALL_PREFIX}")
endif()
set(_bin "${CMAKE_INSTALL_PREFIX}/bin")
if(CMAKE_INSTALL_PREFIX STREQUAL "/")
  set(_bin "/bin")
endif()
_quillmoor_desktop_exec_argument("${_bin}/quillmoor" QUILLMOOR_DESKTOP_EXEC)
_quillmoor_desktop_exec_argument("${_bin}/quillmoor-quickaction" QUILLMOOR_DESKTOP_QUICKACTION)
string(REPLACE "'" "'\\''" QUILLMOOR_SH_QUICKACTION "${_bin}/quillmoor-quickaction")

set(_target "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${_destination}")
message(STATUS "Installing: ${_target}")
if(_executable)
  set(_permissions OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
else()
  set(_permissions OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()
configure_file("${_template}" "${_target}" @ONLY FILE_PERMISSIONS ${_permissions})
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${_target}")
