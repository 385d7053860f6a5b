# The built-in sample panorama, loaded through the still loader.
pkg_check_modules(VQ_STILL_SAMPLE_TEST_TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)
vq_add_test(media_still_sample_tests
  SOURCES ${VQ_TEST_DIR}/still_sample_test.cpp
  LIBS vq_media_still vq_sample PkgConfig::VQ_STILL_SAMPLE_TEST_TURBOJPEG)
