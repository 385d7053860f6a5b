/*
 * Builds the about dialog from a ViewerProfile, placing each child in dialog units scaled by the
 * profile's unitX and unitY. Closing the box and pressing Escape both run a timed opacity fade
 * before the dialog ends. Link labels and OpenWithDesktop share one replaceable opener, so tests
 * can catch addresses instead of launching a desktop program. RunAboutBox keeps the panel disabled
 * while the modal loop runs.
 */
#include "viewer/about_box.h"

#include <QtCore/QThread>
#include <QtGui/QCloseEvent>
#include <QtGui/QDesktopServices>
#include <QtGui/QGuiApplication>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFrame>
#include <QtWidgets/QLabel>

#include <cmath>
#include <utility>

#include "viewer/art.h"

namespace vq::viewer {
namespace {

// Function-local static, so the opener exists before its first use; when empty, addresses go to
// QDesktopServices.
std::function<void(const QUrl&)>& Opener() {
  static std::function<void(const QUrl&)> opener;
  return opener;
}

// A label that opens an address when clicked, with the hand cursor over it.
class LinkLabel : public QLabel {
 public:
  LinkLabel(const QString& text, QUrl target, QWidget* parent) : QLabel(text, parent), m_target(std::move(target)) {
    setCursor(LoadHandCursor());
  }

 protected:
  void mouseReleaseEvent(QMouseEvent* e) override {
    // Opens only when the left button is released inside the label, so a press dragged off the
    // label does not open anything.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) OpenWithDesktop(m_target);
  }

 private:
  QUrl m_target;
};

void Colour(QWidget* w, QColor background, QColor text) {
  QPalette pal = w->palette();
  pal.setColor(QPalette::Window, background);
  pal.setColor(QPalette::WindowText, text);
  w->setPalette(pal);
  w->setAutoFillBackground(true);
}

}  // namespace

// Decided by platform name alone: any platform other than these three is taken to support opacity.
bool WindowOpacitySupported() {
  const QString platform = QGuiApplication::platformName();
  return platform != "offscreen" && platform != "minimal" && platform != "vnc";
}

void OpenWithDesktop(const QUrl& url) {
  if (Opener()) return Opener()(url);
  QDesktopServices::openUrl(url);
}

void SetDesktopOpener(std::function<void(const QUrl&)> opener) { Opener() = std::move(opener); }

AboutBox::AboutBox(const ViewerProfile& profile, QWidget* panel) : QDialog(panel), m_profile(profile) {
  // Converts dialog units to pixels, rounding each value on its own: with unitX 1.5, x 10 gives 15
  // pixels and w 190 gives 285.
  auto du = [&](int x, int y, int w, int h) {
    return QRect(int(std::lround(x * profile.unitX)), int(std::lround(y * profile.unitY)),
                 int(std::lround(w * profile.unitX)), int(std::lround(h * profile.unitY)));
  };
  setWindowTitle(QString::fromStdString(profile.aboutCaption));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  setWindowModality(Qt::WindowModal);
  setFixedSize(du(0, 0, 210, 220).size());
  Colour(this, QColor(20, 50, 195), QColor(255, 0, 0));
  if (WindowOpacitySupported()) setWindowOpacity(1.0);

  auto* icon = new QLabel(this);
  icon->setObjectName("icon");
  icon->setPixmap(LoadProgramIcon().pixmap(32, 32));
  icon->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  // Only the top-left of the unit rectangle is used; the icon keeps a fixed 36 by 36 pixel frame
  // around its 32-pixel picture.
  icon->setGeometry(QRect(du(10, 5, 0, 0).topLeft(), QSize(36, 36)));

  QFont titleFont("DejaVu Sans");
  titleFont.setPixelSize(13);
  titleFont.setBold(true);
  auto* title = new QLabel(QString::fromStdString("Kelvara 360 Video") + "\n" + kVersionText, this);
  title->setObjectName("2001");
  title->setFont(titleFont);
  title->setAlignment(Qt::AlignCenter);
  const QRect t = profile.aboutTitleRect;
  title->setGeometry(du(t.x(), t.y(), t.width(), t.height()));
  Colour(title, QColor(20, 50, 195), QColor(180, 170, 95));

  auto* line = new QFrame(this);
  line->setFrameStyle(QFrame::HLine | QFrame::Sunken);
  line->setGeometry(du(10, 35, 190, 2));

  QFont linkFont("DejaVu Sans");
  linkFont.setPixelSize(8);
  // linkSplit divides the 211-unit link row: the mail field covers 0..split and the web field
  // covers split..211.
  const int split = profile.linkSplit;
  auto* web = new LinkLabel(QString("web page:   ") + kWebAddress, QUrl(kWebAddress), this);
  web->setObjectName("2004");
  web->setGeometry(du(split, 169, 211 - split, 11));
  auto* mail = new LinkLabel(QString("email: ") + kMailAddress, QUrl(QString("mailto:") + kMailAddress), this);
  mail->setObjectName("2002");
  mail->setGeometry(du(0, 169, split, 11));
  for (QLabel* link : {static_cast<QLabel*>(web), static_cast<QLabel*>(mail)}) {
    link->setFont(linkFont);
    link->setAlignment(Qt::AlignCenter);
    link->setWordWrap(true);  // the narrow mail field takes its address on a second line
    link->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Colour(link, QColor(0, 0, 127), QColor(220, 210, 120));
  }
  setWindowIcon(LoadProgramIcon());
}

void AboutBox::FadeOutWindow() {
  // 255, 250, ... 0 (panoview: 255, 251, ... 3). Without window opacity the
  // loop only waits.
  const bool layered = WindowOpacitySupported();
  // Each pass sleeps fadeSleepMs, so the fade lasts about (255 / fadeStep + 1) × fadeSleepMs; a
  // step of 5 with 10 ms gives 52 passes, roughly half a second.
  for (int alpha = 255; alpha >= 0; alpha -= m_profile.fadeStep) {
    if (layered) setWindowOpacity(alpha / 255.0);
    m_fadedTo = alpha;
    // User input is excluded so clicks cannot re-enter the dialog during the fade, while repaints
    // still show each opacity step.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    QThread::msleep(static_cast<unsigned long>(m_profile.fadeSleepMs));
  }
}

void AboutBox::closeEvent(QCloseEvent* e) {
  // m_fading is never cleared, so once either close path has faded the window, the other one does
  // not fade it again.
  if (!m_fading) {
    m_fading = true;
    FadeOutWindow();
  }
  e->accept();
  QDialog::closeEvent(e);
}

void AboutBox::reject() {
  // Escape ends the box the same way as its close box.
  if (!m_fading) {
    m_fading = true;
    FadeOutWindow();
  }
  QDialog::reject();
}

void RunAboutBox(const ViewerProfile& profile, QWidget* panel) {
  AboutBox box(profile, panel);
  // The panel is disabled around exec so it takes no clicks while the box is open; the box is
  // destroyed when this returns.
  if (panel) panel->setEnabled(false);
  box.exec();
  if (panel) panel->setEnabled(true);
}

}  // namespace vq::viewer
