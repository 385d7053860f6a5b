# panorec's loop while it records (a measuring program, not Google Benchmark).
if(VQ_BUILD_GUI)
  add_executable(bench_panorec_recording ${CMAKE_CURRENT_SOURCE_DIR}/panorec_recording.cpp)
  target_link_libraries(bench_panorec_recording PRIVATE vq_recorder_panorec vq_viewer_art vq_panorec_art vq_sample)
endif()
