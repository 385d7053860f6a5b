# Artwork of the converter, ringconv. The pictures under ringconv/art are drawn
# by vq_ringconv_artwork and checked in; regenerate them by hand with
#   cmake --build <dir> --target vq_ringconv_artwork && <dir>/resources/vq_ringconv_artwork resources/ringconv/art
if(VQ_BUILD_GUI)
  find_package(Qt6 REQUIRED COMPONENTS Gui)
  add_executable(vq_ringconv_artwork EXCLUDE_FROM_ALL ${CMAKE_CURRENT_SOURCE_DIR}/ringconv/artwork.cpp)
  target_link_libraries(vq_ringconv_artwork PRIVATE Qt6::Gui)

  set(art ${CMAKE_CURRENT_SOURCE_DIR}/ringconv/art)
  set(bitmap_args)
  foreach(stem b_load b_pause b_save b_convert b_stop b_about lup up rup left stop right ldown down rdown)
    list(APPEND bitmap_args ${stem} BITMAP ${art}/${stem}.png)
  endforeach()
  add_library(vq_ringconv_art OBJECT)
  target_link_libraries(vq_ringconv_art PRIVATE vq_media)
  vq_embed_files(vq_ringconv_art ${bitmap_args}
    VIDEO ICON ${art}/video48.png
    autor CURSOR ${art}/autor.png)
endif()
