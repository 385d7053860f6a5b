/*
 * Checks a ControlPanel built from a viewer profile. Each control's class, pixel place, bitmap,
 * text, tooltip and enabled state must follow that profile's table. Further tests cover which
 * controls each program has, colours, the window's size, flags and outline mask, and the bitmap,
 * label and width setters. The last tests check input: clicks and mouse releases emit `command`
 * with the control id, a drag on bare skin moves the panel, and closing is refused until EndPanel.
 * Each test builds its own panel, so no state passes between tests.
 */
#include "viewer/panel.h"

#include <QtGui/QMouseEvent>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QSlider>

#include <gtest/gtest.h>

#include <cmath>

namespace vq::viewer {
namespace {

// One row of the expected table, compared field by field against the control with that id.
struct ControlCase {
  int id;
  const char* metaClass;
  // For instance, 106 pixels is a 72-unit width (72 × 1.475 = 106.2), and 26 pixels a 16-unit
  // height (16 × 1.615 = 25.84).
  QRect pixels;  // the dialog units at 1.475 × 1.615 pixels each, rounded by hand
  // Only image buttons have a picture, so only those rows are cast to ImageButton below.
  const char* picture;  // bitmap name, or nullptr for a text control
  // Null for controls that show no text, such as the image buttons, the scroll bar and the slider;
  // their text is then not checked.
  const char* text;     // text for text controls
  const char* tooltip;
  bool enabled;
};

// A cross-section of the panorec table: every kind, the quoted blanks, the
// tooltips that read the wrong way round, and the controls created disabled.
const ControlCase kPanorecControls[] = {
    {3001, "vq::ui::ImageButton", {186, 66, 106, 26}, "power1", nullptr, " Power ON/OFF ", true},
    {3002, "vq::ui::ImageButton", {186, 42, 106, 26}, "butt14", nullptr, "Load new virtual reality file", true},
    {3004, "vq::ui::ImageButton", {186, 90, 106, 26}, "butt24", nullptr, " Freeze/Play video stream ", true},
    {3009, "vq::ui::ImageButton", {-4, 204, 82, 29}, "soft1", nullptr, " Soften effect ", true},
    {3907, "vq::ui::ImageButton", {115, 44, 24, 24}, "lup1", nullptr, " Zoom out ", true},
    {3908, "vq::ui::ImageButton", {162, 44, 24, 24}, "rup1", nullptr, " Zoom in ", true},
    {3858, "vq::ui::ImageButton", {99, 68, 15, 48}, "fps", nullptr, "Set FPS for output AVI", false},
    {8702, "vq::ui::ImageButton", {230, 2, 16, 17}, "os2", nullptr, "Full size/Restore ", true},
    {3421, "QPushButton", {25, 50, 59, 18}, nullptr, "Small", "Full size/Restore ", true},
    {3424, "QPushButton", {25, 108, 59, 18}, nullptr, "Full size", "Full size/Restore ", true},
    {3855, "QCheckBox", {99, 118, 181, 14}, nullptr, "Still Record", "Write Still AVI movie", false},
    {3878, "QLabel", {100, 50, 14, 15}, nullptr, "", "The Still AVI, Record Indicator", true},
    {4801, "QLabel", {34, 149, 44, 13}, nullptr, "", "", true},
    {4500, "QLabel", {80, 204, 128, 58}, nullptr, "", "", true},
    {3011, "QScrollBar", {27, 26, 236, 13}, nullptr, nullptr, "Select video stream position", true},
    {6000, "QSlider", {267, 134, 15, 68}, nullptr, nullptr, " Viewing speed control ", true},
};

TEST(PanelTest, PanorecControlsSitAtTheirPlacesWithPictureTextTooltipAndState) {
  const ViewerProfile& profile = PanorecViewerProfile();
  ControlPanel panel(profile);
  for (const ControlCase& c : kPanorecControls) {
    SCOPED_TRACE(c.id);
    // ASSERT ends the whole test on a missing id, not just this row, since the checks below would
    // dereference a null widget.
    QWidget* w = panel.control(c.id);
    ASSERT_NE(w, nullptr);
    // For the project's own widgets, the class name includes its namespace.
    EXPECT_STREQ(w->metaObject()->className(), c.metaClass);
    EXPECT_EQ(w->geometry(), c.pixels);
    if (c.picture) {
      EXPECT_EQ(panel.controlBitmap(c.id), c.picture);
      // The name alone is not enough: the bitmap must also have been found and loaded.
      EXPECT_FALSE(static_cast<ImageButton*>(w)->bitmap().isNull());
    }
    // Push buttons and check boxes are compared through QAbstractButton; for other kinds the cast
    // yields null and the check is skipped.
    if (auto* b = qobject_cast<QAbstractButton*>(w); b && c.text) {
      EXPECT_EQ(b->text(), c.text);
    }
    if (auto* l = qobject_cast<QLabel*>(w); l && c.text) {
      EXPECT_EQ(l->text(), c.text);
    }
    // Tooltips are compared exactly, with their leading and trailing blanks.
    EXPECT_EQ(w->toolTip(), c.tooltip);
    EXPECT_EQ(w->isEnabled(), c.enabled);
  }
}

TEST(PanelTest, ImagesTakeTheSizeOfTheirBitmaps) {
  ControlPanel panel(PanorecViewerProfile());
  QWidget* inverse = panel.control(kIdInverse);
  ASSERT_NE(inverse, nullptr);
  // The place comes from units (83 × 1.615 = 134.045, so y = 134), but the 23 × 23 size comes from
  // the bitmap.
  EXPECT_EQ(inverse->geometry(), QRect(0, 134, 23, 23));  // at (0, 83) units
  EXPECT_EQ(panel.controlBitmap(kIdFog), "nights5");
  EXPECT_EQ(panel.control(kIdFog)->toolTip(), " Fog control ");
}

TEST(PanelTest, EachProgramHasOnlyItsOwnControls) {
  ControlPanel rec(PanorecViewerProfile());
  ControlPanel view(PanoviewViewerProfile());
  // The first list exists only in panorec, the second only in panoview.
  for (int id : {3855, 3858, 3878, 3421, 3422, 3423, 3424}) {
    EXPECT_TRUE(rec.hasControl(id)) << id;
    EXPECT_FALSE(view.hasControl(id)) << id;
  }
  for (int id : {1000, 1002, 1003, 1004, 3003, 3270}) {
    EXPECT_FALSE(rec.hasControl(id)) << id;
    EXPECT_TRUE(view.hasControl(id)) << id;
  }
  EXPECT_EQ(view.control(3003)->toolTip(), " Help about viewer ");
  EXPECT_EQ(view.control(1004)->toolTip(), "Load new virtual reality file");
  // Placed at −1000 units, rounded to pixels with that profile's own unit width.
  EXPECT_EQ(view.control(1004)->geometry().x(), int(std::lround(-1000 * PanoviewViewerProfile().unitX)));
  EXPECT_FALSE(view.control(1003)->isEnabled());
  // The leading blank in the label text is kept.
  EXPECT_EQ(static_cast<QLabel*>(view.control(1002))->text(), " Kelvara Video");
}

TEST(PanelTest, ColoursFollowTheProgram) {
  ControlPanel rec(PanorecViewerProfile());
  ControlPanel view(PanoviewViewerProfile());
  // Reads the background and text colour a control was given through its palette.
  auto colours = [](QWidget* w) {
    return std::pair(w->palette().color(QPalette::Window), w->palette().color(QPalette::WindowText));
  };
  EXPECT_EQ(colours(rec.control(kIdNotice)), std::pair(QColor(136, 200, 229), QColor(100, 20, 170)));
  EXPECT_EQ(colours(view.control(kIdNotice)), std::pair(QColor(136, 200, 229), QColor(0, 0, 255)));
  EXPECT_EQ(colours(rec.control(kIdPositionBar)).first, QColor(240, 220, 0));
  EXPECT_EQ(colours(view.control(kIdPositionBar)).first, QColor(200, 180, 0));
  EXPECT_EQ(colours(rec.control(kIdClock)), std::pair(QColor(175, 196, 176), QColor(41, 100, 65)));
  EXPECT_EQ(colours(rec.control(kIdStillRecord)), std::pair(QColor(170, 162, 0), QColor(90, 83, 0)));
}

TEST(PanelTest, WindowIsTheSkinClippedToItsOutline) {
  struct Case {
    const ViewerProfile* profile;
    QSize size;
    std::vector<QPoint> inside, outside;
  };
  const Case cases[] = {
      {&PanorecViewerProfile(), {295, 315}, {{150, 150}, {20, 20}, {280, 300}}, {{3, 3}, {293, 3}, {3, 312}, {292, 312}}},
      // panoview: the cut lower right corner lies outside as well.
      {&PanoviewViewerProfile(), {469, 474}, {{100, 100}, {460, 200}, {290, 400}}, {{3, 3}, {466, 4}, {460, 460}, {400, 350}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.profile->programName);
    ControlPanel panel(*c.profile);
    EXPECT_EQ(panel.size(), c.size);
    // The panel has no window frame. Whether it stays on top follows the profile flag.
    EXPECT_TRUE(panel.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(bool(panel.windowFlags() & Qt::WindowStaysOnTopHint), c.profile->panelOnTop);
    const QRegion mask = panel.mask();
    // Points well inside the skin lie in the mask. Points a few pixels in from the corners lie
    // outside it, so the outline cuts them off.
    for (QPoint p : c.inside) EXPECT_TRUE(mask.contains(p)) << p.x() << "," << p.y();
    for (QPoint p : c.outside) EXPECT_FALSE(mask.contains(p)) << p.x() << "," << p.y();
  }
  // Each program sets its own window title.
  EXPECT_EQ(ControlPanel(PanorecViewerProfile()).windowTitle(), "Zentro 360 Video");
  EXPECT_EQ(ControlPanel(PanoviewViewerProfile()).windowTitle(), "VQ 360 Video");
}

TEST(PanelTest, SetControlBitmapIgnoresCaseAndLeavesUnknownNamesBlank) {
  ControlPanel panel(PanorecViewerProfile());
  // The name is found whatever its case. The name read back may keep either case, so it is
  // compared in lower case.
  panel.SetControlBitmap(kIdPower, "POWER2");
  EXPECT_EQ(panel.controlBitmap(kIdPower).toLower(), "power2");
  auto* power = static_cast<ImageButton*>(panel.control(kIdPower));
  // The loaded bitmap's own size, 100 × 16.
  EXPECT_EQ(power->bitmap().size(), QSize(100, 16));
  panel.SetControlBitmap(kIdPower, "no-such-bitmap");
  // An unknown name leaves a null bitmap and an empty name; the old bitmap is not kept.
  EXPECT_TRUE(power->bitmap().isNull());
  EXPECT_EQ(panel.controlBitmap(kIdPower), "");
  // The same setter works on an image control, not only on buttons.
  panel.SetControlBitmap(kIdInverse, "nights2");
  EXPECT_EQ(panel.controlBitmap(kIdInverse), "nights2");
}

TEST(PanelTest, LabelSettersChangeTextColoursAndWidth) {
  const ViewerProfile& profile = PanorecViewerProfile();
  ControlPanel panel(profile);
  // The profile's display rows are added, and the setters below are then used on labels from them.
  panel.AddControls(profile.display);
  panel.SetLabelText(kIdSizeText, "1600x800");
  EXPECT_EQ(panel.labelText(kIdSizeText), "1600x800");
  panel.SetLabelColours(kIdRecordIndicator, Qt::red, Qt::white);
  EXPECT_EQ(panel.control(kIdRecordIndicator)->palette().color(QPalette::Window), QColor(Qt::red));
  panel.SetControlWidth(kIdVolumeGauge, 35);
  // Widths are given in units: 35 × 1.475 = 51.625, which rounds to 52 pixels for panorec.
  EXPECT_EQ(panel.control(kIdVolumeGauge)->width(), int(std::lround(35 * profile.unitX)));
}

TEST(PanelTest, DisplayRowsLieLowerInPanoview) {
  const ViewerProfile& view = PanoviewViewerProfile();
  ControlPanel panel(view);
  // The notice is removed, then created again from the display rows, which replace its text and
  // tooltip.
  panel.RemoveControl(kIdNotice);
  panel.AddControls(view.display);
  // (23, 188, 19, 8), (117, 249, 21, 8) and (67, 197, 40, 8) units at
  // 469/318 × 474/290 pixels each.
  EXPECT_EQ(panel.control(4701)->geometry(), QRect(34, 307, 28, 13));
  EXPECT_EQ(panel.control(4514)->geometry(), QRect(173, 407, 31, 13));
  EXPECT_EQ(panel.control(1001)->geometry(), QRect(99, 322, 59, 13));
  EXPECT_EQ(static_cast<QLabel*>(panel.control(kIdNotice))->text(), "video");
  EXPECT_EQ(panel.control(kIdNotice)->toolTip(), "");
}

TEST(PanelTest, ClicksBecomeCommandsWithTheControlId) {
  ControlPanel panel(PanorecViewerProfile());
  panel.show();
  QSignalSpy spy(&panel, &ControlPanel::command);
  static_cast<QAbstractButton*>(panel.control(kIdPower))->click();
  static_cast<QAbstractButton*>(panel.control(kIdSmall))->click();
  // This control gets raw mouse events instead of a click() call, so a press and release must make
  // its command.
  QWidget* noise = panel.control(kIdNoise);
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), noise->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), noise->mapToGlobal(QPointF(5, 5)),
                      Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(noise, &press);
  QApplication::sendEvent(noise, &release);
  // Exactly one command per click, in the order of the clicks.
  ASSERT_EQ(spy.count(), 3);
  EXPECT_EQ(spy.at(0).at(0).toInt(), kIdPower);
  EXPECT_EQ(spy.at(1).at(0).toInt(), kIdSmall);
  EXPECT_EQ(spy.at(2).at(0).toInt(), kIdNoise);
}

TEST(PanelTest, SkinDragsThePanelButControlsDoNot) {
  ControlPanel panel(PanorecViewerProfile());
  panel.move(100, 100);
  panel.show();
  QApplication::processEvents();
  const QPoint start = panel.pos();
  auto drag = [&](QWidget* target, QPoint local) {
    // Global positions only need to agree with each other. Each event is made
    // just before it is sent: mouse events share the device's point state.
    const QPointF g = QPointF(panel.pos() + target->mapTo(&panel, local));
    const QPointF d(30, 20);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(local), g, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QMouseEvent move(QEvent::MouseMove, QPointF(local) + d, g + d, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(local) + d, g + d, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(target, &release);
    QApplication::processEvents();  // the window system confirms the move
  };
  // A press that starts on a control leaves the panel where it was.
  drag(panel.control(kIdPower), QPoint(5, 5));
  EXPECT_EQ(panel.pos(), start);
  drag(&panel, QPoint(150, 290));  // bare skin near the foot
  EXPECT_EQ(panel.pos(), start + QPoint(30, 20));
}

TEST(PanelTest, CloseRequestIsHandedOnUntilThePanelEnds) {
  ControlPanel panel(PanorecViewerProfile());
  panel.show();
  QSignalSpy spy(&panel, &ControlPanel::systemCloseRequested);
  // close() is refused, and the request is passed on once through the signal. EndPanel is what
  // finally hides the panel.
  EXPECT_FALSE(panel.close());
  EXPECT_EQ(spy.count(), 1);
  EXPECT_TRUE(panel.isVisible());
  panel.EndPanel();
  EXPECT_FALSE(panel.isVisible());
}

}  // namespace
}  // namespace vq::viewer
