# Includes a suite that points SDL at an audio driver that does not exist.
vq_add_test(media_sound_unit_tests
  SOURCES ${VQ_TEST_DIR}/sound_format_test.cpp ${VQ_TEST_DIR}/sound_volume_test.cpp
          ${VQ_TEST_DIR}/sound_no_device_test.cpp
  LIBS vq_media_sound)
# SDL's dummy driver: sound consumed in real time, played nowhere.
vq_add_test(media_sound_device_tests
  SOURCES ${VQ_TEST_DIR}/audio_out_test.cpp ${VQ_TEST_DIR}/sound_player_test.cpp
  LIBS vq_media_sound)
# SDL's disk driver (chosen by the suites themselves): what is played is
# captured, the click sounds' too, and a movie's sound read from a written
# file.
vq_add_test(media_sound_capture_tests
  SOURCES ${VQ_TEST_DIR}/sound_capture_test.cpp ${VQ_TEST_DIR}/sound_resource_test.cpp
          ${VQ_TEST_DIR}/sound_movie_test.cpp ${VQ_TEST_DIR}/sound_movie_loop_test.cpp
  LIBS vq_media_sound)
