/*
 * Checks how a rendered bottom-up frame becomes the picture on screen. StretchFrame drops a number
 * of hidden bottom rows, then scales the rest to the picture size, blending neighbours or not.
 * Presenter splits the same work into bands across threads and must match StretchFrame exactly;
 * its Sharp path shows a frame unscaled, tagged with a device pixel ratio. Rows coloured by
 * position let each test see which frame row lands on which picture row. The remaining tests check
 * the video window: its place in the panel, the room its outer and client sizes make for the
 * status bar, its caption and bar contents, and that closing it is refused.
 */
#include "viewer/presentation.h"

#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include <vector>

#include "viewer/video_window.h"

namespace vq::viewer {
namespace {

// Each constant is one row's colour in the low 24 bits of a QRgb, so a test can find that row in
// the output.
constexpr std::uint32_t kHidden = 0x000000ff;  // blue: the two rows never shown
constexpr std::uint32_t kBottom = 0x0000ff00;  // green: lowest shown row
constexpr std::uint32_t kTop = 0x00ff0000;     // red: top row
constexpr std::uint32_t kMiddle = 0x00808080;

// A bottom-up fw × fh frame: rows 0-1 blue, row 2 green, the top row red,
// grey between; one spare row after it as the engine's blocks have.
std::vector<std::uint32_t> Frame(int fw, int fh) {
  // One row more than fh; the last row stays kMiddle and is never one of the coloured rows.
  std::vector<std::uint32_t> px(std::size_t(fw) * (fh + 1), kMiddle);
  for (int y = 0; y < fh; ++y) {
    // Rows count from the bottom: for fh = 6, rows 0 and 1 are blue, 2 green, 3 and 4 grey, and 5
    // red.
    const std::uint32_t c = y < 2 ? kHidden : y == 2 ? kBottom : y == fh - 1 ? kTop : kMiddle;
    std::fill_n(px.begin() + std::ptrdiff_t(y) * fw, fw, c);
  }
  return px;
}

// QImage::pixel returns 0xAARRGGBB with alpha 0xff for an RGB32 image, so expected colours get the
// same alpha before comparing.
QRgb Rgb(std::uint32_t bgrx) { return 0xff000000u | bgrx; }

TEST(PresentationTest, ShowsTheTopRowsStretchedWithoutTheHiddenOnes) {
  // A 400 × 300 frame shown "Wide": its top 298 rows over 640 × 480.
  for (bool smooth : {false, true}) {
    SCOPED_TRACE(smooth);
    const auto px = Frame(400, 300);
    // {2, smooth} hides two bottom rows. Frame rows 2 to 299, 298 rows, fill 480 picture rows, top
    // frame row first. Both the plain and the blended stretch must keep the edge rows' colours.
    const QImage shown = StretchFrame(px.data(), 400, 300, QSize(640, 480), {2, smooth});
    ASSERT_EQ(shown.size(), QSize(640, 480));
    EXPECT_EQ(shown.pixel(0, 0), Rgb(kTop));
    EXPECT_EQ(shown.pixel(639, 0), Rgb(kTop));
    // Picture row 479 is the last one, and it comes from frame row 2, the lowest row shown.
    EXPECT_EQ(shown.pixel(320, 479), Rgb(kBottom));
    EXPECT_EQ(shown.pixel(320, 240), Rgb(kMiddle));
    // Every row of the centre column is checked, so no hidden blue row leaks in, even through
    // blending.
    for (int y = 0; y < 480; ++y) ASSERT_NE(shown.pixel(320, y) & 0xffffff, kHidden) << y;
  }
}

TEST(PresentationTest, SmoothStretchBlendsNeighboursAndPlainDoesNot) {
  // Two columns, black and white, each two rows high: stretched eightfold.
  const std::vector<std::uint32_t> px{0x000000, 0xffffff, 0x000000, 0xffffff, 0, 0};
  const QImage smooth = StretchFrame(px.data(), 2, 2, QSize(16, 2), {0, true});
  const QImage plain = StretchFrame(px.data(), 2, 2, QSize(16, 2), {0, false});
  EXPECT_EQ(smooth.pixel(0, 0), Rgb(0x000000));
  EXPECT_EQ(smooth.pixel(15, 0), Rgb(0xffffff));
  // Counts smooth columns that are neither black nor white; at least 6 of the 16 must be, after an
  // eightfold stretch.
  int blended = 0;
  for (int x = 0; x < 16; ++x) {
    const int grey = qGray(smooth.pixel(x, 0));
    blended += grey > 0 && grey < 255;
    EXPECT_TRUE(qGray(plain.pixel(x, 0)) == 0 || qGray(plain.pixel(x, 0)) == 255) << x;
    if (x > 0) {
      EXPECT_GE(grey, qGray(smooth.pixel(x - 1, 0))) << x;  // a ramp, never back
    }
  }
  EXPECT_GE(blended, 6);
}

TEST(PresentationTest, PlainPlacementShowsEveryRow) {
  const auto px = Frame(8, 6);
  // With no hidden rows and equal sizes, the picture is the frame flipped: picture row y is frame
  // row 5 - y, so green frame row 2 lands at picture row 3.
  const QImage shown = StretchFrame(px.data(), 8, 6, QSize(8, 6), {0, false});
  EXPECT_EQ(shown.pixel(0, 0), Rgb(kTop));
  EXPECT_EQ(shown.pixel(0, 5), Rgb(kHidden));
  EXPECT_EQ(shown.pixel(0, 3), Rgb(kBottom));
}

TEST(PresentationTest, EmptyFramesOrPicturesGiveNothing) {
  const auto px = Frame(4, 4);
  // Null pixels, a 2-row frame with both rows hidden, and a zero-width picture each give a null
  // QImage.
  EXPECT_TRUE(StretchFrame(nullptr, 4, 4, {8, 8}, {}).isNull());
  EXPECT_TRUE(StretchFrame(px.data(), 4, 2, {8, 8}, {2, true}).isNull());
  EXPECT_TRUE(StretchFrame(px.data(), 4, 4, {0, 8}, {}).isNull());
}

// The presenter's bands write fixed row ranges: any number of them gives the
// one-thread picture byte for byte, taps kept or remade between sizes.
TEST(PresentationTest, PresenterBandsEqualOneThread) {
  std::vector<std::uint32_t> px(std::size_t(400) * 301);
  // Gives each pixel, the spare row included, a value that varies from pixel to pixel, so a row
  // written by the wrong band changes the comparison.
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = std::uint32_t(i * 2654435761u) & 0x00ffffffu;
  struct Case {
    QSize picture;
    PresentOptions options;
  };
  const Case cases[] = {
      {{1600, 959}, {2, true}}, {{1600, 959}, {2, false}}, {{641, 481}, {2, true}},
      {{480, 360}, {2, true}},  // small: one band whatever the presenter has
      {{1920, 1079}, {0, true}},
  };
  // The same three presenters are reused for every case, so each one handles the sizes in turn.
  // Every result must equal StretchFrame's one-thread picture.
  Presenter one(1), two(2), three(3);
  for (const Case& c : cases) {
    const QImage expected = StretchFrame(px.data(), 400, 300, c.picture, c.options);
    for (Presenter* p : {&one, &two, &three}) {
      const QImage got = p->Stretch(px.data(), 400, 300, c.picture, c.options);
      ASSERT_EQ(got.size(), c.picture);
      EXPECT_TRUE(got == expected) << c.picture.width() << " bands " << p->bands();
    }
  }
}

TEST(PresentationTest, SharpFrameIsShownAsItIsTopRowFirst) {
  const auto px = Frame(1200, 700);
  Presenter presenter(2);
  // Sharp takes the frame unscaled and only sets the device pixel ratio: a 1200 × 700 frame gives
  // a 1200 × 700 image tagged 2.0.
  const QImage shown = presenter.Sharp(px.data(), 1200, 700, 2.0);
  ASSERT_EQ(shown.size(), QSize(1200, 700));
  EXPECT_EQ(shown.devicePixelRatio(), 2.0);
  EXPECT_EQ(shown.pixel(5, 0), Rgb(kTop));
  EXPECT_EQ(shown.pixel(1199, 350), Rgb(kMiddle));
  // Rows are still flipped to top-first: frame row 2 becomes picture row 700 - 1 - 2 = 697.
  EXPECT_EQ(shown.pixel(0, 697), Rgb(kBottom));
  EXPECT_EQ(shown.pixel(600, 699), Rgb(kHidden));  // every row: nothing is hidden
  EXPECT_TRUE(presenter.Sharp(nullptr, 4, 4, 1.0).isNull());
  // Stretch refuses a frame whose rows are all hidden, just as StretchFrame does.
  EXPECT_TRUE(presenter.Stretch(px.data(), 4, 2, {8, 8}, {2, true}).isNull());
}

TEST(PresentationTest, VideoWindowPaintsTheLatestFrameAtItsOffset) {
  FrameHandoff frames;
  QWidget panel;
  // With a parent panel, the panoview window is placed at a fixed offset inside it.
  VideoWindow video(PanoviewViewerProfile(), QSize(320, 240), &panel, frames);
  EXPECT_EQ(video.geometry(), QRect(28, 46, 320, 240));
  QImage red(320, 240, QImage::Format_RGB32);
  red.fill(Qt::red);
  frames.Publish(red);
  const QImage shot = video.grab().toImage();
  // The picture is drawn one pixel in from the edge, so the corner pixel stays black.
  EXPECT_EQ(shot.pixelColor(0, 0), QColor(Qt::black));  // one pixel in
  EXPECT_EQ(shot.pixelColor(1, 1), QColor(Qt::red));
  EXPECT_EQ(shot.pixelColor(200, 100), QColor(Qt::red));
  // The hand-off counts each published frame: one Publish gives a serial of 1.
  EXPECT_EQ(frames.serial(), 1u);
}

TEST(VideoWindowTest, OuterHeightMakesRoomForPictureAndStatusBar) {
  struct Case {
    int w, h, frameW, frameH;
    QSize outer, client;
  };
  const Case cases[] = {
      {400, 300, 0, 30, {400, 350}, {400, 320}},
      {640, 480, 8, 30, {640, 530}, {632, 500}},
      {480, 360, 0, 0, {480, 380}, {480, 380}},
  };
  for (const Case& c : cases) {
    const VideoWindowGeometry g = ComputeVideoWindowGeometry(c.w, c.h, c.frameW, c.frameH);
    EXPECT_EQ(g.outer, c.outer) << c.w;
    EXPECT_EQ(g.client, c.client) << c.w;
  }
}

TEST(VideoWindowTest, PanorecWindowHasCaptionStatusBarAndPlacedProgressBar) {
  FrameHandoff frames;
  // With a null parent, the panorec window is a top-level window with its own caption.
  VideoWindow video(PanorecViewerProfile(), QSize(480, 360), nullptr, frames);
  video.show();
  EXPECT_EQ(video.windowTitle(), "Kelvara 360 Video");
  EXPECT_FALSE(video.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(video.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_EQ(video.statusBar()->partText(0), " Ready");
  EXPECT_EQ(video.statusBar()->partText(1), "");
  EXPECT_EQ(video.statusBar()->partText(2), " Movie");
  // Dark text on a light bar, below the black picture.
  const QPalette& bar = video.statusBar()->palette();
  EXPECT_GT(bar.color(QPalette::Window).lightness(), 128);
  EXPECT_LT(bar.color(QPalette::WindowText).lightness(), 128);
  // Resizing to 400 × 300 gives a 320-high window: the picture's 300 rows, then a 20-row status
  // bar starting at row 300.
  video.ResizeVideoWindow(400, 300);
  EXPECT_EQ(video.pictureSize(), QSize(400, 300));
  EXPECT_EQ(video.size().height(), 320);
  EXPECT_EQ(video.statusBar()->geometry().top(), 300);
  // The progress bar sits inside the status bar, with its top 15 rows above the window's bottom.
  EXPECT_EQ(video.progressBar()->geometry(), QRect(185, 320 - 15, 152, 12));
  EXPECT_TRUE(video.progressBar()->isVisible());
}

TEST(VideoWindowTest, CloseIsSwallowed) {
  FrameHandoff frames;
  VideoWindow video(PanorecViewerProfile(), QSize(480, 360), nullptr, frames);
  video.show();
  // close() returns false when the close event is ignored, and the window must stay shown.
  EXPECT_FALSE(video.close());
  EXPECT_TRUE(video.isVisible());
}

}  // namespace
}  // namespace vq::viewer
