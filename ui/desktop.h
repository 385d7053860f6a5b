#pragma once
// Opening documents, web pages and mail addresses with the desktop's default
// program, and what the platform can do with windows.
#include <QtCore/QUrl>

#include <functional>

namespace vq::ui {

// The result is not looked at: nothing is reported when no program opens it.
void OpenWithDesktop(const QUrl& url);
// Test seam: receives every address instead of the desktop; empty restores it.
void SetDesktopOpener(std::function<void(const QUrl&)> opener);

// Whether the platform can change a window's opacity (the offscreen and
// minimal platforms cannot).
bool WindowOpacitySupported();

}  // namespace vq::ui
