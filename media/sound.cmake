# Sound: the wave-out device on SDL2 audio, the movie's sound player, the
# volume settings and the stored click sounds.
pkg_check_modules(VQ_SDL2 REQUIRED IMPORTED_TARGET sdl2)
add_library(vq_sound STATIC
  ${CMAKE_CURRENT_LIST_DIR}/audio_format.cpp
  ${CMAKE_CURRENT_LIST_DIR}/audio_out_sdl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sound_player.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sound_volume.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sound_wav.cpp
  ${CMAKE_CURRENT_LIST_DIR}/resource_sound.cpp)
target_link_libraries(vq_sound PUBLIC vq_media PRIVATE PkgConfig::VQ_SDL2)
# A movie's sound stream as the player's source, once the AVI layer is there.
if(TARGET vq_avi)
  target_sources(vq_sound PRIVATE ${CMAKE_CURRENT_LIST_DIR}/sound_avi_source.cpp)
  target_link_libraries(vq_sound PUBLIC vq_avi)
endif()
