if(TARGET vq_media_movie)
  vq_add_test(converter_convert_tests
    SOURCES ${VQ_TEST_DIR}/convert_test.cpp ${VQ_TEST_DIR}/cmd_convert_test.cpp
    LIBS vq_converter vq_media_movie)
  add_dependencies(converter_convert_tests vq)
  target_compile_definitions(converter_convert_tests PRIVATE VQ_BINARY="$<TARGET_FILE:vq>")
endif()
if(TARGET vq_media_movie)
  vq_add_test(converter_ring_cli_tests
    SOURCES ${VQ_TEST_DIR}/cmd_ring_test.cpp
    LIBS vq_converter vq_media_movie vq_media_still vq_jpeg)
  add_dependencies(converter_ring_cli_tests vq)
  target_compile_definitions(converter_ring_cli_tests PRIVATE VQ_BINARY="$<TARGET_FILE:vq>")
endif()
