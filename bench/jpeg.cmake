add_executable(jpeg_bench ${CMAKE_CURRENT_SOURCE_DIR}/jpeg_bench.cpp)
target_link_libraries(jpeg_bench PRIVATE vq_jpeg vq_media_still benchmark::benchmark_main)
