# The application as the desktop sees it, installed with it: the desktop
# entry, the icon in the hicolor theme (the scalable original and PNGs the
# build renders from it, tools/make_app_icons), the AppStream metadata and the
# file managers' quick action. Included by src/app before its last install
# rule, so that the install layout lists these files too.

set(QUILLMOOR_APP_ID io.quillmoor.Quillmoor)

# quillmoor_install_configured(<template> <destination below the prefix> [EXECUTABLE])
# The template is configured when it is installed, with the paths of the
# prefix it is installed into (cmake/QuillmoorInstallConfigured.cmake): a
# package and a user's own prefix each name their own programs.
function(quillmoor_install_configured template destination)
  cmake_parse_arguments(ARG "EXECUTABLE" "" "" ${ARGN})
  set(executable OFF)
  if(ARG_EXECUTABLE)
    set(executable ON)
  endif()
  install(CODE "set(_template [==[${template}]==])
set(_destination [==[${destination}]==])
set(_executable ${executable})
include([==[${PROJECT_SOURCE_DIR}/cmake/QuillmoorInstallConfigured.cmake]==])")
endfunction()

set(_desktop_sources ${PROJECT_SOURCE_DIR}/resources/desktop)

quillmoor_install_configured(${_desktop_sources}/${QUILLMOOR_APP_ID}.desktop.in
                             share/applications/${QUILLMOOR_APP_ID}.desktop)

# The release the metadata names is this build's version, dated the day it
# was configured (SOURCE_DATE_EPOCH fixes the day for reproducible packages).
string(TIMESTAMP QUILLMOOR_RELEASE_DATE "%Y-%m-%d" UTC)
configure_file(${_desktop_sources}/${QUILLMOOR_APP_ID}.metainfo.xml.in
               ${PROJECT_BINARY_DIR}/desktop/${QUILLMOOR_APP_ID}.metainfo.xml @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/desktop/${QUILLMOOR_APP_ID}.metainfo.xml DESTINATION share/metainfo)

install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/AppIcon.svg
        DESTINATION share/icons/hicolor/scalable/apps RENAME ${QUILLMOOR_APP_ID}.svg)
foreach(size IN LISTS QUILLMOOR_ICON_SIZES)
  install(FILES ${QUILLMOOR_GENERATED_ICONS_DIR}/${size}x${size}/apps/${QUILLMOOR_APP_ID}.png
          DESTINATION share/icons/hicolor/${size}x${size}/apps)
endforeach()

# Dolphin reads service menus from share/kio/servicemenus of every data
# folder; Nautilus reads scripts from each user's own
# ~/.local/share/nautilus/scripts only, so its script is installed with the
# application's resources and linked there per user (scripts/run does).
quillmoor_install_configured(${PROJECT_SOURCE_DIR}/resources/quickaction/quillmoor-organize.desktop.in
                             share/kio/servicemenus/quillmoor-organize.desktop EXECUTABLE)
quillmoor_install_configured("${PROJECT_SOURCE_DIR}/resources/quickaction/Organize with Quillmoor.in"
                             "share/quillmoor/quickaction/Organize with Quillmoor" EXECUTABLE)
