# The window-free playback: inputs, commands, sources and the stop protocol.
vq_add_test(playback_tests
  SOURCES ${VQ_TEST_DIR}/playback_test.cpp
  LIBS vq_playback)
