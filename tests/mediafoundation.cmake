# The Media Foundation engine, for the Windows build: its tests run under Wine
# through the harness's launcher, which gives each run a PulseAudio null sink
# of its own (PULSE_SERVER).
foreach(name tst_mediafoundationplayer tst_mediafoundationnodevice)
    add_executable(${name} ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp
        ${CMAKE_CURRENT_LIST_DIR}/support/MediaFoundationFixture.h
        ${CMAKE_CURRENT_LIST_DIR}/support/PositionReading.h
        ${CMAKE_CURRENT_LIST_DIR}/support/WineSink.h)
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_LIST_DIR})
    target_compile_definitions(${name} PRIVATE UNICODE _UNICODE)
    target_link_libraries(${name} PRIVATE quillfen_playback Qt6::Test)
    # The test track travels inside the test: a path of the source tree means
    # nothing to a Windows program.
    qt_add_resources(${name} fixtures PREFIX / BASE ${CMAKE_CURRENT_LIST_DIR}
                     FILES ${CMAKE_CURRENT_LIST_DIR}/fixtures/short.mp3)
    add_test(NAME ${name} COMMAND ${QUILLFEN_WINE_LAUNCHER} $<TARGET_FILE:${name}>)
endforeach()
# No audio renderer can be made with Wine's sound drivers switched off.
set_tests_properties(tst_mediafoundationnodevice PROPERTIES
    ENVIRONMENT "WINEDLLOVERRIDES=winepulse.drv,winealsa.drv,wineoss.drv=d")
