add_executable(movie_bench ${CMAKE_CURRENT_SOURCE_DIR}/movie_bench.cpp)
target_link_libraries(movie_bench PRIVATE vq_media_movie PkgConfig::VQ_FFMPEG benchmark::benchmark_main)
