# The converter program: its window-free preview loop, and (with the GUI) the
# window itself, offscreen, and the JPEGMAIN entry of the built executable.
if(TARGET vq_avi)
  vq_add_test(ringconv_preview_tests
    SOURCES ${VQ_TEST_DIR}/preview_loop_test.cpp
    LIBS vq_converter vq_avi)
endif()
