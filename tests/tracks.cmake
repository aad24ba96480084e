# The track store: staging a track, and where the scratch file goes.
quillfen_add_test(tst_trackstaging SOURCES tst_trackstaging.cpp support/TrackStoreFixture.h ALBUM)
quillfen_add_test(tst_tracklocations SOURCES tst_tracklocations.cpp support/TrackStoreFixture.h)
