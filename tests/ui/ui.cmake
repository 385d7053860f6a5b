# Shared widgets of ui/ on their own: an executable with a QApplication main.
if(VQ_BUILD_GUI)
  add_executable(ui_tests ${VQ_TEST_DIR}/main.cpp ${VQ_TEST_DIR}/compression_dialog_test.cpp)
  find_package(Qt6 REQUIRED COMPONENTS Test)
  target_link_libraries(ui_tests PRIVATE vq_ui vq_media_movie vq_test_headless Qt6::Test GTest::gtest GTest::gmock)
  target_include_directories(ui_tests PRIVATE ${PROJECT_SOURCE_DIR} ${VQ_TEST_DIR})
  gtest_discover_tests(ui_tests DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES)
endif()
