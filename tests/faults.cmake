# Faults injected around the real executable: as it starts, and while it plays.
foreach(test tst_startupfaults tst_playingfaults)
    quillfen_add_test(${test} SOURCES ${test}.cpp support/PlayerSandbox.h)
    add_dependencies(${test} TheQuillfen)
endforeach()
