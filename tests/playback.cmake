# The engine on its own, with the listener's controls, and its sound output.
quillfen_add_test(tst_gstreamerplayer SOURCES tst_gstreamerplayer.cpp support/EngineFixture.h)
quillfen_add_test(tst_listenercontrols SOURCES tst_listenercontrols.cpp support/EngineFixture.h)
quillfen_add_test(tst_audiooutput SOURCES tst_audiooutput.cpp support/EngineFixture.h)
