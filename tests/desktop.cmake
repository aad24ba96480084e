# Desktop integration. The MPRIS tests get a private session bus of their own
# (dbus-run-session, package dbus) and talk to the player through playerctl:
# tst_mpris to the interface over the rules and a fake player, tst_mprisapp
# to the whole player on the real engine, in this process and as the real
# executable.
find_program(QUILLFEN_DBUS_RUN_SESSION dbus-run-session)
if(QUILLFEN_DBUS_RUN_SESSION)
    set(QUILLFEN_PRIVATE_BUS ${QUILLFEN_DBUS_RUN_SESSION}
        --config-file=${CMAKE_CURRENT_SOURCE_DIR}/support/session-bus.conf --)
else()
    message(WARNING "dbus-run-session not found (package dbus): tst_mpris and tst_mprisapp will skip.")
endif()
quillfen_add_test(tst_mpris
    SOURCES tst_mpris.cpp support/FakePlayer.h support/MprisClient.h support/MprisFixture.h
            support/TemporaryRuntimeDir.h support/WindowFixture.h
    LAUNCHER ${QUILLFEN_PRIVATE_BUS})
quillfen_add_test(tst_mprisapp
    SOURCES tst_mprisapp.cpp support/MprisClient.h support/PlayerEnvironment.h
            support/TemporaryRuntimeDir.h support/WindowFixture.h
    LAUNCHER ${QUILLFEN_PRIVATE_BUS})
add_dependencies(tst_mprisapp TheQuillfen)
quillfen_add_test(tst_singleinstance SOURCES tst_singleinstance.cpp)
quillfen_add_test(tst_keyboard SOURCES tst_keyboard.cpp)

# Installs into a temporary root, and builds the packages: run after a full build.
foreach(test tst_installtree tst_packages)
    quillfen_add_test(${test} SOURCES ${test}.cpp support/PackageFiles.h)
    add_dependencies(${test} TheQuillfen)
    target_compile_definitions(${test} PRIVATE
        QUILLFEN_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        QUILLFEN_BUILD_DIR="${PROJECT_BINARY_DIR}"
        QUILLFEN_CMAKE="${CMAKE_COMMAND}"
        QUILLFEN_CPACK="${CMAKE_CPACK_COMMAND}")
endforeach()
# The real executable on X11 and on Wayland, and when either display goes away.
quillfen_add_test(tst_displays
    SOURCES tst_displays.cpp support/DesktopSession.h support/WaylandSession.h)
add_dependencies(tst_displays TheQuillfen)
