#include <QtWidgets/QApplication>

#include "programs/panorec/panorec_recorder.h"
#include "viewer/viewer_app.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // Outlives the viewer, whose movie loops call it.
  vq::recorder::PanorecRecorder recorder;
  return vq::viewer::RunViewer(vq::viewer::PanorecProgram(), argc, argv, recorder.Extras());
}
