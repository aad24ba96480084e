# The engine on its own, with the listener's controls, and its sound output.
quillfen_add_test(tst_gstreamerplayer SOURCES tst_gstreamerplayer.cpp support/EngineFixture.h)
quillfen_add_test(tst_listenercontrols SOURCES tst_listenercontrols.cpp support/EngineFixture.h)
quillfen_add_test(tst_audiooutput SOURCES tst_audiooutput.cpp support/EngineFixture.h)
# The end-of-track monitor over the engine with an output slow to start each track.
pkg_check_modules(GSTBASE REQUIRED IMPORTED_TARGET gstreamer-base-1.0)
quillfen_add_test(tst_slowstart SOURCES tst_slowstart.cpp support/SlowStartSink.h)
target_link_libraries(tst_slowstart PRIVATE PkgConfig::GSTBASE)
# The real executable on a desktop with a sound server: quick pauses and track
# starts under load never skip a track.
quillfen_add_test(tst_desktopplayback SOURCES tst_desktopplayback.cpp support/DesktopSession.h)
add_dependencies(tst_desktopplayback TheQuillfen)
# It loads every processor with stress-ng while tracks start: alone, so that the
# load it makes is not laid on the other tests' own timing.
set_tests_properties(tst_desktopplayback PROPERTIES RUN_SERIAL TRUE)
