vq_add_test(engine_tests
  SOURCES ${VQ_TEST_DIR}/prepare_test.cpp ${VQ_TEST_DIR}/render_test.cpp
          ${VQ_TEST_DIR}/effects_test.cpp ${VQ_TEST_DIR}/motion_test.cpp ${VQ_TEST_DIR}/ratio_test.cpp
          ${VQ_TEST_DIR}/threads_test.cpp ${VQ_TEST_DIR}/projection_test.cpp ${VQ_TEST_DIR}/screen_frame_test.cpp
  LIBS vq_engine)
vq_exact_float(engine_tests)
