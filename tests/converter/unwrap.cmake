vq_add_test(converter_unwrap_tests
  SOURCES ${VQ_TEST_DIR}/ring_geometry_test.cpp ${VQ_TEST_DIR}/unwrap_test.cpp
          ${VQ_TEST_DIR}/settings_test.cpp
  LIBS vq_converter)
# The reference unwrap in the tests must round exactly like the library.
vq_exact_float(converter_unwrap_tests)
vq_add_test(converter_ring_detect_tests
  SOURCES ${VQ_TEST_DIR}/ring_detect_test.cpp ${VQ_TEST_DIR}/ring_drag_test.cpp
  LIBS vq_converter vq_media_still vq_jpeg)
