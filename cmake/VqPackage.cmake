# CPack: a Debian package of what `cmake --install` puts in place
# (scripts/package.sh builds it). Its dependencies on shared libraries are
# worked out by dpkg-shlibdeps from the installed programs and module.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vq360)
set(CPACK_PACKAGE_VENDOR "VQ 360")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "360-degree panorama viewer, recorder and ring video converter")
set(CPACK_PACKAGE_DESCRIPTION
    "panoview shows rectangular 360-degree panoramas, JPEG pictures and AVI movies with their sound, "
    "through a perspective window that the user turns, tilts and zooms. panorec also records the view "
    "of a playing movie into a new AVI. ringconv converts ring (doughnut) videos from a panoramic "
    "mirror or lens into panorama movies. vq offers the same engine, unwrap, JPEG encoder and "
    "conversion to scripts.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
# The prefix the build was configured for: the paths built into the
# programs must hold in the package (scripts/package.sh configures /usr).
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "VQ 360 developers <vq360@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt finds its display plugins at run time, and help opens the guide with the
# desktop's default program: neither shows up as a linked library.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
include(CPack)
