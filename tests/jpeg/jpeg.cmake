pkg_check_modules(VQ_JPEG_TEST_TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)
pkg_check_modules(VQ_JPEG_TEST_AVCODEC REQUIRED IMPORTED_TARGET libavcodec libavutil)

vq_add_test(jpeg_tests
  SOURCES ${VQ_TEST_DIR}/encoder_test.cpp ${VQ_TEST_DIR}/huffman_test.cpp ${VQ_TEST_DIR}/jpeg_file_test.cpp
  LIBS vq_jpeg PkgConfig::VQ_JPEG_TEST_TURBOJPEG)


# Decodes with djpeg and libavcodec, compares with cjpeg and runs `vq jpeg`.
vq_add_test(jpeg_tool_tests
  SOURCES ${VQ_TEST_DIR}/tools_test.cpp
  LIBS vq_jpeg vq_media_still PkgConfig::VQ_JPEG_TEST_TURBOJPEG PkgConfig::VQ_JPEG_TEST_AVCODEC)
target_compile_definitions(jpeg_tool_tests PRIVATE VQ_BINARY="$<TARGET_FILE:vq>")
add_dependencies(jpeg_tool_tests vq)
