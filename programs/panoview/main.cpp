/*
 * Creates the Qt application, then runs the viewer with panoview's program and no extras.
 */
#include <QtWidgets/QApplication>

#include "viewer/viewer_app.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  return vq::viewer::RunViewer(vq::viewer::PanoviewProgram(), argc, argv);
}
