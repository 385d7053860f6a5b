vq_add_test(converter_cli_tests
  SOURCES ${VQ_TEST_DIR}/ring_options_test.cpp ${VQ_TEST_DIR}/cmd_unwrap_test.cpp
  LIBS vq_converter vq_media_still vq_jpeg)
add_dependencies(converter_cli_tests vq)
target_compile_definitions(converter_cli_tests PRIVATE VQ_BINARY="$<TARGET_FILE:vq>")
