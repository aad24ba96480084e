# The one file for listeners: the release executable with its whole run-time
# closure behind a self-extracting header (make-bundle). `cmake --build
# --preset release --target bundle` writes TheQuillfen-<version>-x86_64.run.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
    set(QUILLFEN_BUNDLE ${CMAKE_BINARY_DIR}/TheQuillfen-${PROJECT_VERSION}-x86_64.run)
    set(QUILLFEN_BUNDLE_DIR ${CMAKE_CURRENT_LIST_DIR})
    add_custom_command(
        OUTPUT ${QUILLFEN_BUNDLE}
        COMMAND ${QUILLFEN_BUNDLE_DIR}/make-bundle $<TARGET_FILE:TheQuillfen>
                ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_PLUGINS} ${PROJECT_VERSION} ${QUILLFEN_BUNDLE}
        DEPENDS TheQuillfen quillfen_titlebar ${QUILLFEN_BUNDLE_DIR}/make-bundle ${QUILLFEN_BUNDLE_DIR}/header.sh
                ${QUILLFEN_BUNDLE_DIR}/fonts.conf ${QUILLFEN_BUNDLE_DIR}/qt.conf
        COMMENT "Packing TheQuillfen-${PROJECT_VERSION}-x86_64.run"
        VERBATIM)
    add_custom_target(bundle DEPENDS ${QUILLFEN_BUNDLE})
endif()
