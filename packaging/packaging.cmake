# Installation and the Debian package: the executable, its manual page, its
# desktop entry, the icons in the hicolor theme, the AppStream metainfo, and the
# copyright file and changelog that Debian asks of every package.
include(GNUInstallDirs)

set(CPACK_PACKAGE_NAME thequillfen)
# tools/make-album draws these from one drawing, in resources/icons.
set(QUILLFEN_ICON_SIZES 16 24 32 48 64 128 256)

configure_file(${CMAKE_CURRENT_LIST_DIR}/${QUILLFEN_APP_ID}.metainfo.xml.in
               ${CMAKE_CURRENT_BINARY_DIR}/${QUILLFEN_APP_ID}.metainfo.xml @ONLY)

# The Windows version resource and the manual page carry the version from the project.
string(REPLACE "." "," QUILLFEN_RC_VERSION "${PROJECT_VERSION}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/TheQuillfen.rc.in
               ${CMAKE_CURRENT_BINARY_DIR}/packaging/TheQuillfen.rc @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/TheQuillfen.1.in
               ${CMAKE_CURRENT_BINARY_DIR}/packaging/configured/TheQuillfen.1 @ONLY)
if(WIN32)
    target_sources(TheQuillfen PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/packaging/TheQuillfen.rc)
endif()

install(TARGETS TheQuillfen RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/${QUILLFEN_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${QUILLFEN_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size IN LISTS QUILLFEN_ICON_SIZES)
    install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/resources/icons/icon-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME ${QUILLFEN_APP_ID}.png)
endforeach()
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/resources/icons/icon.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${QUILLFEN_APP_ID}.svg)

if(NOT WIN32)
    # The manual page and the changelog go compressed, as Debian wants them:
    # gzip -9 without a name or a time stamp, so each build gives the same bytes.
    find_program(QUILLFEN_GZIP gzip REQUIRED)
    set(QUILLFEN_DOC_BINARY_DIR ${CMAKE_CURRENT_BINARY_DIR}/packaging)
    set(QUILLFEN_COMPRESSED_DOCS)
    # The manual page as configured above; the changelog as it is.
    foreach(doc_source ${QUILLFEN_DOC_BINARY_DIR}/configured/TheQuillfen.1
                       ${CMAKE_CURRENT_LIST_DIR}/changelog)
        get_filename_component(doc ${doc_source} NAME)
        add_custom_command(
            OUTPUT ${QUILLFEN_DOC_BINARY_DIR}/${doc}.gz
            COMMAND ${CMAKE_COMMAND} -E copy ${doc_source} ${QUILLFEN_DOC_BINARY_DIR}/${doc}
            COMMAND ${QUILLFEN_GZIP} -9nf ${QUILLFEN_DOC_BINARY_DIR}/${doc}
            DEPENDS ${doc_source}
            COMMENT "Compressing ${doc}"
            VERBATIM)
        list(APPEND QUILLFEN_COMPRESSED_DOCS ${QUILLFEN_DOC_BINARY_DIR}/${doc}.gz)
    endforeach()
    add_custom_target(quillfen_compressed_docs ALL DEPENDS ${QUILLFEN_COMPRESSED_DOCS})
    configure_file(${CMAKE_CURRENT_LIST_DIR}/copyright.in ${QUILLFEN_DOC_BINARY_DIR}/copyright @ONLY)

    install(FILES ${QUILLFEN_DOC_BINARY_DIR}/TheQuillfen.1.gz
            DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    # Under the package's name, where Debian looks for them.
    install(FILES ${QUILLFEN_DOC_BINARY_DIR}/copyright ${QUILLFEN_DOC_BINARY_DIR}/changelog.gz
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_PACKAGE_NAME})
endif()

set(CPACK_PACKAGE_VENDOR "The Quillfen")
set(CPACK_PACKAGE_CONTACT "The Quillfen <band@thequillfen.example>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Amberlight, the album by The Quillfen, in a player of its own")
# One line of the Debian description each, under 80 characters; CPack indents
# them and turns the empty one into the paragraph break.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
    "TheQuillfen is one program that carries the whole album Amberlight by"
    "The Quillfen inside itself: eleven tracks, their playlist and the front"
    "and back cover pictures. It plays the album in a small window, from"
    "track 1 as soon as it starts. A click on the front cover turns it over."
    ""
    "Four play modes play one track once or again and again, or the album"
    "once or round and round. Media keys and the desktop's player controls"
    "work through MPRIS 2, and one player runs per user.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY TheQuillfen)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${SiteAddress})
# dpkg-shlibdeps (dpkg-dev) names the runtime libraries: Qt, GStreamer and theirs.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The offscreen and desktop platform plugins are not linked, so no tool finds them.
# Nor are the GStreamer elements the player builds its pipeline from, nor the
# fonts the layout is drawn for: with another font the titles run under the
# Lyrics button.
# The Wayland title bar is built against the private interface of Qt's Wayland
# client, which holds for one Qt release: that release and no other (the
# library's symbols file asks for less).
math(EXPR QUILLFEN_QT_NEXT_PATCH "${Qt6_VERSION_PATCH} + 1")
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qt6-qpa-plugins, gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, fonts-liberation, fonts-dejavu-core, libqt6waylandclient6 (>= ${Qt6_VERSION}), libqt6waylandclient6 (<< ${Qt6_VERSION_MAJOR}.${Qt6_VERSION_MINOR}.${QUILLFEN_QT_NEXT_PATCH}~)")
# qt6-wayland: the player then runs natively on a Wayland desktop, not through Xwayland.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "gstreamer1.0-pulseaudio | gstreamer1.0-pipewire, gstreamer1.0-alsa, qt6-wayland")
include(CPack)

include(${CMAKE_CURRENT_LIST_DIR}/bundle/bundle.cmake)
