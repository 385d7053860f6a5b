# `cmake --install` into a staging folder: every file in place, the desktop
# entries valid, the manual page readable, the staged programs working.
add_test(NAME Install.StagesProgramsGuideEntriesIconsAndManualPage
         COMMAND bash ${VQ_TEST_DIR}/install_test.sh ${CMAKE_BINARY_DIR})
set_tests_properties(Install.StagesProgramsGuideEntriesIconsAndManualPage PROPERTIES
                     ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
