# tests of this area
quillfen_add_test(tst_gstreamerplayer SOURCES tst_gstreamerplayer.cpp)
