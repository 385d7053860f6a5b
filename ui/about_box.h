#pragma once
// The about box of every program: program icon, product caption and version,
// a web link and a mail link; it fades out when closed. Modal: its owner takes
// no input while it is open, but the box itself stays usable.
#include <QtCore/QRect>
#include <QtWidgets/QDialog>

#include <string>

namespace vq::ui {

inline constexpr const char* kWebAddress = "https://www.vq360.example/";
inline constexpr const char* kMailAddress = "info@vq360.example";

// What differs between the programs' about boxes.
struct AboutBoxSpec {
  std::string caption;               // window title
  std::string product = "Kelvara 360 Video";
  std::string version = "ver 4.50";  // second line of label 2001
  double unitX = 1.5;                // pixels per horizontal dialog unit
  double unitY = 1.6;                // pixels per vertical dialog unit
  QRect titleRect{60, 5, 110, 30};   // label 2001, dialog units
  int titlePixelSize = 13;           // its bold text
  int linkSplit = 60;  // the mail link spans 0..linkSplit, the web link the rest
  // What the program is for and how to use it, shown between the title and
  // the links (rich text).
  std::string description =
      "Views 360-degree panoramas: JPEG pictures and AVI movies with their sound.<br><br>"
      "Turn the view with the arrow keys or by dragging in the picture; zoom with Shift and Ctrl or the "
      "mouse wheel.";
  int fadeStep = 5;    // opacity steps of the fade, out of 255
  int fadeSleepMs = 3;
};

class AboutBox : public QDialog {
  Q_OBJECT
 public:
  AboutBox(const AboutBoxSpec& spec, QWidget* owner);
  // Lowest opacity the fade reached, in 0..255 (255 before any fade).
  int fadedTo() const { return m_fadedTo; }

 protected:
  void closeEvent(QCloseEvent* e) override;
  void reject() override;

 private:
  void FadeOutWindow();
  AboutBoxSpec m_spec;
  int m_fadedTo = 255;
  bool m_fading = false;
};

// Opens the about box modally, the owner disabled meanwhile; returns when it
// has been closed.
void RunAboutBox(const AboutBoxSpec& spec, QWidget* owner);

}  // namespace vq::ui
