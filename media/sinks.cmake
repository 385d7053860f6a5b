# Frame sinks: the ordered, bounded queue that carries finished frames to a
# consumer thread.
find_package(Threads REQUIRED)
target_sources(vq_media PRIVATE ${CMAKE_CURRENT_LIST_DIR}/frame_queue.cpp)
target_link_libraries(vq_media PUBLIC Threads::Threads)
