quillfen_add_test(tst_trackstore SOURCES tst_trackstore.cpp ALBUM)
# The album's source files, to check that the packaged bytes are theirs unchanged.
target_compile_definitions(tst_trackstore PRIVATE
    QUILLFEN_ALBUM_SOURCE="${PROJECT_SOURCE_DIR}/resources")
