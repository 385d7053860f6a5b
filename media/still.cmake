# Still picture loader: JPEG files and the built-in sample, decoded with
# TurboJPEG straight into the engine's bottom-up BGRX layout.
pkg_check_modules(VQ_STILL_TURBOJPEG REQUIRED IMPORTED_TARGET GLOBAL libturbojpeg)
target_sources(vq_media PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/still_loader.cpp)
target_link_libraries(vq_media PUBLIC PkgConfig::VQ_STILL_TURBOJPEG)
