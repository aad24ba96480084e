# tests of this area
quillfen_add_test(tst_mpvplayer SOURCES tst_mpvplayer.cpp)
