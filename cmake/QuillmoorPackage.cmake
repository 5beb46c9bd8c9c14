# The Debian package (scripts/package): `cpack -G DEB` in a release build
# configured with CMAKE_INSTALL_PREFIX=/usr makes quillmoor_<version>_<arch>.deb.
# The libraries it links become dependencies by dpkg-shlibdeps; what it loads
# at run time without linking is named here: the Qt plugins it needs, the
# speech model, the playback plugins and a font for the emoji its texts use.

# `cpack` and `ninja install` do not build first: every script that installs
# builds the targets it needs itself, and packaging the sanitizer build in the
# tests must not start a build of its own.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillmoor)
set(CPACK_PACKAGE_VENDOR Quillmoor)
set(CPACK_PACKAGE_CONTACT "Quillmoor <support@quillmoor.io>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "File video clips into your folders by their voice notes")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}
 Quillmoor transcribes the voice notes spoken while filming, proposes a folder,
 a name and tags for each clip, lets you review the proposals and copies each
 clip into its folder. It never overwrites or loses a file.")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${QUILLMOOR_WEBSITE_ORIGIN}")
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "pocketsphinx-en-us, fonts-noto-color-emoji, libqt6sql6-sqlite, libqt6svg6, gstreamer1.0-plugins-good, gstreamer1.0-libav")
# The Secret Service keeps the sign-in across sessions; without one it lasts a session.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring | kwalletmanager, qt6-wayland")
# The libraries opened at their first call (QuillmoorLazyLibraries.cmake) are
# not linked, so dpkg-shlibdeps does not see them: their packages are named.
get_property(_quillmoor_lazy_files GLOBAL PROPERTY QUILLMOOR_LAZY_LIBRARY_FILES)
find_program(QUILLMOOR_DPKG dpkg)
if(_quillmoor_lazy_files AND QUILLMOOR_DPKG)
  set(_quillmoor_lazy_packages)
  foreach(_file IN LISTS _quillmoor_lazy_files)
    get_filename_component(_real "${_file}" REALPATH)
    execute_process(COMMAND ${QUILLMOOR_DPKG} -S "${_real}" OUTPUT_VARIABLE _owner ERROR_QUIET RESULT_VARIABLE _rc)
    if(_rc EQUAL 0 AND _owner MATCHES "^([^:, ]+)")
      list(APPEND _quillmoor_lazy_packages "${CMAKE_MATCH_1}")
    else()
      message(WARNING "No Debian package holds ${_real}: the package will not depend on it")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES _quillmoor_lazy_packages)
  list(SORT _quillmoor_lazy_packages)
  list(JOIN _quillmoor_lazy_packages ", " _quillmoor_lazy_depends)
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", ${_quillmoor_lazy_depends}")
endif()
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_STRIP_FILES ON)
include(CPack)
