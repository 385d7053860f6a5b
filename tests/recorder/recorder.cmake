# The recorder: its window-free core, and the record controls and dialogs on
# Qt widgets (own main with a QApplication).
vq_add_test(recorder_core_tests
  SOURCES ${VQ_TEST_DIR}/record_rules_test.cpp ${VQ_TEST_DIR}/still_avi_writer_test.cpp
  LIBS vq_recorder_core)
