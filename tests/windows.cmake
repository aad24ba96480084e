# The tests of the platform-independent parts (rules, monitor, display, layout,
# store), built for Windows and run under Wine, each on an X server and in a
# Wine prefix of its own (support/wine-run). The prefix they start from is made
# once per build tree, by the fixture below.
find_package(Qt6 REQUIRED COMPONENTS Test)

set(QUILLFEN_WINE_PREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${CMAKE_CURRENT_SOURCE_DIR}/support/private-runtime
    ${CMAKE_CURRENT_SOURCE_DIR}/support/wine-run ${QUILLFEN_WINE_PREFIX})
add_test(NAME wine_prefix
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/support/wine-prefix ${QUILLFEN_WINE_PREFIX})
set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine)

# quillfen_add_windows_test(<name> SOURCES <files...> [ALBUM] [LIBRARIES <libraries...>])
# LIBRARIES: the parts of the program it tests, the whole of it by default.
function(quillfen_add_windows_test name)
    cmake_parse_arguments(T "ALBUM" "" "SOURCES;LIBRARIES" ${ARGN})
    if(NOT T_LIBRARIES)
        set(T_LIBRARIES quillfen_core)
    endif()
    add_executable(${name} ${T_SOURCES})
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${name} PRIVATE ${T_LIBRARIES} Qt6::Test)
    target_link_options(${name} PRIVATE -static)
    if(T_ALBUM)
        target_link_libraries(${name} PRIVATE quillfen_album)
    endif()
    target_compile_definitions(${name} PRIVATE
        QUILLFEN_ALBUM_SOURCE="${PROJECT_SOURCE_DIR}/resources"
        QUILLFEN_TEST_FIXTURES="${CMAKE_CURRENT_SOURCE_DIR}/fixtures")
    add_test(NAME ${name} COMMAND ${name})
    # Qt on Windows logs to the debugger unless told otherwise when there is no
    # console; Wine hands QT_ variables to Windows programs only under a WINE prefix.
    set_tests_properties(${name} PROPERTIES
        FIXTURES_REQUIRED wine LABELS windows ENVIRONMENT WINEQT_FORCE_STDERR_LOGGING=1)
endfunction()

quillfen_add_windows_test(tst_playerrules SOURCES tst_playerrules.cpp support/FakePlayer.h
    ALBUM LIBRARIES quillfen_playback quillfen_tracks)
quillfen_add_windows_test(tst_monitor SOURCES tst_monitor.cpp support/FakePlayer.h
    ALBUM LIBRARIES quillfen_playback quillfen_tracks)
quillfen_add_windows_test(tst_trackstaging SOURCES tst_trackstaging.cpp support/TrackStoreFixture.h
    ALBUM LIBRARIES quillfen_tracks)
quillfen_add_windows_test(tst_layout SOURCES tst_layout.cpp support/DrawnControl.h ALBUM)
# The Media Foundation engine on its own.
include(mediafoundation.cmake)

# The executable itself: x86-64, and nothing to ship beside it.
add_test(NAME exe_needsOnlyWindowsOwnDlls
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/support/windows-imports
                 $<TARGET_FILE:TheQuillfen> ${QUILLFEN_WINE_PREFIX})
set_tests_properties(exe_needsOnlyWindowsOwnDlls PROPERTIES FIXTURES_REQUIRED wine LABELS windows)

# What tst_windowsplayer (on Linux) uses to end the session under the player.
add_executable(end-session support/end-session.cpp)
target_link_options(end-session PRIVATE -static -municode)
