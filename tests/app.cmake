quillfen_add_test(tst_playerrules SOURCES tst_playerrules.cpp support/FakePlayer.h)
quillfen_add_test(tst_window SOURCES tst_window.cpp)
quillfen_add_test(tst_endtoend SOURCES tst_endtoend.cpp)
add_dependencies(tst_endtoend TheQuillfen)
quillfen_add_test(tst_monitor SOURCES tst_monitor.cpp support/FakePlayer.h)
quillfen_add_test(tst_albumplay SOURCES tst_albumplay.cpp)
# TheQuillfen.exe under Wine, on a desktop with a sound server: tools/dev test
# runs it after the Windows build, naming that build in QUILLFEN_WINDOWS_BUILD.
quillfen_add_test(tst_windowsplayer SOURCES tst_windowsplayer.cpp support/DesktopSession.h)
target_compile_definitions(tst_windowsplayer PRIVATE
    QUILLFEN_ALBUM_SOURCE="${PROJECT_SOURCE_DIR}/resources"
    QUILLFEN_TEST_SUPPORT="${CMAKE_CURRENT_SOURCE_DIR}/support")
set_tests_properties(tst_windowsplayer PROPERTIES LABELS windows)
