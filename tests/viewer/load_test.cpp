// Loading files into a running viewer through the load dialog (answered by
// its test seam), the commands of the on state, and the position bar.
#include <unistd.h>

#include <QtCore/QDir>
#include <QtCore/QThread>
#include <QtGui/QImage>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QScrollBar>

#include <gtest/gtest.h>

#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "tests/media/sound/sound_movie_support.h"
#include "ui/file_dialog.h"
#include "ui/message_box.h"
#include "viewer/click_sound.h"
#include "viewer/viewer_app.h"
#include "wait.h"

namespace vq::viewer {
namespace {

using test::WaitFor;
namespace fs = std::filesystem;

// Files of this process under the temporary folder, removed at the end.
class Files {
 public:
  // The folder name carries the process id, so test processes running side by side never share
  // files. Each test's fixture creates the folder, and its destructor removes it again.
  Files() : m_dir(fs::temp_directory_path() / ("vq_load_" + std::to_string(getpid()))) { fs::create_directories(m_dir); }
  // Removes the folder with everything the test wrote into it. Because `files` is declared before
  // `app`, the viewer is destroyed first, even if TearDown never ran.
  ~Files() { fs::remove_all(m_dir); }

  // A W × H JPEG of coloured bands.
  QString Jpeg(const std::string& name, int w, int h) const {
    // RGB32 with no alpha, so the JPEG encoder sees plain colour pixels.
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    // Each band is one pixel wider than a quarter, so no column is left unpainted by integer
    // division. For w = 600 the bands start at 0, 150, 300 and 450, each 151 wide, with hues 0,
    // 90, 180 and 270.
    for (int band = 0; band < 4; ++band) p.fillRect(band * w / 4, 0, w / 4 + 1, h, QColor::fromHsv(band * 90, 220, 230));
    // Painting is ended before the image is written, so the file holds the finished bands.
    p.end();
    const QString path = Path(name);
    img.save(path, "JPG", 90);
    return path;
  }
  // Writes text under any name, so a ".jpg" or ".avi" name can be given content that is not a
  // picture or a movie. The temporary stream closes at the end of the statement, so the file is
  // complete before its path is returned.
  QString Text(const std::string& name) const {
    std::ofstream(Path(name).toStdString()) << "not a picture";
    return Path(name);
  }
  // 75 frames at 25 per second of 32 × 16 pictures with AAC sound, as
  // cameras write them; empty when FFmpeg cannot write one here.
  QString Mp4(const std::string& name) const {
    const QString path = Path(name);
    // Two generated inputs make 3 s × 25 = 75 frames and 3 s of sound at 8000 Hz. `-bf 2` allows
    // B-frames, so decode order differs from display order. The path is single-quoted for the
    // shell.
    const std::string make = "ffmpeg -v error -y -f lavfi -i testsrc2=size=32x16:rate=25:duration=3 -f lavfi -i "
                             "sine=sample_rate=8000:duration=3 -c:v libx264 -bf 2 -pix_fmt yuv420p -c:a aac '" +
                             path.toStdString() + "'";
    // A non-zero exit status gives an empty path, and the caller skips its test on that.
    return std::system(make.c_str()) == 0 ? path : QString();
  }
  // 90 frames at 25 per second of 16 × 8 pictures with counting sound.
  QString Movie(const std::string& name) const {
    const QString path = Path(name);
    // WriteCountingMovie reports failure as text and success as an empty string. EXPECT rather
    // than ASSERT still returns the path, so the test goes on and fails later on the movie itself.
    EXPECT_EQ(testing::WriteCountingMovie(path.toStdString(), 90, 1, 8000), "");
    return path;
  }
  // Only builds the name; no file is created.
  QString Path(const std::string& name) const { return QString::fromStdString((m_dir / name).string()); }

 private:
  fs::path m_dir;
};

class LoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every click sound the viewer plays is recorded by name, so a test can check exactly which
    // sounds a command made.
    SetClickSoundHook([this](std::string_view name) { sounds.emplace_back(name); });
    // Message boxes answer themselves, so no box waits for a user and blocks the test.
    ui::messages::SetAutoAnswer(true);
    // Histories are cleared so each test sees only the boxes and dialogs it caused itself.
    ui::messages::ClearHistory();
    ui::ClearFileDialogHistory();
  }
  void TearDown() override {
    // The viewer is destroyed while the hooks still point at this fixture. Only then are the hooks
    // and automatic answers reset, so the next test starts with none.
    app.reset();
    SetClickSoundHook({});
    ui::messages::SetAutoAnswer(false);
    ui::ClearFileDialogHistory();
    SetMessageSink({});
  }
  void PowerOn(const ProgramProfile& profile = PanorecProgram()) {
    app = std::make_unique<ViewerApp>(profile);
    // No delay on exit, so resets and ConfirmExit return at once.
    app->exitDelayMs = 0;
    // Boxes are routed to the panel before Start, so errors raised during start-up are recorded in
    // the history too.
    ui::messages::Install(app->panel());
    app->Start();
    app->PowerOn();
    // Power-on is complete only once the built-in sample has shown a frame. Tests therefore start
    // from a running loop.
    ASSERT_TRUE(WaitFor([&] { return app->framesShown() >= 1; }));
  }
  void Load(const QString& path) {
    // The dialog's next answer is primed before the command that opens it, which is the same path
    // a click on the load button takes. The call returns before the file is loaded, so callers
    // wait on panel text.
    ui::SetNextFileDialogAnswer(path);
    app->OnCommand(kIdLoad);
  }
  QString Text(int id) { return app->panel()->labelText(id); }
  QString Picture(int id) { return app->panel()->controlBitmap(id); }
  bool Shows(int id, const char* size) {
    // Polls until the label reads exactly `size`; false if WaitFor times out first.
    return WaitFor([&] { return Text(id) == size; });
  }

  Files files;
  std::vector<std::string> sounds;
  std::unique_ptr<ViewerApp> app;
};

TEST_F(LoadTest, TheDialogAsksForOnePanoramaFileInTheCurrentFolder) {
  PowerOn();
  // No answer means the dialog is cancelled.
  ui::SetNextFileDialogAnswer(std::nullopt);
  app->OnCommand(kIdLoad);
  const auto asked = ui::FileDialogHistory();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].title, "Load new virtual reality file");
  EXPECT_EQ(asked[0].fileName, "*.avi;*.jpg");
  EXPECT_EQ(asked[0].filter,
            "VQ Files (*.AVI,*.JPG,*.JPEG,*.MP4,*.MOV,*.MKV,*.WEBM,*.M4V)|*.avi;*.jpg;*.jpeg;*.mp4;*.mov;*.mkv;*.webm;*.m4v|");
  // The filter lists only lower-case patterns, yet an upper-case ".JPEG" name still matches it.
  EXPECT_TRUE(ui::MatchesFilter(asked[0].filter, "lake.JPEG"));
  EXPECT_EQ(asked[0].startFolder, QDir::currentPath());
  EXPECT_EQ(asked[0].mode, ui::FileDialogMode::Open);
  // Cancelled: the sample stays, the panel shows a still's freeze button.
  EXPECT_EQ(Text(kIdFileText), "internal");
  EXPECT_EQ(Picture(kIdFreeze), "butt24");
  EXPECT_EQ(Picture(kIdMovieIndicator), "frez1");
  EXPECT_EQ(app->loopState(), kRunning);
}

TEST(FileDialogFilter, MatchesUpperAndLowerCase) {
  const QString filter = "VQ Files (*.AVI,*.JPG)|*.avi;*.jpg|";
  // The Windows-style "description|patterns|" pairs become Qt's "description (patterns)" form,
  // with the semicolons turned into spaces.
  EXPECT_EQ(ui::QtNameFilters(filter), QStringList{"VQ Files (*.AVI,*.JPG) (*.avi *.jpg)"});
  for (const char* name : {"a.avi", "B.AVI", "/x/y/c.Jpg", "d.JPG"}) EXPECT_TRUE(ui::MatchesFilter(filter, name)) << name;
  // A name must end with a listed pattern. So "avi" with no dot, a ".jpeg" name that only ".jpg"
  // would cover, and "c.avi.txt" are all rejected.
  for (const char* name : {"a.mp4", "avi", "b.jpeg", "c.avi.txt"}) EXPECT_FALSE(ui::MatchesFilter(filter, name)) << name;
}

TEST_F(LoadTest, ABadPictureThenAGoodOneReplacesTheBlackPicture) {
  PowerOn();
  // Quality is HIGH after every load.
  app->OnCommand(kIdDraft);
  // A ".jpg" name holding plain text cannot be decoded.
  Load(files.Text("broken.jpg"));
  ASSERT_TRUE(Shows(kIdSizeText, "1200x300"));  // the black fallback
  // The warning follows the picture it explains.
  ASSERT_TRUE(WaitFor([] { return !ui::messages::History().empty(); }));
  const auto shown = ui::messages::History();
  EXPECT_EQ(shown.back().title, "VQ Error Monitoring");
  EXPECT_EQ(Text(kIdFileText), "broken");
  EXPECT_EQ(Text(kIdSourceType), "Jpeg");
  EXPECT_EQ(Text(kIdQualityText), "high");
  EXPECT_EQ(Picture(kIdHigh), "qual32");

  // The name has two dots, which tests where the file label is cut.
  Load(files.Jpeg("lake.view.jpg", 640, 320));
  ASSERT_TRUE(Shows(kIdSizeText, "640x320"));
  EXPECT_EQ(Text(kIdFileText), "lake");  // up to the first dot
  EXPECT_EQ(app->loopState(), kRunning);
  EXPECT_FALSE(app->playback().movie());
  const std::uint64_t before = app->framesShown();
  // A still keeps the loop drawing: more than two further frames must appear.
  ASSERT_TRUE(WaitFor([&] { return app->framesShown() > before + 2; }));
}

TEST_F(LoadTest, ADamagedPictureIsShownAndSaidInTheStatusNotInABox) {
  PowerOn();
  const QString whole = files.Jpeg("whole.jpg", 640, 320);
  std::ifstream in(whole.toStdString(), std::ios::binary);
  // Reads the whole JPEG into a string, so half of it can be written back as a truncated file.
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  // Cutting the file at half its size removes the end of the scan data; the header and the size it
  // gives remain.
  bytes.resize(bytes.size() / 2);
  std::ofstream(files.Path("cut.jpg").toStdString(), std::ios::binary) << bytes;

  Load(files.Path("cut.jpg"));
  ASSERT_TRUE(Shows(kIdSizeText, "640x320"));  // the picture, not the black fallback
  ASSERT_TRUE(Shows(kIdTypeText, "damaged"));
  StatusBar* status = app->videoWindow()->statusBar();
  EXPECT_EQ(status->partText(0), " Damaged picture");
  const QString said = app->panel()->control(kIdTypeText)->toolTip();
  EXPECT_TRUE(said.contains("cut.jpg is damaged (Premature end of JPEG file)")) << said.toStdString();
  EXPECT_EQ(status->toolTip(), said);
  // The damage is reported through tooltips and the status bar, and no message box is raised.
  EXPECT_TRUE(ui::messages::History().empty());

  // A whole picture after it clears both.
  Load(whole);
  // The whole picture's type text replaces "damaged".
  ASSERT_TRUE(WaitFor([&] { return Text(kIdTypeText) == "spherical"; }));
  ASSERT_TRUE(WaitFor([&] { return status->partText(0) == " Ready"; }));
  EXPECT_TRUE(app->panel()->control(kIdTypeText)->toolTip().isEmpty());
  EXPECT_TRUE(status->toolTip().isEmpty());
}

TEST_F(LoadTest, AJpegNameIsAStillAndOnlyAviIsAMovie) {
  PowerOn();
  Load(files.Jpeg("wide.jpeg", 600, 300));
  ASSERT_TRUE(Shows(kIdSizeText, "600x300"));
  EXPECT_FALSE(app->playback().movie());
  // A ".jpeg" name is played as a still, and its source type is named by how it plays.
  EXPECT_EQ(Text(kIdSourceType), "Jpeg");  // as it is played, not "AVI"
}

TEST_F(LoadTest, AMoviePlaysAndLoadingItAgainStartsOverAtFrameOne) {
  PowerOn();
  // The capital-letter extension checks that movie detection ignores case.
  const QString movie = files.Movie("clip.AVI");  // capitals: still a movie
  Load(movie);
  EXPECT_TRUE(app->playback().movie());
  EXPECT_EQ(Text(kIdSourceType), "AVI");
  EXPECT_EQ(Text(kIdFileText), "clip");
  // The freeze button changes picture only once the movie is playing, so this waits instead of
  // checking at once.
  ASSERT_TRUE(WaitFor([&] { return Picture(kIdFreeze) == "butt2"; }));
  EXPECT_EQ(Picture(kIdMovieIndicator), "frez2");
  ASSERT_TRUE(Shows(kIdSizeText, "16x8"));
  EXPECT_EQ(Text(kIdAudioText), "mono 8000khz");
  ASSERT_TRUE(WaitFor([&] { return app->playback().shownFrame() >= 15; }));
  auto* bar = qobject_cast<QScrollBar*>(app->panel()->control(kIdPositionBar));
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->minimum(), 1);
  // The bar runs from 1 to 90, one step per frame of the 90-frame movie.
  EXPECT_EQ(bar->maximum(), 90);
  // The bar may lag the shown frame, so frame 15 is only checked as a bar value of at least 10.
  EXPECT_GE(bar->value(), 10);

  Load(movie);
  // A second run that is back at frame 8 or below proves the movie restarted, rather than playing
  // on from where it was.
  ASSERT_TRUE(WaitFor([&] { return app->playback().runs() == 2 && app->playback().shownFrame() <= 8; }));
  EXPECT_EQ(app->loopState(), kRunning);
  // At no time did two playback loops run at once, not even during the reload.
  EXPECT_EQ(app->playback().mostLoopsAtOnce(), 1);
}

TEST_F(LoadTest, AnMp4IsAMovieByItsContentThroughTheDialogAndFromTheCommandLine) {
  const QString movie = files.Mp4("camera.MP4");
  // FFmpeg may be missing or lack an H.264 or AAC encoder; the test skips instead of failing.
  if (movie.isEmpty()) GTEST_SKIP() << "ffmpeg cannot write H.264 and AAC here";
  PowerOn();
  Load(movie);
  EXPECT_TRUE(app->playback().movie());
  EXPECT_EQ(Text(kIdFileText), "camera");
  EXPECT_EQ(Text(kIdSourceType), "MP4");
  ASSERT_TRUE(Shows(kIdSizeText, "32x16"));
  EXPECT_EQ(Text(kIdAudioText), "mono 8000khz");
  ASSERT_TRUE(WaitFor([&] { return app->playback().shownFrame() >= 15; }));
  auto* bar = qobject_cast<QScrollBar*>(app->panel()->control(kIdPositionBar));
  ASSERT_NE(bar, nullptr);
  // 3 s × 25 frames per second = 75 frames.
  EXPECT_EQ(bar->maximum(), 75);
  // The first viewer is destroyed before the second is made, so only one viewer exists at a time.
  app.reset();

  app = std::make_unique<ViewerApp>(PanoviewProgram());
  app->exitDelayMs = 0;
  // The file is named before Start, so it is what PowerOn plays, in place of the sample.
  app->SetInitialFile(movie);
  app->Start();
  app->PowerOn();
  ASSERT_TRUE(Shows(kIdSizeText, "32x16"));
  EXPECT_TRUE(app->playback().movie());
  ASSERT_TRUE(WaitFor([&] { return app->playback().shownFrame() >= 10; }));
}

TEST_F(LoadTest, FreezeHoldsTheMovieAndThePositionBarSeeksAndPlaysOn) {
  PowerOn();
  Load(files.Movie("seek.avi"));
  ASSERT_TRUE(WaitFor([&] { return app->playback().shownFrame() >= 5; }));
  app->OnCommand(kIdFreeze);
  // The pictures change as soon as the command runs, before the engine has actually frozen.
  EXPECT_EQ(Picture(kIdFreeze), "butt20");
  EXPECT_EQ(Picture(kIdMovieIndicator), "frez1");
  ASSERT_TRUE(WaitFor([&] { return app->engine()->view.frozen.load(); }));
  const std::int32_t held = app->playback().shownFrame();
  // 300 ms is several frame times at 25 per second, so an unchanged frame shows the movie is
  // really held.
  QThread::msleep(300);
  QCoreApplication::processEvents();
  EXPECT_EQ(app->playback().shownFrame(), held);

  // A drag while frozen, released at frame 60: the movie plays on from there.
  emit app->panel()->positionScrolled(5, 60);
  emit app->panel()->positionScrolled(8, 60);
  // Right after the release the buttons already show playing again, with no waiting.
  EXPECT_EQ(Picture(kIdFreeze), "butt2");
  EXPECT_EQ(Picture(kIdMovieIndicator), "frez2");
  ASSERT_TRUE(WaitFor([&] { return app->playback().shownFrame() >= 60; }, 5000));
  // Past 62, or wrapped round below 60 in the 90-frame movie: either way the movie moved on and
  // did not stay at 60.
  ASSERT_TRUE(WaitFor([&] { return app->playback().shownFrame() > 62 || app->playback().shownFrame() < 60; }));
  EXPECT_FALSE(app->engine()->view.frozen.load());

  // A wheel step on the bar is a whole seek of its own.
  emit app->panel()->positionScrolled(1, 30);
  // Landing at 30 and playing on for less than 15 frames puts the frame in [30, 45). Playing on
  // from the earlier position would not fit this window.
  ASSERT_TRUE(WaitFor([&] {
    const std::int32_t f = app->playback().shownFrame();
    return f >= 30 && f < 45;
  }, 5000));
}

TEST_F(LoadTest, WheelArrowAndPageOnTheBarEachSeekOnceAndKeepTheFreeze) {
  PowerOn();
  Load(files.Movie("steps.avi"));  // 90 frames at 25 per second
  ASSERT_TRUE(WaitFor([&] { return app->playback().shownFrame() >= 5; }));
  auto* bar = qobject_cast<QScrollBar*>(app->panel()->control(kIdPositionBar));
  ASSERT_NE(bar, nullptr);
  // An arrow is a second, a page ten seconds or a tenth of a short movie.
  EXPECT_EQ(bar->pageStep(), 9);
  EXPECT_EQ(bar->singleStep(), 9);

  // One wheel notch once froze the movie for good.
  const QPointF at(bar->width() / 2.0, bar->height() / 2.0);
  // An angle delta of −120 is one wheel notch down. It is sent straight to the bar, as the window
  // system would send it.
  QWheelEvent wheel(at, bar->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(bar, &wheel);
  QCoreApplication::processEvents();
  EXPECT_FALSE(app->playback().freezeRequested());
  const std::int32_t after = app->playback().shownFrame();
  // Playing goes on past the wheel seek, and the freeze button stays on its playing picture.
  ASSERT_TRUE(WaitFor([&] { return app->playback().shownFrame() > after + 3; }, 5000));
  EXPECT_EQ(Picture(kIdFreeze), "butt2");

  // Frozen by the user, a page step seeks and stays frozen.
  app->OnCommand(kIdFreeze);
  ASSERT_TRUE(WaitFor([&] { return app->engine()->view.frozen.load(); }));
  // The value is set first, so that one page step gives a known result: 40 + 9 = 49.
  bar->setValue(40);
  bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
  QCoreApplication::processEvents();
  EXPECT_EQ(bar->value(), 49);
  EXPECT_TRUE(app->playback().freezeRequested());
  // The seek lands exactly on 49 while frozen. After 200 ms it is still there, and the freeze is
  // kept.
  ASSERT_TRUE(WaitFor([&] { return app->playback().shownFrame() == 49; }, 5000));
  QThread::msleep(200);
  QCoreApplication::processEvents();
  EXPECT_EQ(app->playback().shownFrame(), 49);
  EXPECT_EQ(Picture(kIdFreeze), "butt20");
}

TEST_F(LoadTest, RapidLoadsAndExitNeverRunTwoLoops) {
  PowerOn();
  const QString movie = files.Movie("rapid.avi");
  const QString still = files.Jpeg("rapid.jpg", 400, 200);
  for (int i = 0; i < 3; ++i) {
    // Seven loads alternate between a movie and a still, without waiting between them. The last
    // load is the movie.
    app->OpenFile(movie);
    app->OpenFile(still);
  }
  app->OpenFile(movie);
  // The start requests queued meanwhile start one loop, for the last file.
  ASSERT_TRUE(WaitFor([&] { return app->loopState() == kRunning && app->playback().shownFrame() >= 3; }));
  EXPECT_TRUE(app->playback().movie());
  EXPECT_EQ(app->playback().mostLoopsAtOnce(), 1);
  ui::messages::SetNextAnswer(ui::messages::Answer::Ok);
  // With Ok answered, exit is finished when ConfirmExit returns: the engine is gone and the loop
  // is stopped.
  app->ConfirmExit();
  EXPECT_EQ(app->engine(), nullptr);
  EXPECT_EQ(app->loopState(), kStopped);
}

TEST_F(LoadTest, AFileNamedAtStartTakesTheSamplesPlace) {
  // This test builds the viewer itself, because the file must be named before Start and PowerOn.
  app = std::make_unique<ViewerApp>(PanorecProgram());
  app->SetInitialFile(files.Jpeg("first.jpg", 720, 360));
  app->Start();
  app->PowerOn();
  ASSERT_TRUE(Shows(kIdSizeText, "720x360"));
  EXPECT_EQ(Text(kIdFileText), "first");
}

TEST_F(LoadTest, AFileNamedAtStartThatCannotPlayLeavesTheSampleAtItsSize) {
  PowerOn();
  ASSERT_TRUE(WaitFor([&] { return !Text(kIdSizeText).isEmpty(); }));
  // The sample's size text and picture size are recorded first, to compare against after the
  // failed start.
  const QString sampleSize = Text(kIdSizeText);
  const QSize samplePicture = app->videoWindow()->pictureSize();
  app.reset();

  app = std::make_unique<ViewerApp>(PanorecProgram());
  app->exitDelayMs = 0;
  // Boxes go to the history, so the failure to open the file can be waited on.
  ui::messages::Install(app->panel());
  app->SetInitialFile("/nonexistent/file.avi");
  app->Start();
  app->PowerOn();
  ASSERT_TRUE(WaitFor([] { return !ui::messages::History().empty(); }));
  // Back on the sample: the internal file name and the sample's size text.
  ASSERT_TRUE(WaitFor([&] { return Text(kIdFileText) == "internal" && Text(kIdSizeText) == sampleSize; }));
  ASSERT_TRUE(WaitFor([&] { return app->framesShown() >= 1; }));
  EXPECT_FALSE(app->playback().movie());
  EXPECT_EQ(app->videoWindow()->pictureSize(), samplePicture);
  EXPECT_EQ(app->loopState(), kRunning);
}

TEST_F(LoadTest, AMovieThatFailsLeavesNoFieldOfTheOneBefore) {
  PowerOn(PanoviewProgram());
  Load(files.Movie("good.avi"));
  ASSERT_TRUE(Shows(kIdSizeText, "16x8"));
  ASSERT_TRUE(WaitFor([&] { return Picture(kIdFreeze) == "butt2"; }));
  // A ".avi" name holding text makes the second load fail after a movie has played.
  Load(files.Text("broken.avi"));
  // Every field the movie filled is cleared: size, sound, the freeze pictures, and a bar maximum
  // of 0.
  ASSERT_TRUE(WaitFor([&] { return Text(kIdSizeText).isEmpty(); }));
  EXPECT_EQ(Text(kIdAudioText), "");
  EXPECT_EQ(Picture(kIdFreeze), "butt24");
  EXPECT_EQ(Picture(kIdMovieIndicator), "frez1");
  EXPECT_EQ(qobject_cast<QScrollBar*>(app->panel()->control(kIdPositionBar))->maximum(), 0);
}

TEST_F(LoadTest, HeldArrowKeysKeepTurningThroughAutoRepeatInEitherWindow) {
  PowerOn();
  // The panel too: after a click on it the keys once did nothing.
  for (QWidget* target : {static_cast<QWidget*>(app->videoWindow()), static_cast<QWidget*>(app->panel())}) {
    SCOPED_TRACE(target->metaObject()->className());
    // Sends one Left key event to the window under test. It then applies the queued inputs at once
    // and returns whether the view is turning.
    const auto send = [&](QEvent::Type type, bool repeat) {
      QKeyEvent key(type, Qt::Key_Left, Qt::NoModifier, QString(), repeat);
      QCoreApplication::sendEvent(target, &key);
      app->playback().ApplyInputs();
      return app->engine()->view.moving.load();
    };
    // Stop first, so each window starts with no motion left over from before.
    app->OnCommand(kIdStop);
    // Qt auto-repeat arrives as release/press pairs flagged as repeats. Only an unflagged release
    // may stop the turn. A stray release, before any press, starts nothing.
    EXPECT_FALSE(send(QEvent::KeyRelease, false));
    EXPECT_TRUE(send(QEvent::KeyPress, false));
    EXPECT_TRUE(send(QEvent::KeyRelease, true));
    EXPECT_TRUE(send(QEvent::KeyPress, true));
    EXPECT_FALSE(send(QEvent::KeyRelease, false));
  }
}

// --- Commands of the on state --------------------------------------------------

TEST_F(LoadTest, VolumeStepsClampAndUnmute) {
  PowerOn();
  SoundVolume& volume = app->playback().volume();
  struct Case {
    int start;
    int command;
    int end;
  };
  // Steps are 5 and the range is 0 to 99. 95 up stops at 99, 99 up stays at 99, 3 down stops at 0,
  // and 50 down gives 45.
  const Case cases[] = {{95, kIdSoundUp, 99}, {99, kIdSoundUp, 99}, {3, kIdSoundDown, 0}, {50, kIdSoundDown, 45}};
  for (const Case& c : cases) {
    volume.SetVolumePercent(c.start);
    sounds.clear();
    app->OnCommand(c.command);
    EXPECT_EQ(volume.percent(), c.end) << c.start;
    EXPECT_EQ(Text(kIdVolumeText), QString("%1%").arg(c.end));
    // Every volume command plays exactly one "bwave" click, even when the value is clamped.
    EXPECT_EQ(sounds, std::vector<std::string>{"bwave"});
  }
  // Muted at 41, then up: 5 and sound on, not 46.
  volume.SetVolumePercent(41);
  app->OnCommand(kIdSound);
  EXPECT_TRUE(volume.muted());
  EXPECT_EQ(Picture(kIdSound), "butt32");
  EXPECT_EQ(Picture(kIdSoundIndicator), "sound2");
  app->OnCommand(kIdSoundUp);
  EXPECT_EQ(volume.percent(), 5);
  EXPECT_FALSE(volume.muted());
  EXPECT_EQ(Picture(kIdSound), "butt33");
  EXPECT_EQ(Picture(kIdSoundIndicator), "sound1");
}

TEST_F(LoadTest, MagnifyAndWidenToggleAndStopAllMotion) {
  PowerOn();
  ViewState& view = app->engine()->view;
  // Applies the inputs and reads the zoom-in, zoom-out and turning flags together, as one tuple.
  const auto applied = [&] {
    app->playback().ApplyInputs();
    return std::tuple(view.fovDecreasing.load(), view.fovIncreasing.load(), view.moving.load());
  };
  // Stop first, so the magnify toggle starts cleared.
  app->OnCommand(kIdStop);
  app->OnCommand(kIdMagnify);  // magnify
  EXPECT_EQ(applied(), std::tuple(true, false, false));
  app->OnCommand(kIdMagnify);  // the second click stops everything
  EXPECT_EQ(applied(), std::tuple(false, false, false));
  app->OnCommand(kIdMagnify);
  app->OnCommand(kIdStop);  // stop keeps the toggle set...
  EXPECT_EQ(applied(), std::tuple(false, false, false));
  app->OnCommand(kIdMagnify);  // ...so this click only clears it
  EXPECT_EQ(applied(), std::tuple(false, false, false));
  app->OnCommand(kIdMagnify);  // and the next magnifies again
  EXPECT_EQ(applied(), std::tuple(true, false, false));
  app->OnCommand(kIdWiden);  // widen takes over from magnify
  EXPECT_EQ(applied(), std::tuple(false, true, false));
  app->OnCommand(kIdRight);
  // Turning adds to the widening and does not cancel it.
  EXPECT_EQ(applied(), std::tuple(false, true, true));
  app->OnCommand(kIdWiden);
  // Clicking widen a second time clears the turning as well.
  EXPECT_EQ(applied(), std::tuple(false, false, false));
}

TEST_F(LoadTest, PanoviewFullSizeModeMovesEverythingAndComesBack) {
  PowerOn(PanoviewProgram());
  ControlPanel& panel = *app->panel();
  // The window's place and size are recorded, so the restore can be checked against them.
  const QPoint place = panel.pos();
  const QSize size = panel.size();
  app->OnCommand(kIdFullRestore);
  EXPECT_TRUE(app->fullSizeMode());
  EXPECT_EQ(Picture(kIdFullRestore), "os22");
  EXPECT_TRUE(panel.mask().isEmpty());  // no outline: the whole rectangle shows
  EXPECT_EQ(panel.size(), QSize(652, 545));
  // Full-size mode puts the picture at 640 × 480 inside a 652 × 545 panel.
  EXPECT_EQ(app->videoWindow()->geometry(), QRect(5, 24, 640, 480));
  EXPECT_EQ(panel.control(kIdLoadFullSize)->pos(), panel.UnitsToPixels(352, 314));
  EXPECT_EQ(panel.control(kIdPositionBar)->pos(), panel.UnitsToPixels(94, 316));
  // −1000 units puts the control far to the left, outside the panel.
  EXPECT_EQ(panel.control(kIdAbout)->pos(), panel.UnitsToPixels(-1000, 0));
  // The engine renders at the new size too, not only the window.
  ASSERT_TRUE(WaitFor([&] { return app->frames().Latest().size() == QSize(640, 480); }));

  app->OnCommand(kIdFullRestore);
  EXPECT_FALSE(app->fullSizeMode());
  EXPECT_EQ(Picture(kIdFullRestore), "os2");
  EXPECT_EQ(panel.size(), size);
  EXPECT_EQ(panel.pos(), place);
  // Restore brings the picture back to 320 × 240 at (28, 46).
  EXPECT_EQ(app->videoWindow()->geometry(), QRect(28, 46, 320, 240));
  EXPECT_EQ(panel.control(kIdLoad)->pos(), panel.UnitsToPixels(243, 28));  // 4 units lower than created
  EXPECT_EQ(panel.control(kIdAbout)->pos(), panel.UnitsToPixels(53, 260));
  // The full-size load control goes back out of sight.
  EXPECT_EQ(panel.control(kIdLoadFullSize)->pos(), panel.UnitsToPixels(-1000, 0));
}

}  // namespace
}  // namespace vq::viewer
