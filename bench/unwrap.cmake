add_executable(unwrap_bench ${CMAKE_CURRENT_SOURCE_DIR}/unwrap_bench.cpp)
target_link_libraries(unwrap_bench PRIVATE vq_converter benchmark::benchmark_main)
