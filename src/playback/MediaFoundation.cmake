# The Media Foundation player, for the Windows build: included by this folder's
# CMakeLists.txt in place of the GStreamer engine.
target_sources(quillfen_playback PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/MediaFoundationPlayer.h
    ${CMAKE_CURRENT_LIST_DIR}/MediaFoundationPlayer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MediaFoundationSession.h
    ${CMAKE_CURRENT_LIST_DIR}/MediaFoundationSession.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SessionEvents.h
    ${CMAKE_CURRENT_LIST_DIR}/SessionEvents.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SilentClock.h
    ${CMAKE_CURRENT_LIST_DIR}/SilentClock.cpp)
# The wide-character Windows API throughout; Media Foundation's platform, its
# session and renderer, its GUIDs, and COM.
target_compile_definitions(quillfen_playback PRIVATE UNICODE _UNICODE)
target_link_libraries(quillfen_playback PRIVATE mfplat mf mfuuid ole32 uuid)
