# AVI file service on FFmpeg, the AVI source and the movie loop body.
pkg_check_modules(VQ_AVI_FFMPEG REQUIRED IMPORTED_TARGET GLOBAL
                  libavformat libavcodec libavutil libswscale libswresample)
pkg_check_modules(VQ_AVI_TURBOJPEG REQUIRED IMPORTED_TARGET GLOBAL libturbojpeg)
file(GLOB VQ_AVI_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/avi*.cpp)
add_library(vq_avi STATIC ${VQ_AVI_SOURCES})
target_include_directories(vq_avi PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(vq_avi PUBLIC vq_media PRIVATE PkgConfig::VQ_AVI_FFMPEG PkgConfig::VQ_AVI_TURBOJPEG)
# The pixel loops are written for GCC's vectoriser, which -O2 holds back.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/avi_pixels.cpp PROPERTIES
                              COMPILE_OPTIONS "-fvect-cost-model=dynamic")
endif()
