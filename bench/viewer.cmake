# Presentation of a finished frame: the stretch on the playback thread and the
# copy to the screen on the UI thread.
if(VQ_BUILD_GUI)
  add_executable(bench_viewer_present ${CMAKE_CURRENT_SOURCE_DIR}/viewer_present.cpp)
  target_link_libraries(bench_viewer_present PRIVATE vq_viewer benchmark::benchmark_main)
endif()
