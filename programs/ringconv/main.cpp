/*
 * Creates the Qt application, then runs the ring converter window and returns its status.
 */
#include <QtWidgets/QApplication>

#include "ringconv/converter_window.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  return vq::ringconv::RunConverter();
}
