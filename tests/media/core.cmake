vq_add_test(media_core_tests
  SOURCES ${VQ_TEST_DIR}/resources_test.cpp ${VQ_TEST_DIR}/guide_path_test.cpp ${VQ_TEST_DIR}/sphere_placement_test.cpp
  LIBS vq_media)
