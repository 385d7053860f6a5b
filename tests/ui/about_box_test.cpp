/*
 * Checks the about box built from a viewer profile: its caption and colours, that its link labels
 * open their targets, how closing fades it, that it blocks its panel while open, and that the
 * viewer's help opens a guide file. The fixture installs a desktop opener that records each
 * requested URL instead of opening it, and restores the default afterwards, so each test reads
 * what would have been opened from `opened`.
 */
#include "ui/about_box.h"
#include "ui/desktop.h"

#include <QtCore/QDir>
#include <QtCore/QTimer>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>

#include <gtest/gtest.h>

#include <vector>

#include "viewer/viewer_app.h"

namespace vq::viewer {
namespace {

using namespace vq::ui;

class AboutBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The lambda captures `this`, so TearDown must reset the opener before the fixture is
    // destroyed, or a later call would write into a dead vector.
    SetDesktopOpener([this](const QUrl& url) { opened.push_back(url); });
  }
  void TearDown() override { SetDesktopOpener({}); }

  // Sends a left press and then a release straight to the widget at point (3, 3), so no window
  // system has to deliver them and a label that acts on a click sees both halves.
  void Click(QWidget* w) {
    const QPointF at(3, 3);
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QApplication::sendEvent(w, &release);
  }

  std::vector<QUrl> opened;
};

TEST_F(AboutBoxTest, ShowsCaptionVersionAndColours) {
  QWidget panel;
  // The parent panel is only a parent for the box; it is never shown in this test.
  AboutBox box(PanorecViewerProfile().about, &panel);
  EXPECT_EQ(box.windowTitle(), "Kelvara 360 Video");
  EXPECT_EQ(box.palette().color(QPalette::Window), QColor(20, 50, 195));
  auto* title = box.findChild<QLabel*>("2001");
  ASSERT_NE(title, nullptr);
  EXPECT_TRUE(title->text().endsWith("\nver 4.50"));
  EXPECT_EQ(title->palette().color(QPalette::WindowText), QColor(180, 170, 95));
  auto* web = box.findChild<QLabel*>("2004");
  auto* mail = box.findChild<QLabel*>("2002");
  ASSERT_TRUE(web && mail);
  EXPECT_TRUE(web->text().startsWith("web page:   "));
  EXPECT_TRUE(mail->text().startsWith("email: "));
  EXPECT_EQ(web->palette().color(QPalette::Window), QColor(0, 0, 127));
  // The other profile gives a different caption, so the caption comes from the profile and is not
  // fixed in the box.
  EXPECT_EQ(AboutBox(PanoviewViewerProfile().about, &panel).windowTitle(), "VQ TOOLS");
}

TEST_F(AboutBoxTest, LinksShowTheHandAndOpenTheirAddresses) {
  AboutBox box(PanorecViewerProfile().about, nullptr);
  auto* web = box.findChild<QLabel*>("2004");
  auto* mail = box.findChild<QLabel*>("2002");
  // Only the two link labels carry the bitmap hand cursor; the box itself and its title label keep
  // the arrow.
  EXPECT_EQ(web->cursor().shape(), Qt::BitmapCursor);
  EXPECT_EQ(mail->cursor().shape(), Qt::BitmapCursor);
  EXPECT_EQ(box.cursor().shape(), Qt::ArrowCursor);
  EXPECT_EQ(box.findChild<QLabel*>("2001")->cursor().shape(), Qt::ArrowCursor);
  Click(web);
  Click(mail);
  // Each click records exactly one URL, in click order: the web address first, then the mail
  // address prefixed with "mailto:".
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0], QUrl(kWebAddress));
  EXPECT_EQ(opened[1], QUrl(QString("mailto:") + kMailAddress));
}

TEST_F(AboutBoxTest, ClosingFadesOutToTheProgramsLastOpacity) {
  struct Case {
    const ViewerProfile* profile;
    int last;
  };
  // Each profile ends its fade at its own opacity, 0 for one and 3 for the other, while a shown
  // box always starts fully opaque at 255.
  for (const Case& c : {Case{&PanorecViewerProfile(), 0}, Case{&PanoviewViewerProfile(), 3}}) {
    AboutBox box(c.profile->about, nullptr);
    box.show();
    EXPECT_EQ(box.fadedTo(), 255);
    box.close();
    EXPECT_EQ(box.fadedTo(), c.last) << c.profile->programName;
    EXPECT_FALSE(box.isVisible());
  }
}

TEST_F(AboutBoxTest, PanelIsDisabledWhileTheBoxIsOpen) {
  QWidget panel;
  panel.show();
  bool disabledWhileOpen = false;
  // RunAboutBox blocks in its own modal loop, so the check runs from a timer about 50 ms later; it
  // reads the panel's state and then closes the box, without which RunAboutBox would never return
  // and the test would hang.
  QTimer::singleShot(50, [&] {
    disabledWhileOpen = !panel.isEnabled();
    if (QWidget* box = QApplication::activeModalWidget()) box->close();
  });
  RunAboutBox(PanorecViewerProfile().about, &panel);
  EXPECT_TRUE(disabledWhileOpen);
  EXPECT_TRUE(panel.isEnabled());
}

TEST_F(AboutBoxTest, HelpOpensTheGuideInTheCurrentFolder) {
  // OpenHelp goes through the same opener, and the guide is looked up in the working directory.
  ViewerApp app(PanoviewProgram());
  app.OpenHelp();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], QUrl::fromLocalFile(QDir::current().absoluteFilePath("vq_video.pdf")));
}

}  // namespace
}  // namespace vq::viewer
