# The built-in sample panorama ("vq360s", type "vjpg"). The JPEG is drawn by
# vq_sample_generator and checked in; the build only embeds it. Regenerate by hand:
#   cmake --build <dir> --target vq_sample_generator
#   <dir>/resources/vq_sample_generator resources/sample_panorama/vq360s.jpg
find_package(Threads REQUIRED)
pkg_check_modules(VQ_SAMPLE_TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)
add_executable(vq_sample_generator EXCLUDE_FROM_ALL
  ${CMAKE_CURRENT_SOURCE_DIR}/sample_panorama/generate_sample.cpp)
target_link_libraries(vq_sample_generator PRIVATE PkgConfig::VQ_SAMPLE_TURBOJPEG Threads::Threads)

add_library(vq_sample OBJECT)
target_link_libraries(vq_sample PRIVATE vq_media)
vq_embed_files(vq_sample vq360s vjpg ${CMAKE_CURRENT_SOURCE_DIR}/sample_panorama/vq360s.jpg)
