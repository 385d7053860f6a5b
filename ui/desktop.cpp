/*
 * Sends addresses to a replaceable test function or, when none is set, to the desktop services.
 * Window opacity support is judged from the platform plugin's name.
 */
#include "ui/desktop.h"

#include <QtGui/QDesktopServices>
#include <QtGui/QGuiApplication>

#include <utility>

namespace vq::ui {
namespace {

std::function<void(const QUrl&)>& Opener() {
  static std::function<void(const QUrl&)> opener;
  return opener;
}

}  // namespace

void OpenWithDesktop(const QUrl& url) {
  if (Opener()) return Opener()(url);
  QDesktopServices::openUrl(url);
}

void SetDesktopOpener(std::function<void(const QUrl&)> opener) { Opener() = std::move(opener); }

bool WindowOpacitySupported() {
  const QString platform = QGuiApplication::platformName();
  // Only these three plugin names answer false; any other platform counts as supporting opacity.
  return platform != "offscreen" && platform != "minimal" && platform != "vnc";
}

}  // namespace vq::ui
