# `cmake --install`: the programs, the user guide, the desktop entries and the
# icon theme's icons. `vq`, its movie module and its manual page are installed
# by programs/vq.
include(GNUInstallDirs)

foreach(program panoview panorec ringconv)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(FILES ${PROJECT_SOURCE_DIR}/resources/desktop/${program}.desktop
            DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    set(VQ_INSTALLS_DESKTOP_PROGRAM TRUE)
  endif()
endforeach()

# The VIDEO icon, drawn at every usual size by resources/viewer/artwork.cpp.
if(VQ_INSTALLS_DESKTOP_PROGRAM)
  foreach(size 16 22 24 32 48 64 128 256)
    install(FILES ${PROJECT_SOURCE_DIR}/resources/viewer/art/video${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME vq360.png)
  endforeach()
endif()

if(TARGET vq_user_guide)
  install(FILES ${CMAKE_BINARY_DIR}/vq_video.pdf DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()
