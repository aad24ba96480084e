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

function(quillfen_add_windows_test name)
    cmake_parse_arguments(T "ALBUM" "" "SOURCES" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${name} PRIVATE quillfen_core Qt6::Test)
    target_link_options(${name} PRIVATE -static)
    if(T_ALBUM)
        target_link_libraries(${name} PRIVATE quillfen_album)
    endif()
    target_compile_definitions(${name} PRIVATE
        QUILLFEN_TEST_FIXTURES="${CMAKE_CURRENT_SOURCE_DIR}/fixtures")
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine LABELS windows)
endfunction()

quillfen_add_windows_test(tst_playerrules SOURCES tst_playerrules.cpp support/FakePlayer.h ALBUM)
quillfen_add_windows_test(tst_monitor SOURCES tst_monitor.cpp support/FakePlayer.h ALBUM)
quillfen_add_windows_test(tst_layout SOURCES tst_layout.cpp support/DrawnControl.h ALBUM)
quillfen_add_windows_test(tst_trackstaging
    SOURCES tst_trackstaging.cpp support/TrackStoreFixture.h ALBUM)
