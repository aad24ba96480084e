# Installation and the Debian package: the executable, its desktop entry, the
# icon in the hicolor theme and the AppStream metainfo.
include(GNUInstallDirs)

set(QUILLFEN_APP_ID example.thequillfen.TheQuillfen)

configure_file(${CMAKE_CURRENT_LIST_DIR}/${QUILLFEN_APP_ID}.metainfo.xml.in
               ${CMAKE_CURRENT_BINARY_DIR}/${QUILLFEN_APP_ID}.metainfo.xml @ONLY)

if(WIN32)
    target_sources(TheQuillfen PRIVATE ${CMAKE_CURRENT_LIST_DIR}/TheQuillfen.rc)
endif()

install(TARGETS TheQuillfen RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/${QUILLFEN_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${QUILLFEN_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/resources/icon.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/apps
        RENAME ${QUILLFEN_APP_ID}.png)

set(CPACK_PACKAGE_NAME thequillfen)
set(CPACK_PACKAGE_VENDOR "The Quillfen")
set(CPACK_PACKAGE_CONTACT "The Quillfen <band@thequillfen.example>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "The album Amberlight by The Quillfen, in a player of its own")
set(CPACK_PACKAGE_DESCRIPTION
    "One program that carries the whole album Amberlight by The Quillfen, eleven tracks and the cover, and plays it in a small window.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY TheQuillfen)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${SiteAddress})
# dpkg-shlibdeps (dpkg-dev) names the runtime libraries: Qt, GStreamer and theirs.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The offscreen and desktop platform plugins are not linked, so no tool finds them.
# Nor are the GStreamer elements the player builds its pipeline from.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qt6-qpa-plugins, gstreamer1.0-plugins-base, gstreamer1.0-plugins-good")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "gstreamer1.0-pulseaudio | gstreamer1.0-pipewire, gstreamer1.0-alsa")
include(CPack)
