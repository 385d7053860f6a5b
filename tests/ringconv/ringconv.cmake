# The converter program: its window-free preview loop, and (with the GUI) the
# window itself, offscreen, and the JPEGMAIN entry of the built executable.
if(TARGET vq_media_movie)
  vq_add_test(ringconv_preview_tests
    SOURCES ${VQ_TEST_DIR}/preview_loop_test.cpp
    LIBS vq_converter vq_media_movie)
endif()

if(VQ_BUILD_GUI AND TARGET vq_ringconv)
  # The window offscreen, with ringconv's artwork; its conversions are
  # compared with those of `vq convert`.
  find_package(Qt6 REQUIRED COMPONENTS Widgets)
  add_executable(ringconv_window_tests ${VQ_TEST_DIR}/main.cpp ${VQ_TEST_DIR}/window_test.cpp)
  target_link_libraries(ringconv_window_tests PRIVATE vq_ringconv vq_ringconv_art vq_media_still vq_jpeg vq_test_headless
                        GTest::gtest GTest::gmock)
  target_include_directories(ringconv_window_tests PRIVATE ${PROJECT_SOURCE_DIR} ${VQ_TEST_DIR})
  target_compile_definitions(ringconv_window_tests PRIVATE VQ_BINARY="$<TARGET_FILE:vq>")
  add_dependencies(ringconv_window_tests vq)
  gtest_discover_tests(ringconv_window_tests DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES)
endif()

if(TARGET ringconv)
  # JPEGMAIN read from the built executable's dynamic symbols and called there.
  add_library(ringconv_jpegmain_probe MODULE ${VQ_TEST_DIR}/jpegmain_probe.cpp)
  target_link_libraries(ringconv_jpegmain_probe PRIVATE ${CMAKE_DL_LIBS})
  vq_add_test(ringconv_jpegmain_tests SOURCES ${VQ_TEST_DIR}/jpegmain_test.cpp)
  add_dependencies(ringconv_jpegmain_tests ringconv ringconv_jpegmain_probe)
  target_compile_definitions(ringconv_jpegmain_tests PRIVATE VQ_RINGCONV="$<TARGET_FILE:ringconv>"
                             VQ_PROBE="$<TARGET_FILE:ringconv_jpegmain_probe>")
endif()
