# Still loader: built without the sample panorama, so the missing-sample path
# is exercised here; the sample's own suite links vq_sample. The test pictures
# are written with TurboJPEG.
pkg_check_modules(VQ_STILL_TEST_TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)
vq_add_test(media_still_tests
  SOURCES ${VQ_TEST_DIR}/still_loader_test.cpp ${VQ_TEST_DIR}/bmp_test.cpp ${VQ_TEST_DIR}/photosphere_test.cpp
  LIBS vq_media_still PkgConfig::VQ_STILL_TEST_TURBOJPEG)
