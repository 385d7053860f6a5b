# The `vq` front: version and help, and which commands load the movie module.
if(TARGET vq)
  include(GNUInstallDirs)
  vq_add_test(vq_front_tests SOURCES ${VQ_TEST_DIR}/vq_front_test.cpp LIBS)
  target_compile_definitions(vq_front_tests PRIVATE VQ_BINARY="$<TARGET_FILE:vq>" VQ_VERSION="${PROJECT_VERSION}"
    VQ_MOVIE_MODULE_INSTALLED_PATH="${CMAKE_INSTALL_FULL_LIBDIR}/vq360/$<TARGET_FILE_NAME:vq_movie>")
  add_dependencies(vq_front_tests vq)
endif()
