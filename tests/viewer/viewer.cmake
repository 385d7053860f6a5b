# Viewer suites: Qt widgets need a QApplication, so the executable has its
# own main(); it holds panorec's artwork and registers a small sample panorama
# of its own.
if(VQ_BUILD_GUI)
  add_executable(viewer_tests
    ${VQ_TEST_DIR}/main.cpp
    ${VQ_TEST_DIR}/panel_test.cpp
    ${VQ_TEST_DIR}/presentation_test.cpp
    ${VQ_TEST_DIR}/viewer_app_test.cpp
    ${VQ_TEST_DIR}/load_test.cpp
    ${VQ_TEST_DIR}/projection_menu_test.cpp
    ${VQ_TEST_DIR}/../ui/about_box_test.cpp)
  find_package(Qt6 REQUIRED COMPONENTS Test)
  target_link_libraries(viewer_tests PRIVATE vq_viewer vq_viewer_art vq_panorec_art vq_test_headless Qt6::Test
                        GTest::gtest GTest::gmock)
  target_include_directories(viewer_tests PRIVATE ${PROJECT_SOURCE_DIR} ${VQ_TEST_DIR})
  gtest_discover_tests(viewer_tests DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES)
  # A screen scaled for high resolution: the sharp picture has its device pixels.
  add_test(NAME ViewerAppTest.FullSizeIsSharpAtScale2
           COMMAND viewer_tests --gtest_filter=ViewerAppTest.FullSizeIsSharpAndSharpPictureOffStretchesTheFrame)
  set_tests_properties(ViewerAppTest.FullSizeIsSharpAtScale2 PROPERTIES ENVIRONMENT "QT_SCALE_FACTOR=2")
endif()

# The same viewer with SDL's disk driver, chosen by the suite itself: the
# sound it plays is captured and checked.
if(VQ_BUILD_GUI)
  add_executable(viewer_sound_tests ${VQ_TEST_DIR}/main.cpp ${VQ_TEST_DIR}/movie_sound_test.cpp)
  target_link_libraries(viewer_sound_tests PRIVATE vq_viewer vq_viewer_art vq_panorec_art vq_test_headless
                        GTest::gtest GTest::gmock)
  target_include_directories(viewer_sound_tests PRIVATE ${PROJECT_SOURCE_DIR} ${VQ_TEST_DIR})
  gtest_discover_tests(viewer_sound_tests DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES)
endif()
