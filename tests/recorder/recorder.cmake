# The recorder: its window-free core, and the record controls and dialogs on
# Qt widgets (own main with a QApplication).
vq_add_test(recorder_core_tests
  SOURCES ${VQ_TEST_DIR}/record_rules_test.cpp ${VQ_TEST_DIR}/still_avi_writer_test.cpp
  LIBS vq_recorder_core)
if(VQ_BUILD_GUI)
  add_executable(recorder_tests ${VQ_TEST_DIR}/main.cpp ${VQ_TEST_DIR}/record_controls_test.cpp)
  find_package(Qt6 REQUIRED COMPONENTS Test)
  target_link_libraries(recorder_tests PRIVATE vq_recorder vq_test_headless Qt6::Test GTest::gtest GTest::gmock)
  target_include_directories(recorder_tests PRIVATE ${PROJECT_SOURCE_DIR} ${VQ_TEST_DIR})
  gtest_discover_tests(recorder_tests DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES)
endif()
vq_add_test(recorder_cli_tests SOURCES ${VQ_TEST_DIR}/cmd_record_test.cpp LIBS vq_recorder_core)
add_dependencies(recorder_cli_tests vq)
target_compile_definitions(recorder_cli_tests PRIVATE VQ_BINARY="$<TARGET_FILE:vq>")
if(VQ_BUILD_GUI)
  add_executable(recorder_panorec_tests ${VQ_TEST_DIR}/main.cpp ${VQ_TEST_DIR}/panorec_recording_test.cpp)
  target_link_libraries(recorder_panorec_tests PRIVATE vq_recorder_panorec vq_viewer_art vq_panorec_art vq_sample
                        vq_test_headless GTest::gtest GTest::gmock)
  target_include_directories(recorder_panorec_tests PRIVATE ${PROJECT_SOURCE_DIR} ${VQ_TEST_DIR})
  gtest_discover_tests(recorder_panorec_tests DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES)
endif()
