// The converter window offscreen: its controls, the cut controls and their
// labels, the settings file, the position bar, loading, converting and
// closing. File and codec dialogs are answered through their seams, message
// boxes answered at once and recorded.
#include <QtCore/QDir>
#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollBar>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "converter/settings.h"
#include "media/movie/movie_file.h"
#include "ui/compression_dialog.h"
#include "ringconv/converter_window.h"
#include "ringconv/picture_area.h"
#include "converter/ring_detect.h"
#include "tests/converter/ring_movies.h"
#include "tests/converter/synthetic_rings.h"
#include "tests/converter/test_dirs.h"
#include "tests/support/command_output.h"
#include "tests/support/spherical_boxes.h"
#include "tests/viewer/wait.h"
#include "ui/about_box.h"
#include "ui/file_dialog.h"
#include "ui/image_button.h"
#include "ui/message_box.h"
#include "ui/signal_relay.h"

namespace vq::ringconv {
namespace {

namespace fs = std::filesystem;
using vq::viewer::test::WaitFor;

// Fixture that runs each test inside its own fresh folder, with message boxes answered
// automatically and their history recorded, so every test starts with no settings file and no
// recorded boxes or file dialog requests.
class WindowTest : public ::testing::Test {
 protected:
  // The previous working folder is saved before changing into the test folder, so relative names
  // such as vq_vpc.ini land in the test folder and TearDown can go back.
  void SetUp() override {
    m_home = QDir::currentPath();
    dir = vq::testing::MakeTestDir("vq_ringconv");
    QDir::setCurrent(QString::fromStdString(dir.string()));
    // The per-user settings copy goes into the test's folder.
    m_config = qgetenv("XDG_CONFIG_HOME");
    // Pointing XDG_CONFIG_HOME into the test folder keeps the per-user settings copy out of the
    // real configuration and lets tests look for it under config/vq360.
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((dir / "config").string()));
    // Message boxes return at once with their automatic answer instead of waiting for a click;
    // history and queued dialog answers left by an earlier test are cleared.
    ui::messages::SetAutoAnswer(true);
    ui::messages::ClearHistory();
    ui::ClearFileDialogHistory();
  }
  // Undoes SetUp: the working folder is restored before the test folder is removed, so the process
  // never stands inside a deleted folder.
  void TearDown() override {
    ui::messages::SetAutoAnswer(false);
    QDir::setCurrent(m_home);
    qputenv("XDG_CONFIG_HOME", m_config);
    fs::remove_all(dir);
  }

  // Looks a control up by an object name equal to its decimal id, as the window names them; a
  // missing control is reported as a test failure carrying the id.
  template <typename T = QWidget>
  static T* Control(const QWidget& w, int id) {
    T* c = w.findChild<T*>(QString::number(id));
    EXPECT_NE(c, nullptr) << id;
    return c;
  }
  static QString Text(const QWidget& w, int id) { return Control<QLabel>(w, id)->text(); }

  // Writes a synthetic ring movie into the test folder and returns its path; the name may contain
  // a subfolder, which must already exist.
  fs::path Movie(const std::string& name, int width, int height, int frames, std::uint32_t rate = 25) {
    const fs::path path = dir / name;
    vq::testing::WriteRingMovie(path, width, height, frames, rate, 1);
    return path;
  }
  // Loads `movie` through the load button's dialog and waits for its first picture.
  static void LoadMovie(ConverterWindow& w, const fs::path& movie) {
    // The count is taken first, so a picture from a movie that was already loaded cannot satisfy
    // the wait below.
    const std::uint64_t before = w.picturesShown();
    // The answer is queued before the click because the load button opens its file dialog while
    // handling the click.
    ui::SetNextFileDialogAnswer(QString::fromStdString(movie.string()));
    Control<QAbstractButton>(w, 100)->click();
    ASSERT_TRUE(WaitFor([&] { return w.picturesShown() > before; })) << movie;
  }
  // Each box becomes "title: text", the form the tests compare against.
  static std::vector<std::string> Messages() {
    std::vector<std::string> out;
    for (const Message& m : ui::messages::History()) out.push_back(m.title + ": " + m.text);
    return out;
  }

  fs::path dir;

 private:
  // Working folder at SetUp, restored in TearDown.
  QString m_home;
  // Previous XDG_CONFIG_HOME value, put back in TearDown.
  QByteArray m_config;
};

// Checks the fixed window layout: the id, text and rectangle of each label, group, check box and
// image button, the tool tips, the instruction text and the about box.
TEST_F(WindowTest, ControlsTexts) {
  ConverterWindow w;
  EXPECT_EQ(w.windowTitle(), "Kelvara Doughnut Video Converter");
  EXPECT_EQ(w.size(), QSize(1010, 680));
  // Equal minimum and maximum sizes mean the window cannot be resized.
  EXPECT_EQ(w.minimumSize(), w.maximumSize());
  EXPECT_EQ(w.palette().color(QPalette::Window), QColor(70, 80, 200));

  struct Row {
    int id;
    const char* text;  // label text, group title, check box text, or bitmap name
    QRect rect;
  };
  // The default geometry shows here as labels 300, 301, 310, 311 and 322: x 115, y 35, sizes 390
  // by 380 and inner radius 35.
  const Row rows[] = {
      {200, " X-pos", {690, 27, 50, 17}},        {201, " Y-pos", {690, 45, 50, 17}},
      {202, " ZoomL", {690, 63, 50, 17}},        {220, " X-size", {843, 27, 50, 17}},
      {221, " Y-size", {843, 45, 50, 17}},       {222, " ZoomM", {843, 63, 50, 17}},
      {300, "115", {741, 27, 50, 17}},           {301, "35", {741, 45, 50, 17}},
      {302, "275", {741, 63, 50, 17}},           {310, "390", {792, 27, 50, 17}},
      {311, "380", {792, 45, 50, 17}},           {322, "35", {792, 63, 50, 17}},
      {203, " AVI file: ", {620, 120, 80, 17}},  {204, " Frame Size:", {620, 138, 80, 17}},
      {205, " FPS rate:", {620, 156, 80, 17}},   {206, " Num of frames:", {620, 174, 80, 17}},
      {207, " Waiting:", {620, 192, 80, 17}},    {209, " Doughnut size:", {620, 228, 80, 17}},
      {303, "", {701, 120, 295, 17}},            {304, "", {701, 138, 80, 17}},
      {305, "", {701, 156, 80, 17}},             {306, "", {701, 174, 80, 17}},
      {307, "", {701, 192, 80, 17}},             {309, "", {701, 228, 80, 17}},
      {331, " Cut controls ", {610, 3, 395, 105}}, {330, " Common controls ", {610, 100, 395, 154}},
      {332, " Instruction: ", {610, 260, 395, 200}}, {208, " Sharpen filter", {620, 210, 161, 17}},
      {3907, "lup", {620, 26, 22, 21}},          {3902, "up", {642, 26, 22, 21}},
      {3908, "rup", {664, 26, 22, 21}},          {3900, "left", {620, 48, 22, 21}},
      {3904, "stop", {642, 48, 22, 21}},         {3901, "right", {664, 48, 22, 21}},
      {3917, "ldown", {620, 70, 22, 21}},        {3903, "down", {642, 70, 22, 21}},
      {3918, "rdown", {664, 70, 22, 21}},        {101, "b_pause", {800, 145, 140, 22}},
      {102, "b_save", {800, 167, 140, 22}},      {100, "b_load", {800, 200, 140, 22}},
      {104, "b_convert", {800, 222, 140, 22}},   {103, "b_about", {840, 420, 140, 22}},
      {2007, "", {5, 5, 600, 440}},              {2008, "", {5, 469, 1000, 200}},
      {3011, "", {5, 447, 600, 15}},             {333, "", {620, 280, 375, 175}},
      {334, "", {780, 380, 125, 40}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.id);
    QWidget* c = Control(w, r.id);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->geometry(), r.rect);
    // Ids 333 and up are skipped here; 333 holds the multi-line instruction text checked on its
    // own below.
    if (auto* label = qobject_cast<QLabel*>(c); label && r.id < 333) {
      EXPECT_EQ(label->text(), r.text);
      // Ids below 300 are captions (yellow on blue); 300 and above are value labels (green on
      // black).
      const bool caption = r.id < 300;
      EXPECT_EQ(label->palette().color(QPalette::WindowText), caption ? QColor(255, 255, 0) : QColor(0, 255, 0));
      EXPECT_EQ(label->palette().color(QPalette::Window), caption ? QColor(0, 0, 255) : QColor(0, 0, 0));
      EXPECT_EQ(label->frameShadow(), QFrame::Sunken);
    } else if (auto* group = qobject_cast<QGroupBox*>(c)) {
      EXPECT_EQ(group->title(), r.text);
    } else if (auto* box = qobject_cast<QCheckBox*>(c)) {
      EXPECT_EQ(box->text(), r.text);
      EXPECT_FALSE(box->isChecked());
    } else if (auto* button = qobject_cast<ui::ImageButton*>(c)) {
      EXPECT_EQ(button->bitmapName(), r.text) << "the program holds its bitmap";
    }
  }
  const std::pair<int, const char*> tooltips[] = {
      {3900, "Move the Cut Area to the left"},       {3901, "Move the Cut Area to the right"},
      {3902, "Move the Cut Area to the up"},         {3903, "Move the Cut Area to the down"},
      {3907, "Increase the size of External circle"}, {3908, "Decrease the size of External circle"},
      {3917, "Increase the size of Internal circle"}, {3918, "Decrease the size of Internal circle"},
      {3904, "Reset"}};
  for (const auto& [id, tip] : tooltips) EXPECT_EQ(Control(w, id)->toolTip(), tip) << id;
  // The text ends in a newline, so splitting on '\n' leaves an empty last element.
  EXPECT_EQ(Text(w, 333).split('\n'),
            QStringList({" 1.Load Doughnut AVI", " 2.Choose the size of internal and external circles",
                         " 3.Select\\Unselect Sharpen filter", " 4.Convert doughnut AVI to rectangular",
                         " ______________________________________", ""}));
  EXPECT_EQ(Control<QAbstractButton>(w, 101)->text(), "Pause AVI");

  ui::AboutBox about(ConverterAboutBox(), &w);
  EXPECT_EQ(about.windowTitle(), "VQ TOOLS");
  EXPECT_EQ(Text(about, 2001), "Kelvara Doughnut Video Converter\n3.00");
}

// Paints the overlays for the default geometry onto a black image and samples pixels on the inner
// circle, on the cut area's edges and corners, and along the outer ellipse.
TEST(Overlays, InnerCircleCutAreaCornerMarkAndDottedOuterCircle) {
  QImage img(600, 440, QImage::Format_RGB32);
  img.fill(Qt::black);
  QPainter p(&img);
  const RingGeometry g = DefaultRingGeometry();  // centre (310, 225), inner radius 35
  DrawOverlays(p, g);
  p.end();
  const QColor yellow(255, 255, 0), red(255, 0, 0), black(0, 0, 0);
  // (345, 225) and (310, 190) lie on the inner circle, 35 pixels right of and above its centre.
  EXPECT_EQ(img.pixelColor(310 + 35, 225), yellow);
  EXPECT_EQ(img.pixelColor(310, 225 - 35), yellow);
  EXPECT_EQ(img.pixelColor(310, 225), black) << "hollow";
  // The edges follow from the default geometry: left at x 115, right at 115 + 390 = 505, bottom at
  // 35 + 380 = 415.
  EXPECT_EQ(img.pixelColor(115, 225), red) << "left edge of the cut area";
  EXPECT_EQ(img.pixelColor(505, 225), red) << "right edge";
  EXPECT_EQ(img.pixelColor(310, 415), red) << "bottom edge";
  // The corners are rounded by 38 pixels; the corner mark fills the top-left one.
  EXPECT_EQ(img.pixelColor(115, 45), red);
  EXPECT_EQ(img.pixelColor(125, 35), red);
  EXPECT_EQ(img.pixelColor(503, 37), black) << "top-right corner is rounded";
  // The outer ellipse spans (107, 27)..(511, 421): red dots with white gaps.
  int dots = 0, gaps = 0;
  // Samples a 60 by 5 band around y 27, the top of the outer ellipse, where red dots and white
  // gaps must both show up.
  for (int x = 280; x < 340; ++x)
    for (int y = 25; y <= 29; ++y) {
      const QColor c = img.pixelColor(x, y);
      dots += c == red;
      gaps += c == QColor(255, 255, 255);
    }
  EXPECT_GT(dots, 10);
  EXPECT_GT(gaps, 10);
}

// Each cut button changes the geometry by a fixed step, and the labels show the new values.
TEST_F(WindowTest, CutControlsChangeTheGeometryAndItsLabels) {
  ConverterWindow w;
  // Each 3907 click takes 2 off x and y and adds 4 to both sizes, so three clicks give x 115 - 6 =
  // 109, y 29 and sizes 402 by 392.
  for (int i = 0; i < 3; ++i) Control<QAbstractButton>(w, 3907)->click();
  EXPECT_EQ(Text(w, 300), "109");
  EXPECT_EQ(Text(w, 301), "29");
  EXPECT_EQ(Text(w, 310), "402");
  EXPECT_EQ(Text(w, 311), "392");
  // ZoomL goes up 6 per click: 275 + 18 = 293.
  EXPECT_EQ(Text(w, 302), "293");
  EXPECT_EQ(Text(w, 322), "35");

  struct Case {
    int id;
    RingGeometry expected;  // after one click from the defaults
  };
  // One step per button from the defaults: moves shift x or y by 2, outer resizing changes the
  // sizes by 4 and the corner by 2, and the inner buttons change the radius by 1.
  const Case cases[] = {{3900, {113, 35, 390, 380, 35}}, {3901, {117, 35, 390, 380, 35}},
                        {3902, {115, 33, 390, 380, 35}}, {3903, {115, 37, 390, 380, 35}},
                        {3907, {113, 33, 394, 384, 35}}, {3908, {117, 37, 386, 376, 35}},
                        {3917, {115, 35, 390, 380, 36}}, {3918, {115, 35, 390, 380, 34}}};
  for (const Case& c : cases) {
    // Resetting first makes every expected value a single step from the defaults.
    Control<QAbstractButton>(w, 3904)->click();  // Reset
    EXPECT_EQ(w.geometry(), DefaultRingGeometry());
    Control<QAbstractButton>(w, c.id)->click();
    EXPECT_EQ(w.geometry(), c.expected) << c.id;
    EXPECT_EQ(Text(w, 300).toInt(), c.expected.xPos) << c.id;
    EXPECT_EQ(Text(w, 322).toInt(), c.expected.innerRadius) << c.id;
  }
}

// Save writes the geometry to vq_vpc.ini in the folder the program started in and to the per-user
// copy; a new window reads it back.
TEST_F(WindowTest, SettingsSavedInTheStartFolderAndForTheUserAndReadAtStartUp) {
  RingGeometry saved;
  {
    ConverterWindow w;
    Control<QAbstractButton>(w, 3907)->click();
    Control<QAbstractButton>(w, 3917)->click();
    saved = w.geometry();
    Control<QAbstractButton>(w, 102)->click();
  }
  // A saved file is 43 bytes.
  ASSERT_EQ(fs::file_size(dir / "vq_vpc.ini"), 43u);
  {
    ConverterWindow w;
    EXPECT_EQ(w.geometry(), saved);
    EXPECT_EQ(Text(w, 310), "394");
    EXPECT_EQ(Text(w, 322), "36");
  }
  // A foreign file of that name: the defaults, the file left alone.
  std::ofstream(dir / "vq_vpc.ini", std::ios::trunc) << "[settings]\nnot ours\n";
  {
    ConverterWindow w;
    EXPECT_EQ(w.geometry(), DefaultRingGeometry());
  }
  // 20 bytes is exactly the foreign text written above, so startup neither rewrote nor removed it.
  EXPECT_EQ(fs::file_size(dir / "vq_vpc.ini"), 20u);

  // After a movie from another folder was loaded, save still writes where
  // the next start reads: the start folder, and the per-user copy.
  fs::create_directories(dir / "movies");
  // The movie sits in a subfolder, so a save that followed the movie's folder would write to
  // movies/vq_vpc.ini.
  const fs::path movie = Movie("movies/ring.avi", 120, 88, 20);
  ConverterWindow w;
  LoadMovie(w, movie);
  Control<QAbstractButton>(w, 3918)->click();
  Control<QAbstractButton>(w, 102)->click();
  EXPECT_FALSE(fs::exists(dir / "movies" / "vq_vpc.ini"));
  // Both copies must load and hold the geometry of the window that saved them.
  for (const fs::path& file : {dir / "vq_vpc.ini", dir / "config" / "vq360" / "vq_vpc.ini"}) {
    RingGeometry there;
    EXPECT_EQ(LoadSettings(there, file), SettingsLoad::Loaded) << file;
    EXPECT_EQ(there, w.geometry()) << file;
  }
  {
    // Started from a folder without the file: the per-user copy.
    fs::create_directories(dir / "elsewhere");
    // A folder with no vq_vpc.ini, so the new window can only find the geometry in the per-user
    // copy.
    QDir::setCurrent(QString::fromStdString((dir / "elsewhere").string()));
    ConverterWindow other;
    EXPECT_EQ(other.geometry(), w.geometry());
    // The current folder goes back to the test folder, so later relative paths and TearDown behave
    // as before.
    QDir::setCurrent(QString::fromStdString(dir.string()));
  }
  ASSERT_FALSE(ui::FileDialogHistory().empty());
  const ui::FileDialogRequest asked = ui::FileDialogHistory().back();
  EXPECT_EQ(asked.title, "Load Doughnut Video");
  // The filter uses '|' separators: a description, then the patterns, then a closing '|'.
  EXPECT_EQ(asked.filter, "Doughnut Video (*.AVI,*.MP4,*.MOV,*.MKV,*.WEBM,*.M4V)|*.AVI;*.MP4;*.MOV;*.MKV;*.WEBM;*.M4V|");
  EXPECT_EQ(asked.fileName, "*.AVI");
  EXPECT_EQ(asked.startFolder, QString::fromStdString(dir.string()));
}

// After a load, the info labels carry the movie's name, size, rate and frame count with a leading
// space, and the live panorama changes with the geometry.
TEST_F(WindowTest, PreviewShowsTheMovieWithLabelsAndLivePanorama) {
  ConverterWindow w;
  LoadMovie(w, Movie("ring.avi", 160, 120, 60, 25));
  EXPECT_EQ(Text(w, 303), " ring.avi");
  EXPECT_EQ(Text(w, 304), " 160x120");
  EXPECT_EQ(Text(w, 305), " 25");
  EXPECT_EQ(Text(w, 306), " 60");
  // The position bar's maximum equals the movie's 60 frames.
  EXPECT_EQ(Control<QScrollBar>(w, 3011)->maximum(), 60);
  EXPECT_TRUE(w.mainWindowShowsFrame());
  EXPECT_TRUE(w.transformShowsPanorama());
  const QSize before = w.panoramaSize();
  ASSERT_TRUE(WaitFor([&] { return w.currentFrame() > 5; })) << "it plays";
  // Button 3908 shrinks the outer circle, so the panorama must become narrower.
  Control<QAbstractButton>(w, 3908)->click();  // the panorama follows the geometry at once
  ASSERT_TRUE(WaitFor([&] { return w.panoramaSize() != before; }));
  EXPECT_LT(w.panoramaSize().width(), before.width());
}

// Touching the position bar pauses playback, and a drag of its slider shows the dragged frame and
// then plays on from it.
TEST_F(WindowTest, PositionBarPausesAndADragResumesAtTheDraggedFrame) {
  ConverterWindow w;
  LoadMovie(w, Movie("ring.avi", 120, 88, 200, 25));
  auto* bar = Control<QScrollBar>(w, 3011);
  auto* pause = Control<QAbstractButton>(w, 101);

  // Its arrow pauses without moving anything.
  ASSERT_TRUE(WaitFor([&] { return w.currentFrame() > 2; }));
  // A single step on the bar's arrow is what must pause.
  bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_TRUE(w.paused());
  EXPECT_EQ(pause->text(), "Play AVI");
  // The skin's picture is the same in both states: the button shows the
  // state by staying pushed in, and its tip says what a click does.
  EXPECT_TRUE(static_cast<ui::ImageButton*>(pause)->latched());
  EXPECT_EQ(pause->toolTip(), "Play AVI");
  QCoreApplication::processEvents();
  // Pending events are handled first, so the frame read here is the one the paused player stays
  // on.
  const std::int32_t standing = w.currentFrame();
  // A predicate that is never true makes WaitFor a plain 150 ms wait.
  WaitFor([] { return false; }, 150);
  EXPECT_EQ(w.currentFrame(), standing) << "paused";

  // A drag shows the dragged frame and resumes there when it ends.
  bar->setSliderDown(true);
  bar->setSliderPosition(150);
  // While dragging, the window title shows the dragged frame number.
  EXPECT_EQ(w.windowTitle(), " 150");
  ASSERT_TRUE(WaitFor([&] { return w.currentFrame() == 150 && w.picturesShown() > 0; }));
  bar->setSliderDown(false);
  EXPECT_FALSE(w.paused());
  EXPECT_EQ(pause->text(), "Pause AVI");
  EXPECT_FALSE(static_cast<ui::ImageButton*>(pause)->latched());
  ASSERT_TRUE(WaitFor([&] { return w.currentFrame() > 152; }));
  // Reaching 189 within the wait would mean playing went on from elsewhere rather than from frame
  // 150; 39 frames of headroom allow for slow machines.
  EXPECT_LT(w.currentFrame(), 189) << "went on from 150, not from where it stood";
  EXPECT_EQ(w.windowTitle(), " 150");  // the caption keeps the dragged number

  // The pause button toggles.
  pause->click();
  EXPECT_TRUE(w.paused());
  pause->click();
  EXPECT_FALSE(w.paused());
}

// Load stops a running preview before asking for a file; cancelling the dialog leaves no preview,
// a blue main window and an all-black frame store.
TEST_F(WindowTest, LoadWhilePreviewingStopsTheOldPreviewAndACancelBlacksTheFrameStore) {
  ConverterWindow w;
  LoadMovie(w, Movie("first.avi", 120, 88, 40));
  ASSERT_TRUE(w.previewRunning());
  // nullopt answers the file dialog as if it were cancelled.
  ui::SetNextFileDialogAnswer(std::nullopt);
  Control<QAbstractButton>(w, 100)->click();
  EXPECT_FALSE(w.previewRunning()) << "stopped before the dialog and not started again";
  EXPECT_FALSE(w.mainWindowShowsFrame()) << "cleared to blue";
  // Only the low 24 bits are compared, so whatever the top byte holds does not count.
  for (std::uint32_t px : w.frameStore()) ASSERT_EQ(px & 0xFFFFFF, 0u) << "black";

  // Dragging with no movie open draws the frame store as it is.
  auto* bar = Control<QScrollBar>(w, 3011);
  // With no movie open, the drag still draws the black frame store into the main window.
  bar->setSliderDown(true);
  bar->setSliderPosition(7);
  bar->setSliderDown(false);
  EXPECT_TRUE(w.mainWindowShowsFrame());

  // A second load after the cancel must work and report no messages.
  LoadMovie(w, Movie("second.avi", 96, 72, 40));
  EXPECT_EQ(Text(w, 303), " second.avi");
  EXPECT_EQ(w.frameSize(), QSize(96, 72));
  EXPECT_TRUE(Messages().empty());
}

// A file that cannot be decoded produces one error box, and a valid movie can still be loaded
// afterwards.
TEST_F(WindowTest, UnreadableMovieShowsItsMessageAndTheWindowStaysUsable) {
  ConverterWindow w;
  std::ofstream(dir / "bad.avi") << "not a movie";
  ui::SetNextFileDialogAnswer(QString::fromStdString((dir / "bad.avi").string()));
  Control<QAbstractButton>(w, 100)->click();
  // The box is waited for rather than checked at once, because it may come after the click
  // returns.
  ASSERT_TRUE(WaitFor([&] { return !Messages().empty(); }));
  EXPECT_EQ(Messages(), std::vector<std::string>({"Error Monitoring: Avi file is incorrect or codec error"}));
  LoadMovie(w, Movie("ring.avi", 120, 88, 30));
}

// Convert with no movie loaded must refuse and leave the chosen output file untouched.
TEST_F(WindowTest, ConvertWithoutAMovieSaysSo) {
  ConverterWindow w;
  std::ofstream(dir / "old.avi") << "keep me";
  ui::SetNextFileDialogAnswer(QString::fromStdString((dir / "old.avi").string()));
  Control<QAbstractButton>(w, 104)->click();
  EXPECT_EQ(Messages(), std::vector<std::string>({"Error Monitoring: AVI file not found!"}));
  // 7 bytes is "keep me", so nothing was written to the file.
  EXPECT_EQ(fs::file_size(dir / "old.avi"), 7u);
}

// The frames of an AVI, decoded.
std::vector<std::vector<std::uint8_t>> Frames(const fs::path& path, avi::StreamInfo& info) {
  std::vector<std::vector<std::uint8_t>> frames;
  auto file = avi::AviFile::Open(path);
  EXPECT_TRUE(file) << path;
  if (!file) return frames;
  avi::AviStream* video = file->GetStream(avi::kStreamTypeVideo, 0);
  info = video->Info();
  auto fetch = video->OpenFrameFetch(nullptr);
  for (std::int32_t i = 0; i < video->Length(); ++i) {
    const avi::BitmapInfoHeader* h = fetch->GetFrame(i);
    EXPECT_NE(h, nullptr);
    // The pixels follow the header directly and are taken as width by height by 4 bytes.
    const auto* px = reinterpret_cast<const std::uint8_t*>(h) + sizeof *h;
    frames.emplace_back(px, px + std::size_t(h->width) * h->height * 4);
  }
  return frames;
}

// Converts through the window with an uncompressed codec and compares every frame with the command
// line's conversion of the same geometry and sharpen setting.
TEST_F(WindowTest, ConversionGivesWhatVqConvertGives) {
  const fs::path movie = Movie("ring.avi", 200, 150, 30, 25);
  ConverterWindow w;
  w.show();
  LoadMovie(w, movie);
  Control<QAbstractButton>(w, 3907)->click();
  Control<QAbstractButton>(w, 3901)->click();
  Control<QAbstractButton>(w, 3917)->click();
  // Turning on the sharpen filter; the reference run is given --sharpen to match.
  Control<QCheckBox>(w, 208)->click();
  const RingGeometry g = w.geometry();

  avi::CompressOptions raw;  // uncompressed: the pixels compare exactly
  ui::SetNextCompressionAnswer(raw);
  ui::SetNextFileDialogAnswer(QString::fromStdString((dir / "out").string()));
  bool lockedDuring = false, sharpenFreeDuring = false;
  // The zero timer fires while the conversion is running, which is only possible because events
  // are processed during it, and records which controls are enabled at that time.
  QTimer::singleShot(0, &w, [&] {
    lockedDuring = w.converting() && !Control(w, 100)->isEnabled() && !Control(w, 3907)->isEnabled() &&
                   !Control(w, 3011)->isEnabled();
    sharpenFreeDuring = Control(w, 208)->isEnabled() && Control(w, 103)->isEnabled();
  });
  Control<QAbstractButton>(w, 104)->click();
  // The click returns only after the conversion ends, so these flags show what held while it ran.
  EXPECT_TRUE(lockedDuring);
  EXPECT_TRUE(sharpenFreeDuring);
  EXPECT_FALSE(w.previewRunning());
  EXPECT_TRUE(Control(w, 100)->isEnabled());
  EXPECT_EQ(Messages(), std::vector<std::string>({"Successful termination: AVI file converted successfully"}));
  EXPECT_EQ(Text(w, 207), " Waiting:");
  EXPECT_EQ(Text(w, 307), "");
  EXPECT_FALSE(w.mainWindowShowsFrame());
  EXPECT_EQ(ui::FileDialogHistory().back().title, "Load Rectangular Video");
  // The output name had no extension, so ".avi" was appended.
  ASSERT_TRUE(fs::exists(dir / "out.avi")) << "\".avi\" appended";

  std::string err;
  // The geometry string gives x, y, x size, y size and inner radius, separated by commas, in that
  // order.
  const std::string geometry = std::to_string(g.xPos) + "," + std::to_string(g.yPos) + "," +
                               std::to_string(g.xSize) + "," + std::to_string(g.ySize) + "," +
                               std::to_string(g.innerRadius);
  // The reference conversion runs in the test folder, so ring.avi and ref.avi are relative to it.
  ASSERT_EQ(vq::testing::RunVq(dir, "convert ring.avi ref.avi --codec rawvideo --sharpen --geometry " + geometry, err),
            0)
      << err;
  avi::StreamInfo ours, theirs;
  const auto a = Frames(dir / "out.avi", ours);
  const auto b = Frames(dir / "ref.avi", theirs);
  ASSERT_EQ(a.size(), 30u);
  ASSERT_EQ(a.size(), b.size());
  EXPECT_EQ(ours.rate, theirs.rate);
  EXPECT_EQ(ours.scale, theirs.scale);
  EXPECT_EQ(ours.frame.right, theirs.frame.right);
  EXPECT_EQ(ours.frame.bottom, theirs.frame.bottom);
  // Frames must match byte for byte; the first difference stops the loop with its index.
  for (std::size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a[i], b[i]) << "frame " << i;
  const QString size = Text(w, 309);
  // The doughnut size label gives the output's width x height.
  EXPECT_EQ(size, QString("%1x%2").arg(ours.frame.right).arg(ours.frame.bottom));
}

// A new user's first try: a doughnut whose panorama has an odd side, into an
// MP4 with H.264 from the codec dialog; it plays and says it is a sphere.
TEST_F(WindowTest, OddSizedDoughnutToMp4ThroughTheDialogPlaysAsASphere) {
  // Skipped where no H.264 encoder is available.
  if (!avi::FindCompressor("libx264")) GTEST_SKIP() << "libx264 not present";
  // A 600 by 440 doughnut is converted with H.264; the checks below show the panorama has an odd
  // width or height.
  const fs::path movie = Movie("ring.avi", 600, 440, 3, 25);
  ConverterWindow w;
  w.show();
  LoadMovie(w, movie);
  avi::CompressOptions h264;
  h264.encoder = "libx264";
  ui::SetNextCompressionAnswer(h264);
  ui::SetNextFileDialogAnswer(QString::fromStdString((dir / "pano.mp4").string()));
  Control<QAbstractButton>(w, 104)->click();
  EXPECT_EQ(Messages(), std::vector<std::string>({"Successful termination: AVI file converted successfully"}));
  const QString size = Text(w, 309);
  // At least one side of the reported size is odd.
  ASSERT_TRUE(size.section('x', 0, 0).toInt() % 2 || size.section('x', 1, 1).toInt() % 2) << size.toStdString();
  const fs::path out = dir / "pano.mp4";
  // ffmpeg decodes the whole output and, at error level, prints nothing when the file decodes
  // cleanly.
  EXPECT_EQ(test_support::CommandOutput("ffmpeg -v error -i '" + out.string() + "' -f null - 2>&1"), "");
  // The top-level boxes must put moov before mdat and carry the spherical sv3d box with an
  // equirectangular projection.
  const test_support::SphericalBoxes boxes = test_support::ReadSphericalBoxes(out);
  EXPECT_TRUE(boxes.moovBeforeMdat);
  EXPECT_TRUE(boxes.sv3d);
  EXPECT_EQ(boxes.projection, "equi");
}

// The ways a conversion is stopped from the window: the button that reads
// "Stop" meanwhile, Escape and closing the window (both asked first; a "no"
// lets it run on), and a signal (no question; the window closes). Each keeps
// the frames so far beside an old output, which stays.
TEST_F(WindowTest, AConversionStoppedFromTheWindowKeepsItsFramesBesideTheOldOutput) {
  // 60 frames give the stopper time to act while the conversion is still recording.
  const fs::path movie = Movie("ring.avi", 120, 88, 60, 25);
  enum class How { Button, Escape, Close, Signal };
  struct Case {
    const char* name;
    How how;
    bool asks;
    bool closes;
  };
  // asks marks the cases that put up a question; closes marks the cases that end with the window
  // closed.
  const Case cases[] = {{"the Stop button", How::Button, false, false},
                        {"Escape", How::Escape, true, false},
                        {"closing the window", How::Close, true, true},
                        {"SIGTERM", How::Signal, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The partial file left by the last case is removed, so the frames read below come from this
    // run.
    fs::remove(dir / "out-partial.avi");
    std::ofstream(dir / "out.avi") << "old";
    ConverterWindow w;
    // The relay hands a received signal to the window, which is how SIGTERM reaches EndOnSignal.
    const ui::SignalRelay relay([&w](int signal) { w.EndOnSignal(signal); });
    w.show();
    LoadMovie(w, movie);
    // Boxes from loading are dropped, so only the conversion's messages are counted.
    ui::messages::ClearHistory();
    ui::SetNextCompressionAnswer(avi::CompressOptions{});
    ui::SetNextFileDialogAnswer(QString::fromStdString((dir / "out.avi").string()));
    auto* button = Control<QAbstractButton>(w, 104);
    QString buttonMeanwhile;
    int asked = 0;
    // The repeating zero timer keeps checking until the conversion shows "   RECORD", then stops
    // it the chosen way.
    QTimer stopper;
    QObject::connect(&stopper, &QTimer::timeout, &w, [&] {
      if (Text(w, 207) != "   RECORD") return;
      buttonMeanwhile = button->text();
      // A question answered "no" first: the conversion runs on.
      if (c.asks && asked == 0) ui::messages::SetNextAnswer(ui::messages::Answer::Cancel);
      // Stopping the timer here prevents a further stop attempt after the one that ends the run.
      if (!c.asks || ++asked == 2) stopper.stop();
      QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      switch (c.how) {
        case How::Button: button->click(); break;
        case How::Escape: QCoreApplication::sendEvent(&w, &escape); break;
        case How::Close: w.close(); break;
        // The signal goes to this process itself and is caught by the relay.
        case How::Signal: ::raise(SIGTERM); break;
      }
    });
    stopper.start(0);
    // This click starts the conversion and returns only once it has been stopped.
    button->click();
    if (!c.closes) {
      EXPECT_EQ(buttonMeanwhile, "Stop");
      EXPECT_EQ(button->text(), "Convert AVI");
    }
    EXPECT_EQ(w.isVisible(), !c.closes);
    EXPECT_FALSE(w.converting());
    // A signal ends with 128 plus the signal number, the usual shell convention; the other ways
    // end with 0.
    EXPECT_EQ(w.exitStatus(), c.how == How::Signal ? 128 + SIGTERM : 0);
    // A signal shows no box that would wait for an OK: what was kept goes to
    // standard error.
    const std::vector<std::string> messages = Messages();
    if (c.how == How::Signal) {
      EXPECT_TRUE(messages.empty());
    } else {
      ASSERT_FALSE(messages.empty());
      const std::string question = std::string(kWindowTitle) + ": Stop the conversion?";
      // Asking cases show the question twice (Cancel, then the stopping answer); the others never
      // ask.
      EXPECT_EQ(std::count(messages.begin(), messages.end(), question), c.asks ? 2 : 0);
      EXPECT_EQ(messages.back().rfind("Conversion stopped: Stopped", 0), 0u) << messages.back();
      EXPECT_NE(messages.back().find("out-partial.avi holds the first"), std::string::npos) << messages.back();
      EXPECT_NE(messages.back().find("out.avi is as it was"), std::string::npos) << messages.back();
    }
    // The old output must still hold "old"; the kept frames go to out-partial.avi beside it.
    std::ifstream old(dir / "out.avi");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(old), {}), "old");
    avi::StreamInfo info;
    const auto frames = Frames(dir / "out-partial.avi", info);
    EXPECT_GE(frames.size(), 1u);
    // Stopped early: at least one frame, but fewer than the movie's 60.
    EXPECT_LT(frames.size(), 60u);
  }
}

// Closing while a preview plays is allowed and stops the preview.
TEST_F(WindowTest, ClosingDuringAPreviewStopsItFirst) {
  ConverterWindow w;
  w.show();
  LoadMovie(w, Movie("ring.avi", 120, 88, 60));
  EXPECT_TRUE(w.close());
  EXPECT_FALSE(w.previewRunning());
}

// The Main Window's mouse, as a user's hand would move it.
void Mouse(QWidget* on, QEvent::Type type, QPointF at, Qt::MouseButtons held) {
  const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent e(type, at, on->mapToGlobal(at), button, held, Qt::NoModifier);
  QCoreApplication::sendEvent(on, &e);
}

// Presses at `from`, moves through each point and releases at the last; `through` must not be
// empty.
void Drag(QWidget* on, QPointF from, std::initializer_list<QPointF> through) {
  Mouse(on, QEvent::MouseButtonPress, from, Qt::LeftButton);
  for (const QPointF& at : through) Mouse(on, QEvent::MouseMove, at, Qt::LeftButton);
  Mouse(on, QEvent::MouseButtonRelease, *(through.end() - 1), Qt::NoButton);
}

// The geometry reached from the defaults by applying the given operations in order, used to state
// what a drag must equal.
RingGeometry Stepped(std::initializer_list<RingOperation> operations) {
  RingGeometry g = DefaultRingGeometry();
  for (const RingOperation op : operations) ApplyRingOperation(g, op);
  return g;
}

// Mouse drags on the main window map to the same steps as the arrow buttons: a 2 pixel move per
// move step, 2 pixels per outer step and 1 per inner step.
TEST_F(WindowTest, DraggingTheCirclesMovesThemAsTheArrowsDo) {
  ConverterWindow w;
  QWidget* main = Control(w, 2007);
  using Op = RingOperation;
  // The outer circle's top edge dragged 6 pixels up: three "increase" clicks,
  // with the labels following during the drag.
  Mouse(main, QEvent::MouseButtonPress, {310, 35}, Qt::LeftButton);
  Mouse(main, QEvent::MouseMove, {310, 32}, Qt::LeftButton);
  // Moving 3 pixels up already shows y 32 before the release.
  EXPECT_EQ(Text(w, 301), "32") << "during the drag";
  Mouse(main, QEvent::MouseMove, {311, 29}, Qt::LeftButton);
  Mouse(main, QEvent::MouseButtonRelease, {311, 29}, Qt::NoButton);
  // Ending 6 pixels up gives three GrowOuter steps, the same as three 3907 clicks.
  EXPECT_EQ(w.geometry(), Stepped({Op::GrowOuter, Op::GrowOuter, Op::GrowOuter}));
  EXPECT_EQ(Text(w, 300), "109");
  EXPECT_EQ(Text(w, 301), "29");
  EXPECT_EQ(Text(w, 310), "402");
  EXPECT_EQ(Text(w, 311), "392");
  EXPECT_EQ(Text(w, 302), "293");

  // Inside the ring the whole cut area moves; the inner circle's edge sizes it.
  Control<QAbstractButton>(w, 3904)->click();
  // From a point inside the ring, 6 pixels right and 4 up give three MoveRight and two MoveUp
  // steps.
  Drag(main, {400, 300}, {{403, 298}, {406, 296}});
  EXPECT_EQ(w.geometry(), Stepped({Op::MoveRight, Op::MoveRight, Op::MoveRight, Op::MoveUp, Op::MoveUp}));
  Control<QAbstractButton>(w, 3904)->click();
  // (345, 225) is on the inner circle (centre x 310 plus radius 35); 3 pixels outward give three
  // GrowInner steps, radius 38.
  Drag(main, {345, 225}, {{348, 225}});
  EXPECT_EQ(w.geometry(), Stepped({Op::GrowInner, Op::GrowInner, Op::GrowInner}));
  EXPECT_EQ(Text(w, 322), "38");

  // Outside the ring a drag takes nothing; the arrows go on from a drag.
  Drag(main, {5, 5}, {{60, 60}});
  EXPECT_EQ(w.geometry(), Stepped({Op::GrowInner, Op::GrowInner, Op::GrowInner}));
  // An arrow after a drag steps on from the dragged geometry.
  Control<QAbstractButton>(w, 3901)->click();
  EXPECT_EQ(w.geometry(), Stepped({Op::GrowInner, Op::GrowInner, Op::GrowInner, Op::MoveRight}));
}

// While paused, a drag of the outer edge changes the live panorama before the release, and the
// final size equals the one derived from the geometry.
TEST_F(WindowTest, TheLivePanoramaFollowsADrag) {
  ConverterWindow w;
  LoadMovie(w, Movie("ring.avi", 160, 120, 60, 25));
  Control<QAbstractButton>(w, 101)->click();  // paused: only the geometry changes the panorama
  const QSize before = w.panoramaSize();
  QWidget* main = Control(w, 2007);
  Mouse(main, QEvent::MouseButtonPress, {310, 35}, Qt::LeftButton);
  Mouse(main, QEvent::MouseMove, {310, 55}, Qt::LeftButton);
  // The panorama changes while the button is still down.
  EXPECT_TRUE(WaitFor([&] { return w.panoramaSize() != before; })) << "before the button is let go";
  Mouse(main, QEvent::MouseButtonRelease, {310, 55}, Qt::NoButton);
  // The expected output size is derived from the final geometry and the 160 by 120 movie.
  const ConversionGeometry g = DeriveGeometry(w.geometry(), 160, 120);
  EXPECT_TRUE(WaitFor([&] { return w.panoramaSize() == QSize(g.outW, g.outH); }));
}

// F and the main window's menu command fit the circles to a synthetic noisy ring with a
// reflection, and saving keeps the fitted geometry.
TEST_F(WindowTest, FindTheRingFitsTheCirclesAndSaveKeepsThem) {
  vq::testing::SyntheticRing ring;
  // The true centre and radii, in pixels of the 320 by 240 picture, that the fit is measured
  // against.
  ring.width = 320, ring.height = 240, ring.cx = 171, ring.cy = 114, ring.outer = 104, ring.inner = 36;
  ring.reflection = true, ring.noise = 8;
  std::string why;
  ASSERT_TRUE(vq::testing::WriteSyntheticRingMovie(dir / "doughnut.avi", ring, 30, "mjpeg", why)) << why;
  ConverterWindow w;
  LoadMovie(w, dir / "doughnut.avi");

  // The key F.
  QKeyEvent f(QEvent::KeyPress, Qt::Key_F, Qt::NoModifier, "f");
  QCoreApplication::sendEvent(&w, &f);
  const RingGeometry found = w.geometry();
  // The found geometry is turned back into circles in the picture's own pixels for comparison.
  const RingCircles c = CirclesFromGeometry(found, 320, 240);
  // The centre must be within 2 pixels and each radius within 2 percent of its true value.
  EXPECT_LE(std::hypot(c.cx - ring.cx, c.cy - ring.cy), 2.0f) << c.cx << ", " << c.cy;
  EXPECT_LE(std::fabs(c.outer - ring.outer), 0.02f * ring.outer) << c.outer;
  EXPECT_LE(std::fabs(c.inner - ring.inner), 0.02f * ring.inner) << c.inner;
  EXPECT_EQ(Text(w, 300).toInt(), found.xPos);
  EXPECT_EQ(Text(w, 311).toInt(), found.ySize);
  EXPECT_EQ(Text(w, 322).toInt(), found.innerRadius);
  const ConversionGeometry g = DeriveGeometry(found, 320, 240);
  EXPECT_TRUE(WaitFor([&] { return w.panoramaSize() == QSize(g.outW, g.outH); })) << "the live unwrap follows";
  EXPECT_TRUE(Messages().empty());

  // The Main Window's menu holds the same command.
  Control<QAbstractButton>(w, 3904)->click();
  ASSERT_EQ(Control(w, 2007)->contextMenuPolicy(), Qt::ActionsContextMenu);
  const QList<QAction*> menu = Control(w, 2007)->actions();
  ASSERT_EQ(menu.size(), 1);
  EXPECT_TRUE(menu[0]->text().startsWith("Find the ring"));
  menu[0]->trigger();
  EXPECT_EQ(w.geometry(), found);

  // The saved file must hold the fitted geometry.
  Control<QAbstractButton>(w, 102)->click();
  RingGeometry saved;
  EXPECT_EQ(LoadSettings(saved, dir / "vq_vpc.ini"), SettingsLoad::Loaded);
  EXPECT_EQ(saved, found);
}

// With no ring in the picture, Find reports it in one box with the confidence and the circles stay
// where they were.
TEST_F(WindowTest, FindTheRingWithoutARingSaysSoAndKeepsTheCircles) {
  ConverterWindow w;
  Control<QAbstractButton>(w, 3907)->click();
  const RingGeometry before = w.geometry();
  // With no movie, the search runs on the all-black frame store.
  w.FindRing();  // no movie: the black frame store
  EXPECT_EQ(w.geometry(), before);
  ASSERT_EQ(Messages().size(), 1u);
  // The message must begin with this text and confidence 0.00.
  EXPECT_EQ(Messages()[0].rfind("Find the ring: No ring found in the picture (confidence 0.00", 0), 0u) << Messages()[0];

  // The synthetic movie has a pattern but no ring, so a second search must also fail.
  LoadMovie(w, Movie("pattern.avi", 160, 120, 30));  // a pattern, no ring
  ui::messages::ClearHistory();
  w.FindRing();
  EXPECT_EQ(w.geometry(), before);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_NE(Messages()[0].find("the circles stay where they were"), std::string::npos);
}

}  // namespace
}  // namespace vq::ringconv
