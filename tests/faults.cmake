# Faults injected around the real executable.
quillfen_add_test(tst_faults SOURCES tst_faults.cpp ALBUM)
add_dependencies(tst_faults TheQuillfen)
