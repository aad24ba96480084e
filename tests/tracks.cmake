# The track store: staging a track, and where the scratch file goes.
quillfen_add_test(tst_trackstaging SOURCES tst_trackstaging.cpp support/TrackStoreFixture.h ALBUM)
quillfen_add_test(tst_tracklocations SOURCES tst_tracklocations.cpp support/TrackStoreFixture.h ALBUM)
foreach(test tst_trackstaging tst_tracklocations)
    # The album's source files, to check that the packaged bytes are theirs unchanged.
    target_compile_definitions(${test} PRIVATE
        QUILLFEN_ALBUM_SOURCE="${PROJECT_SOURCE_DIR}/resources")
endforeach()
