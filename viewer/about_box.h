#pragma once
// The about box: program icon, product caption and version, a web link and
// a mail link; it fades out when closed. Also the help document of panoview.
#include <QtCore/QUrl>
#include <QtWidgets/QDialog>

#include <functional>

#include "viewer/profile.h"

namespace vq::viewer {

inline constexpr const char* kVersionText = "ver 4.50";
inline constexpr const char* kWebAddress = "https://www.vq360.example/";
inline constexpr const char* kMailAddress = "info@vq360.example";

class AboutBox : public QDialog {
  Q_OBJECT
 public:
  AboutBox(const ViewerProfile& profile, QWidget* panel);
  // Lowest opacity the fade reached, in 0..255 (255 before any fade).
  int fadedTo() const { return m_fadedTo; }

 protected:
  void closeEvent(QCloseEvent* e) override;
  void reject() override;

 private:
  void FadeOutWindow();
  const ViewerProfile& m_profile;
  int m_fadedTo = 255;
  bool m_fading = false;
};

// Opens the about box modally; returns when it has been closed.
void RunAboutBox(const ViewerProfile& profile, QWidget* panel);

// Whether the platform can change a window's opacity (the offscreen and
// minimal platforms cannot).
bool WindowOpacitySupported();

// Opens a document, web page or mail address with the desktop's default
// program; the result is not looked at.
void OpenWithDesktop(const QUrl& url);
// Test seam: receives every address instead of the desktop.
void SetDesktopOpener(std::function<void(const QUrl&)> opener);

}  // namespace vq::viewer
