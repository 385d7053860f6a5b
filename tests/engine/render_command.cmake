# `vq render` end to end: the built binary on a JPEG the test writes.
if(TARGET vq AND TARGET vq_jpeg)
  vq_add_test(vq_render_tests SOURCES ${VQ_TEST_DIR}/render_command_test.cpp LIBS vq_media_still vq_jpeg)
  target_compile_definitions(vq_render_tests PRIVATE VQ_BINARY="$<TARGET_FILE:vq>")
  add_dependencies(vq_render_tests vq)
endif()
