#include "ui/about_box.h"

#include <QtCore/QThread>
#include <QtGui/QCloseEvent>
#include <QtGui/QFontMetrics>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFrame>
#include <QtWidgets/QLabel>

#include <cmath>

#include "ui/art.h"
#include "ui/colours.h"
#include "ui/desktop.h"
#include "ui/link_label.h"

namespace vq::ui {

// The box has no parent widget: a disabled owner would otherwise disable the
// box with it. The window system still keeps it above its owner.
AboutBox::AboutBox(const AboutBoxSpec& spec, QWidget* owner) : QDialog(nullptr), m_spec(spec) {
  auto du = [&](int x, int y, int w, int h) {
    return QRect(int(std::lround(x * spec.unitX)), int(std::lround(y * spec.unitY)),
                 int(std::lround(w * spec.unitX)), int(std::lround(h * spec.unitY)));
  };
  setWindowTitle(QString::fromStdString(spec.caption));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  setWindowModality(Qt::ApplicationModal);
  setFixedSize(du(0, 0, 210, 220).size());
  SetColours(this, QColor(20, 50, 195), QColor(255, 0, 0));
  if (WindowOpacitySupported()) setWindowOpacity(1.0);
  if (owner) {
    winId();
    if (QWindow* w = windowHandle(); w && owner->window()->windowHandle())
      w->setTransientParent(owner->window()->windowHandle());
    // Centred over its owner's screen, as the platform centres owned boxes.
    if (const QScreen* screen = owner->screen())
      move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
  }

  auto* icon = new QLabel(this);
  icon->setObjectName("icon");
  icon->setPixmap(LoadProgramIcon().pixmap(32, 32));
  icon->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  icon->setGeometry(QRect(du(10, 5, 0, 0).topLeft(), QSize(36, 36)));

  QFont titleFont("DejaVu Sans");
  titleFont.setPixelSize(spec.titlePixelSize);
  titleFont.setBold(true);
  auto* title = new QLabel(QString::fromStdString(spec.product + "\n" + spec.version), this);
  title->setObjectName("2001");
  title->setFont(titleFont);
  title->setAlignment(Qt::AlignCenter);
  const QRect t = spec.titleRect;
  title->setGeometry(du(t.x(), t.y(), t.width(), t.height()));
  SetColours(title, QColor(20, 50, 195), QColor(180, 170, 95));

  auto* line = new QFrame(this);
  line->setFrameStyle(QFrame::HLine | QFrame::Sunken);
  line->setGeometry(du(10, 35, 190, 2));

  // The body: what the program does, how to use it and what it is built on,
  // so the box reads as a finished page rather than an empty field.
  QFont bodyFont("DejaVu Sans");
  bodyFont.setPixelSize(11);
  auto* body = new QLabel(QString::fromStdString(spec.description) +
                              "<br><br><small>Built with Qt, FFmpeg, libjpeg-turbo and SDL.</small>",
                          this);
  body->setObjectName("body");
  body->setFont(bodyFont);
  body->setTextFormat(Qt::RichText);
  body->setWordWrap(true);
  body->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  body->setGeometry(du(14, 48, 182, 136));
  SetColours(body, QColor(20, 50, 195), QColor(225, 220, 190));

  // Two lines high, so the mail address fits under its caption.
  QFont linkFont("DejaVu Sans");
  linkFont.setPixelSize(9);
  const int split = spec.linkSplit;
  auto* web = new LinkLabel(QString("web page:   ") + kWebAddress, QUrl(kWebAddress), this);
  web->setObjectName("2004");
  web->setGeometry(du(split, 192, 211 - split, 20));
  auto* mail = new LinkLabel(QString("email: ") + kMailAddress, QUrl(QString("mailto:") + kMailAddress), this);
  mail->setObjectName("2002");
  mail->setGeometry(du(0, 192, split, 20));
  for (QLabel* link : {static_cast<QLabel*>(web), static_cast<QLabel*>(mail)}) {
    // The longest line (the address, once wrapped) must fit inside the
    // sunken frame: the font steps down until it does.
    QFont font = linkFont;
    const QString longest = link == mail ? QString(kMailAddress) : link->text();
    while (font.pixelSize() > 6 && QFontMetrics(font).horizontalAdvance(longest) > link->width() - 6)
      font.setPixelSize(font.pixelSize() - 1);
    link->setFont(font);
    link->setAlignment(Qt::AlignCenter);
    link->setWordWrap(true);  // the narrow mail field takes its address on a second line
    link->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    SetColours(link, QColor(0, 0, 127), QColor(220, 210, 120));
  }
  setWindowIcon(LoadProgramIcon());
}

void AboutBox::FadeOutWindow() {
  // Without window opacity the loop only waits.
  const bool layered = WindowOpacitySupported();
  for (int alpha = 255; alpha >= 0; alpha -= m_spec.fadeStep) {
    if (layered) setWindowOpacity(alpha / 255.0);
    m_fadedTo = alpha;
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    QThread::msleep(static_cast<unsigned long>(m_spec.fadeSleepMs));
  }
}

void AboutBox::closeEvent(QCloseEvent* e) {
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

void RunAboutBox(const AboutBoxSpec& spec, QWidget* owner) {
  AboutBox box(spec, owner);
  if (owner) owner->setEnabled(false);
  box.exec();
  if (owner) owner->setEnabled(true);
}

}  // namespace vq::ui
