# Still picture loader: JPEG files and the built-in sample, decoded with
# TurboJPEG straight into the engine's bottom-up BGRX layout.
# The pixels come through the same library's libjpeg API, which reports a fatal
# error after warnings as such.
pkg_check_modules(VQ_STILL_TURBOJPEG REQUIRED IMPORTED_TARGET GLOBAL libturbojpeg)
pkg_check_modules(VQ_STILL_LIBJPEG REQUIRED IMPORTED_TARGET GLOBAL libjpeg)
target_sources(vq_media PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/still_loader.cpp)
target_link_libraries(vq_media PUBLIC PkgConfig::VQ_STILL_TURBOJPEG PkgConfig::VQ_STILL_LIBJPEG)
