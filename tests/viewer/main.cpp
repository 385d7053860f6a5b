// Widgets need a QApplication for the whole run. The viewer shows the built-in
// sample panorama at power-on; the suite brings a small one of its own, an
// 800 × 400 JPEG of coloured bands, so every run sees the same picture.
#include <QtCore/QBuffer>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include "media/resources.h"
#include "media/still/still_loader.h"

namespace {

QByteArray SamplePanorama() {
  QImage img(800, 400, QImage::Format_RGB32);
  QPainter p(&img);
  for (int band = 0; band < 8; ++band)
    p.fillRect(band * 100, 0, 100, 400, QColor::fromHsv(band * 45, 200, 220));
  p.fillRect(0, 190, 800, 20, Qt::white);  // the horizon
  p.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  img.save(&buffer, "JPG", 90);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // What the programs keep per user (the last codec chosen) goes to a folder
  // of this process, not the user's, and no other test process sees it.
  const QTemporaryDir settings;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
  static const QByteArray sample = SamplePanorama();
  static const vq::ResourceRegistration registration(
      "vq360s", "vjpg", reinterpret_cast<const unsigned char*>(sample.constData()), std::size_t(sample.size()));
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
