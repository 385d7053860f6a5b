# `vq info`, `vq frame` and `vq codecs` end to end: the built binary on movies
# the test writes.
if(TARGET vq)
  vq_add_test(vq_avi_command_tests SOURCES ${VQ_TEST_DIR}/avi_command_test.cpp LIBS vq_avi)
  target_compile_definitions(vq_avi_command_tests PRIVATE VQ_BINARY="$<TARGET_FILE:vq>")
  add_dependencies(vq_avi_command_tests vq)
endif()
