vq_add_test(media_movie_tests
  SOURCES ${VQ_TEST_DIR}/avi_file_test.cpp ${VQ_TEST_DIR}/movie_loop_test.cpp ${VQ_TEST_DIR}/yuv_pixels_test.cpp
          ${VQ_TEST_DIR}/movie_file_test.cpp ${VQ_TEST_DIR}/spherical_test.cpp
          ${VQ_TEST_DIR}/rows_on_demand_test.cpp
  LIBS vq_media_movie)
# Regression inputs the fuzzer found are kept among its seeds.
target_compile_definitions(media_movie_tests PRIVATE VQ_FUZZ_CORPUS="${PROJECT_SOURCE_DIR}/fuzz/corpus")
# `vq info`, `vq frame` and `vq codecs` end to end: the built binary on movies
# the test writes.
if(TARGET vq)
  vq_add_test(vq_movie_command_tests SOURCES ${VQ_TEST_DIR}/movie_command_test.cpp LIBS vq_media_movie vq_media_still)
  target_compile_definitions(vq_movie_command_tests PRIVATE VQ_BINARY="$<TARGET_FILE:vq>")
  add_dependencies(vq_movie_command_tests vq)
endif()
