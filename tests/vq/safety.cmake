# The command line against hostile inputs and outputs: nothing lost, nothing hangs.
vq_add_test(vq_safety_tests
  SOURCES ${VQ_TEST_DIR}/output_file_test.cpp ${VQ_TEST_DIR}/cli_safety_test.cpp
  LIBS vq_converter vq_media_still vq_media_movie vq_jpeg)
add_dependencies(vq_safety_tests vq)
target_compile_definitions(vq_safety_tests PRIVATE VQ_BINARY="$<TARGET_FILE:vq>")
