# Still loader: built without the sample panorama, so the missing-sample path
# is exercised here; the sample's own suite links vq_sample.
vq_add_test(media_still_tests
  SOURCES ${VQ_TEST_DIR}/still_loader_test.cpp ${VQ_TEST_DIR}/bmp_test.cpp ${VQ_TEST_DIR}/photosphere_test.cpp
  LIBS vq_media_still)
