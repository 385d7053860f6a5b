# Where the user guide is installed, for help: as a path from the programs'
# folder and as configured.
include(GNUInstallDirs)
target_sources(vq_media PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/guide_path.cpp)
file(RELATIVE_PATH doc_from_bindir ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_DOCDIR})
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/guide_path.cpp PROPERTIES COMPILE_DEFINITIONS
  "VQ_DOC_FROM_BINDIR=\"${doc_from_bindir}\";VQ_DOC_INSTALLED=\"${CMAKE_INSTALL_FULL_DOCDIR}\"")
