# tests of the window's appearance, the cover, the web links and the plea
quillfen_add_test(tst_layout SOURCES tst_layout.cpp support/DrawnControl.h)
quillfen_add_test(tst_windowactions SOURCES tst_windowactions.cpp)
quillfen_add_test(tst_desktoplinks SOURCES tst_desktoplinks.cpp support/DesktopSession.h)
add_dependencies(tst_desktoplinks TheQuillfen)
# The real executable on a desktop with a window manager and a sound server.
quillfen_add_test(tst_desktop SOURCES tst_desktop.cpp support/DesktopSession.h)
add_dependencies(tst_desktop TheQuillfen)
quillfen_add_test(tst_screenplacement SOURCES tst_screenplacement.cpp)
# What the real executable shows on a desktop: readable colours, sharp covers.
quillfen_add_test(tst_appearance SOURCES tst_appearance.cpp support/DesktopSession.h)
add_dependencies(tst_appearance TheQuillfen)
# The real executable through the accessibility bus (at-spi2-core, read by
# support/atspi-probe with python3-pyatspi), on a session bus of its own: as a
# screen reader and voice control meet it, and from the keyboard alone.
foreach(test tst_accessibility tst_accessiblekeys)
    quillfen_add_test(${test}
        SOURCES ${test}.cpp support/AtspiPlayer.h support/DesktopSession.h support/atspi-probe
        LAUNCHER ${QUILLFEN_PRIVATE_BUS})
    add_dependencies(${test} TheQuillfen)
    target_compile_definitions(${test} PRIVATE
        QUILLFEN_TEST_SUPPORT="${CMAKE_CURRENT_SOURCE_DIR}/support")
endforeach()
