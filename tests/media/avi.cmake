vq_add_test(media_avi_tests
  SOURCES ${VQ_TEST_DIR}/avi_file_test.cpp ${VQ_TEST_DIR}/avi_loop_test.cpp ${VQ_TEST_DIR}/avi_pixels_test.cpp
          ${VQ_TEST_DIR}/movie_file_test.cpp
  LIBS vq_avi)
