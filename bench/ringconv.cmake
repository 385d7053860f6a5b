# The converter window: the preview's CPU share and the window's conversion
# speed against `vq convert` (a measuring program, not a Google Benchmark).
if(VQ_BUILD_GUI AND TARGET vq_ringconv)
  add_executable(bench_ringconv_window ${CMAKE_CURRENT_SOURCE_DIR}/ringconv_window.cpp)
  target_link_libraries(bench_ringconv_window PRIVATE vq_ringconv)
  target_compile_definitions(bench_ringconv_window PRIVATE VQ_BINARY="$<TARGET_FILE:vq>")
  add_dependencies(bench_ringconv_window vq)
endif()
