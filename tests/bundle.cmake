# The one file as a listener meets it: packed from a release build of its own,
# run in clean Debian roots under bubblewrap (tests/bundle). The roots are built
# once per build tree, side by side with the other tests.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
    set(bundle_tests ${CMAKE_CURRENT_SOURCE_DIR}/bundle)
    set(bundle_build ${CMAKE_BINARY_DIR}/bundle-release)
    set(bundle_file ${bundle_build}/TheQuillfen-${PROJECT_VERSION}-x86_64.run)
    set(bundle_roots ${CMAKE_BINARY_DIR}/bundle-roots)

    add_test(NAME bundle_pack
             COMMAND sh -c "\"$0\" -S \"$1\" -B \"$2\" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DSiteAddress=${SiteAddress} && \"$0\" --build \"$2\" --target bundle"
                     ${CMAKE_COMMAND} ${PROJECT_SOURCE_DIR} ${bundle_build})
    set_tests_properties(bundle_pack PROPERTIES FIXTURES_SETUP quillfen_bundle TIMEOUT 1800)

    set(bundle_cases_bookworm play nosound readonly-cache noexec-cache race signal-unpack browser-env prune damaged old-glibc cxx-fallback wayland)
    set(bundle_cases_trixie play)
    foreach(suite bookworm trixie)
        add_test(NAME bundle_root_${suite}
                 COMMAND ${bundle_tests}/make-root ${suite} ${bundle_roots}/${suite})
        set_tests_properties(bundle_root_${suite} PROPERTIES
            FIXTURES_SETUP bundle_root_${suite} TIMEOUT 1200)
        foreach(case IN LISTS bundle_cases_${suite})
            add_test(NAME bundle_${suite}_${case}
                     COMMAND ${bundle_tests}/run-case ${case} ${bundle_roots}/${suite}
                             ${bundle_file} ${PROJECT_SOURCE_DIR}/resources/tracks/01.mp3)
            set_tests_properties(bundle_${suite}_${case} PROPERTIES
                FIXTURES_REQUIRED "quillfen_bundle;bundle_root_${suite}"
                TIMEOUT 300 SKIP_RETURN_CODE 77)
        endforeach()
    endforeach()
endif()
