# The Debian package (scripts/package): `cpack -G DEB` in a release build
# configured with CMAKE_INSTALL_PREFIX=/usr makes quillmoor_<version>_<arch>.deb.
# The libraries its programs and the media module (lib/quillmoor) link become
# dependencies, with versions, by dpkg-shlibdeps; what it loads at run time
# without linking is named here: the Qt plugins it needs, the speech model,
# the playback plugins and a font for the emoji its texts use.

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
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_STRIP_FILES ON)
include(CPack)
