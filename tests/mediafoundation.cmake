# The Media Foundation engine, built for Windows and run under Wine like the
# tests of windows.cmake. The engine's own test plays into a PulseAudio null
# sink of its own (support/null-sink), which it records; the other switches
# Wine's sound drivers off in its prefix, so no audio renderer can be made.
foreach(name tst_mediafoundationplayer tst_mediafoundationnodevice)
    add_executable(${name} ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp
        ${CMAKE_CURRENT_LIST_DIR}/support/MediaFoundationFixture.h
        ${CMAKE_CURRENT_LIST_DIR}/support/PositionReading.h
        ${CMAKE_CURRENT_LIST_DIR}/support/WineSink.h)
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_LIST_DIR})
    target_compile_definitions(${name} PRIVATE UNICODE _UNICODE)
    target_link_libraries(${name} PRIVATE quillfen_playback Qt6::Test)
    target_link_options(${name} PRIVATE -static)
    # The test track travels inside the test: a path of the source tree means
    # nothing to a Windows program.
    qt_add_resources(${name} fixtures PREFIX / BASE ${CMAKE_CURRENT_LIST_DIR}
                     FILES ${CMAKE_CURRENT_LIST_DIR}/fixtures/short.mp3)
endforeach()

add_test(NAME tst_mediafoundationplayer
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/support/private-runtime
                 ${CMAKE_CURRENT_LIST_DIR}/support/null-sink
                 ${CMAKE_CURRENT_LIST_DIR}/support/wine-run ${QUILLFEN_WINE_PREFIX}
                 $<TARGET_FILE:tst_mediafoundationplayer>)
add_test(NAME tst_mediafoundationnodevice COMMAND tst_mediafoundationnodevice)
# Qt on Windows logs to the debugger unless told otherwise when there is no
# console; Wine hands QT_ variables to Windows programs only under a WINE prefix.
set_tests_properties(tst_mediafoundationplayer tst_mediafoundationnodevice PROPERTIES
    FIXTURES_REQUIRED wine LABELS windows ENVIRONMENT WINEQT_FORCE_STDERR_LOGGING=1)
