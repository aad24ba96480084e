# tests of the window's appearance, the cover, the web links and the plea
quillfen_add_test(tst_layout SOURCES tst_layout.cpp support/DrawnControl.h ALBUM)
quillfen_add_test(tst_windowactions SOURCES tst_windowactions.cpp ALBUM)
quillfen_add_test(tst_desktoplinks SOURCES tst_desktoplinks.cpp support/DesktopSession.h)
add_dependencies(tst_desktoplinks TheQuillfen)
# The real executable on a desktop with a window manager and a sound server.
quillfen_add_test(tst_desktop SOURCES tst_desktop.cpp support/DesktopSession.h ALBUM)
add_dependencies(tst_desktop TheQuillfen)
quillfen_add_test(tst_screenplacement SOURCES tst_screenplacement.cpp)
# What the real executable shows on a desktop: readable colours, sharp covers.
quillfen_add_test(tst_appearance SOURCES tst_appearance.cpp support/DesktopSession.h ALBUM)
add_dependencies(tst_appearance TheQuillfen)
