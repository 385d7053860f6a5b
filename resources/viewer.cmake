# Artwork of the two viewers. The pictures and sounds under viewer/art are
# drawn by vq_viewer_artwork and checked in; regenerate them by hand with
#   cmake --build <dir> --target vq_viewer_artwork && <dir>/resources/vq_viewer_artwork resources/viewer/art
# Each program links the common set and its own skin (both named "SKIN").
if(VQ_BUILD_GUI)
  find_package(Qt6 REQUIRED COMPONENTS Gui)
  add_executable(vq_viewer_artwork EXCLUDE_FROM_ALL ${CMAKE_CURRENT_SOURCE_DIR}/viewer/artwork.cpp)
  target_link_libraries(vq_viewer_artwork PRIVATE Qt6::Gui)

  set(art ${CMAKE_CURRENT_SOURCE_DIR}/viewer/art)
  file(GLOB VQ_VIEWER_BITMAPS CONFIGURE_DEPENDS ${art}/*.png)
  set(common_args)
  foreach(file IN LISTS VQ_VIEWER_BITMAPS)
    get_filename_component(stem ${file} NAME_WE)
    if(NOT stem MATCHES "^(skin_|video|autor)")
      list(APPEND common_args ${stem} BITMAP ${file})
    endif()
  endforeach()
  add_library(vq_viewer_art OBJECT)
  target_link_libraries(vq_viewer_art PRIVATE vq_media)
  vq_embed_files(vq_viewer_art ${common_args}
    VIDEO ICON ${art}/video48.png
    autor CURSOR ${art}/autor.png
    OWAVE SOWAVE ${art}/owave.wav
    BWAVE SBWAVE ${art}/bwave.wav
    EWAVE SEWAVE ${art}/ewave.wav)

  foreach(program panorec panoview)
    add_library(vq_${program}_art OBJECT)
    target_link_libraries(vq_${program}_art PRIVATE vq_media)
    vq_embed_files(vq_${program}_art SKIN BITMAP ${art}/skin_${program}.png)
  endforeach()
endif()
