# Desktop integration. The MPRIS test gets a private session bus of its own
# (dbus-run-session, package dbus) and talks to the player through playerctl.
find_program(QUILLFEN_DBUS_RUN_SESSION dbus-run-session)
if(QUILLFEN_DBUS_RUN_SESSION)
    set(QUILLFEN_PRIVATE_BUS ${QUILLFEN_DBUS_RUN_SESSION} --)
else()
    message(WARNING "dbus-run-session not found (package dbus): tst_mpris will skip.")
endif()
quillfen_add_test(tst_mpris SOURCES tst_mpris.cpp ALBUM LAUNCHER ${QUILLFEN_PRIVATE_BUS})
quillfen_add_test(tst_singleinstance SOURCES tst_singleinstance.cpp)
quillfen_add_test(tst_keyboard SOURCES tst_keyboard.cpp ALBUM)
