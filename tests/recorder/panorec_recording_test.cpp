// panorec plays a movie with the recorder armed, offscreen: the recorded
// frames are views the engine renders of the movie's frames, in order, at the
// frame's size even while the window shows the sharp picture at Full size,
// and the sound is copied exactly.
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <map>

#include "engine/engine.h"
#include "programs/panorec/panorec_recorder.h"
#include "media/output_file.h"
#include "tests/recorder/recording_support.h"
#include "tests/support/kept_movie.h"
#include "tests/viewer/wait.h"
#include "ui/compression_dialog.h"
#include "ui/file_dialog.h"
#include "ui/message_box.h"
#include "ui/signal_relay.h"
#include "viewer/viewer_app.h"

namespace vq::recorder {
namespace {

using namespace testing;
using viewer::test::WaitFor;

// A slow movie: hand-overs follow the movie's clock, however slowly the loop
// runs (as under the thread sanitizer).
constexpr int kWidth = 640, kHeight = 320, kFrames = 40, kRate = 5;

// Frame n: every column alike, so that the turn the movie starts with does
// not matter once it has stopped; rows and frames differ.
std::vector<std::uint32_t> BandFrame(int n) {
  std::vector<std::uint32_t> px(static_cast<std::size_t>(kWidth) * kHeight);
  for (int y = 0; y < kHeight; ++y) {
    const std::uint32_t b = static_cast<std::uint32_t>(y * 255 / (kHeight - 1));
    const std::uint32_t g = static_cast<std::uint32_t>((n * 11 + y / 7) & 0xFF);
    const std::uint32_t r = static_cast<std::uint32_t>((n * 37 + y * 3) & 0xFF);
    std::fill_n(px.begin() + static_cast<std::ptrdiff_t>(y) * kWidth, kWidth, b | g << 8 | r << 16);
  }
  return px;
}

// A movie of `frames` pictures made by `picture`, `rate` a second, with `sound`.
template <typename Picture>
std::string WriteMovieOf(const std::filesystem::path& path, const avi::testing::SoundSpec& sound, int frames,
                         std::uint32_t rate, Picture picture) {
  std::string why;
  auto w = avi::AviWriter::Create(path, &why);
  if (!w) return why;
  avi::StreamInfo vh;
  vh.type = avi::kStreamTypeVideo;
  vh.rate = rate;
  avi::AviWriteStream* video = w->CreateStream(vh, &why);
  avi::StreamInfo sh;
  sh.type = avi::kStreamTypeAudio;
  avi::AviWriteStream* s = w->CreateStream(sh, &why);
  if (!video || !s || !s->SetFormat(0, &sound.format, sizeof sound.format, &why)) return why;
  const int samples = static_cast<int>(sound.data.size()) / sound.format.blockAlign;
  if (!s->Write(0, samples, sound.data.data(), static_cast<std::int32_t>(sound.data.size()), avi::kKeyFrame, &why))
    return why;
  avi::AviWriteStream* c = w->MakeCompressedStream(video, avi::CompressOptions{}, &why);
  const avi::BitmapInfoHeader bih = avi::Bgrx32Header(kWidth, kHeight);
  if (!c || !c->SetFormat(0, &bih, sizeof bih, &why)) return why;
  for (int n = 0; n < frames; ++n) {
    const auto px = picture(n);
    if (!c->Write(n, 1, px.data(), static_cast<std::int32_t>(px.size() * 4), avi::kKeyFrame, &why)) return why;
  }
  return w->Close(&why) ? std::string() : why;
}

std::string WriteBandMovie(const std::filesystem::path& path, const avi::testing::SoundSpec& sound) {
  return WriteMovieOf(path, sound, kFrames, kRate, BandFrame);
}

// Powers the viewer on; true once it shows a picture.
bool PoweredOn(viewer::ViewerApp& app) {
  app.Start();
  app.PowerOn();
  return WaitFor([&] { return app.framesShown() >= 1; });
}

// Ticks the record box, answering the save dialog with `out`, and loads
// `movie`: the recording starts with it, uncompressed.
void RecordWhilePlaying(viewer::ViewerApp& app, const std::filesystem::path& out, const std::filesystem::path& movie) {
  ui::SetNextFileDialogAnswer(QString::fromStdString(out.string()));
  static_cast<QAbstractButton*>(app.panel()->control(kIdStillRecord))->click();
  ui::SetNextCompressionAnswer(avi::CompressOptions{});
  app.OpenFile(QString::fromStdString(movie.string()));
}

TEST(PanorecRecording, RecordsTheViewsOfThePlayingMovieInOrderWithItsSound) {
  TempFile movie("panorec_src");
  TempFile out("panorec_out");
  const auto sound = PcmSound(2, 16, 22050, 22050 * kFrames / kRate);
  ASSERT_EQ(WriteBandMovie(movie.path, sound), "");
  ui::messages::SetAutoAnswer(true);

  PanorecRecorder recording;
  viewer::ViewerApp app(viewer::PanorecProgram(), recording.Extras());
  ASSERT_TRUE(PoweredOn(app));
  ASSERT_NE(recording.recorder(), nullptr);

  // Tick the box, choose the output, then load the movie: the recording
  // starts with it, uncompressed.
  ui::SetNextFileDialogAnswer(QString::fromStdString(out.path.string()));
  static_cast<QAbstractButton*>(app.panel()->control(kIdStillRecord))->click();
  ASSERT_TRUE(recording.recorder()->Armed());
  EXPECT_EQ(static_cast<QAbstractButton*>(app.panel()->control(kIdStillRecord))->text(),
            QString::fromStdString(RecordCaption(out.path.string())));
  ui::SetNextCompressionAnswer(avi::CompressOptions{});
  const int runs = app.playback().runs();
  app.OpenFile(QString::fromStdString(movie.path.string()));
  ASSERT_TRUE(WaitFor([&] { return app.playback().runs() > runs && app.framesShown() > 0; }));
  ASSERT_TRUE(WaitFor([&] { return app.videoWindow()->statusBar()->partText(0) == " Write AVI"; }));
  // The movie starts the view turning before its first frame is handed over;
  // stop it then, and let the view settle.
  ASSERT_TRUE(WaitFor([&] { return recording.recorder()->framesHandedOver() >= 1; }, 60000));
  app.playback().StopMotion();
  // Full size while recording: the screen shows the sharp picture at the
  // window's size, and the recording goes on at the frame's.
  app.FullScreenSize();
  const QSize fullSize = app.videoWindow()->pictureSize();
  ASSERT_GT(fullSize.width(), 480);
  ASSERT_TRUE(WaitFor([&] { return app.frames().Latest().size() == fullSize; }));
  ASSERT_TRUE(WaitFor([&] { return recording.recorder()->framesHandedOver() >= 15; }, 60000));
  EXPECT_TRUE(app.engine()->screen.shown);
  const ViewState& view = app.engine()->view;
  const float pan = view.pan, tilt = view.tilt, fov = view.fov;
  const std::int32_t quality = view.quality;
  app.StopSource();
  const auto* indicator = qobject_cast<QLabel*>(app.panel()->control(kIdRecordIndicator));
  ASSERT_TRUE(WaitFor([&] { return indicator->palette().color(QPalette::Window) == QColor(0, 0, 0); }));
  const std::int64_t written = recording.recorder()->framesWritten();
  ASSERT_GE(written, 14);

  // The engine's render of every source frame at the view the movie settled on.
  Engine engine(PanorecProfile());
  std::map<std::vector<std::uint32_t>, int> renders;
  std::vector<std::uint32_t> pixels;
  for (int n = 0; n < kFrames; ++n) {
    pixels = BandFrame(n);
    engine.image = {kWidth, kHeight, pixels.data(), 0};
    PreparePanorama(engine);
    engine.view.quality = quality;
    SetView(engine, pan, tilt, fov);
    RenderStep(engine);
    const auto* f = engine.frame.pixels();
    renders.emplace(Colours({f, f + static_cast<std::size_t>(engine.frame.width) * engine.frame.height}), n);
  }
  ASSERT_EQ(renders.size(), std::size_t{kFrames});

  const auto frames = ReadFrames(out.path);
  ASSERT_EQ(static_cast<std::int64_t>(frames.size()), written);
  // The first frames may show the view still turning; from the first frame
  // at the settled view on, every frame is a later source frame's view.
  std::vector<int> shown;
  for (const auto& f : frames) {
    const auto it = renders.find(Colours(f));
    if (it != renders.end()) shown.push_back(it->second);
    else EXPECT_TRUE(shown.empty()) << "frame " << shown.size() << " after the view settled matches no render";
  }
  ASSERT_GE(shown.size(), 10u) << "frames at the settled view";
  for (std::size_t i = 1; i < shown.size(); ++i) EXPECT_GT(shown[i], shown[i - 1]) << "frame order at " << i;

  EXPECT_EQ(ReadSound(out.path), sound.data);
  const std::string probe = Capture("ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                                    "stream=width,height,r_frame_rate,nb_read_frames -of csv=p=0 '" +
                                    out.path.string() + "'");
  EXPECT_EQ(probe, "400,300,5/1," + std::to_string(written) + "\n");
  ui::messages::SetAutoAnswer(false);
}

// A short movie that starts over while it is recorded: its sound is heard
// again from its start with every round of pictures, and ends with them.
// Every picture is of one colour, so that any view of it tells its number;
// every sound sample is its own number + 1, so that silence (0) shows too.
TEST(PanorecRecording, AMovieThatStartsOverIsHeardFromItsStartWithEachRound) {
  constexpr int kShortFrames = 20, kShortRate = 10, kSoundRate = 8000;  // starts over at frame 9
  constexpr int kPerFrame = kSoundRate / kShortRate;                   // samples; records at 10 a second
  const auto colour = [](int n) { return static_cast<std::uint32_t>(40 + n * 9) << 16 | (200 - n * 7) << 8 | 77; };
  TempFile movie("panorec_rounds_src");
  TempFile out("panorec_rounds_out");
  avi::testing::SoundSpec sound = PcmSound(1, 16, kSoundRate, kSoundRate * kShortFrames / kShortRate);
  for (std::size_t i = 0; i < sound.data.size() / 2; ++i) {
    const auto v = static_cast<std::uint16_t>(i + 1);
    sound.data[2 * i] = static_cast<std::uint8_t>(v & 0xFF);
    sound.data[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
  }
  ASSERT_EQ(WriteMovieOf(movie.path, sound, kShortFrames, kShortRate,
                         [&](int n) { return std::vector<std::uint32_t>(std::size_t{kWidth} * kHeight, colour(n)); }),
            "");
  ui::messages::SetAutoAnswer(true);

  PanorecRecorder recording;
  viewer::ViewerApp app(viewer::PanorecProgram(), recording.Extras());
  ASSERT_TRUE(PoweredOn(app));
  RecordWhilePlaying(app, out.path, movie.path);
  // A round hands over at most 9 frames: 22 take at least two restarts.
  ASSERT_TRUE(WaitFor([&] { return recording.recorder() && recording.recorder()->framesHandedOver() >= 22; }, 120000));
  app.StopSource();
  const auto* indicator = qobject_cast<QLabel*>(app.panel()->control(kIdRecordIndicator));
  ASSERT_TRUE(WaitFor([&] { return indicator->palette().color(QPalette::Window) == QColor(0, 0, 0); }));
  ui::messages::SetAutoAnswer(false);

  // Where the pictures start a new round: the movie's frame number falls.
  const auto frames = ReadFrames(out.path);
  ASSERT_EQ(static_cast<std::int64_t>(frames.size()), recording.recorder()->framesWritten());
  std::vector<std::size_t> pictureRounds;
  int last = -1;
  for (std::size_t k = 0; k < frames.size(); ++k) {
    const std::uint32_t centre = frames[k][frames[k].size() / 2] & 0xFFFFFF;
    // The fetch and the render may move a colour by a step or two.
    const auto near = [&](int n) {
      for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(static_cast<int>((centre >> shift) & 0xFF) - static_cast<int>((colour(n) >> shift) & 0xFF)) > 3)
          return false;
      return true;
    };
    int n = 0;
    while (n < kShortFrames && !near(n)) ++n;
    if (n == kShortFrames) continue;  // the picture shown before the movie's
    if (n < last) pictureRounds.push_back(k);
    last = n;
  }
  ASSERT_GE(pictureRounds.size(), 2u) << "the movie did not start over twice while recorded";

  // Where the sound starts a new round: sample 1 of the movie after others.
  const std::vector<std::uint8_t> bytes = ReadSound(out.path);
  ASSERT_EQ(bytes.size(), frames.size() * kPerFrame * 2) << "the sound ends with the pictures";
  std::vector<std::size_t> soundRounds;
  int expected = 1;
  for (std::size_t i = 0; i < bytes.size() / 2; ++i) {
    const int v = bytes[2 * i] | bytes[2 * i + 1] << 8;
    if (v == 1 && i > 0) {
      EXPECT_EQ(i % kPerFrame, 0u) << "a round's sound starts between two frames, at sample " << i;
      soundRounds.push_back(i / kPerFrame);
    } else if (v != expected) {
      ADD_FAILURE() << "sample " << i << " is " << v << ", not the movie's " << expected;
      break;
    }
    expected = v + 1;
  }
  // A hand-over takes the view rendered before it: the pictures of a round
  // come one frame after the restart that starts its sound.
  ASSERT_EQ(soundRounds.size(), pictureRounds.size());
  for (std::size_t r = 0; r < soundRounds.size(); ++r)
    EXPECT_TRUE(pictureRounds[r] == soundRounds[r] + 1)
        << "round " << r + 1 << ": pictures at frame " << pictureRounds[r] << ", sound at frame " << soundRounds[r];
}

// A viewer with the programs' signal relay, and whether it has ended.
struct SignalEnding {
  explicit SignalEnding(viewer::ViewerApp& viewer)
      : app(viewer), relay([&viewer](int signal) { viewer.EndOnSignal(signal); }) {
    QObject::connect(&app, &viewer::ViewerApp::finished, [this] { finished = true; });
  }
  bool PoweredOn() { return recorder::PoweredOn(app); }
  viewer::ViewerApp& app;
  const ui::SignalRelay relay;
  bool finished = false;
};

// SIGTERM ends panorec as the power button does, without the question: the
// recording is cut short and kept beside the old output, which stays, with
// no sound beyond its pictures; the program's status is 143.
TEST(ViewerSignals, SigtermEndsPanorecAndKeepsTheRecordingBesideTheOldOutput) {
  TempFile movie("panorec_term_src");
  TempFile out("panorec_term_out");
  const std::filesystem::path partial = PartialName(out.path);
  std::filesystem::remove(partial);
  std::ofstream(out.path) << "old";
  const auto sound = PcmSound(2, 16, 22050, 22050 * kFrames / kRate);
  ASSERT_EQ(WriteBandMovie(movie.path, sound), "");
  ui::messages::SetAutoAnswer(true);
  ui::messages::ClearHistory();

  PanorecRecorder recording;
  viewer::ViewerApp app(viewer::PanorecProgram(), recording.Extras());
  SignalEnding ending(app);
  ASSERT_TRUE(ending.PoweredOn());
  RecordWhilePlaying(app, out.path, movie.path);
  ASSERT_TRUE(WaitFor([&] { return recording.recorder()->framesHandedOver() >= 5; }, 60000));

  ::raise(SIGTERM);
  ASSERT_TRUE(WaitFor([&] { return ending.finished; }));
  EXPECT_EQ(app.exitStatus(), 128 + SIGTERM);
  EXPECT_FALSE(app.videoWindow());
  for (const Message& m : ui::messages::History()) EXPECT_EQ(m.text.find("Are you sure"), std::string::npos);
  EXPECT_EQ(ReadAll(out.path), "old");
  const test_support::KeptMovie kept = test_support::ReadKeptMovie(partial);
  EXPECT_GE(kept.frames, 5);
  EXPECT_EQ(kept.frames, recording.recorder()->framesWritten());
  test_support::ExpectPlaysWithSoundWithinPictures(kept);
  std::filesystem::remove(partial);
  ui::messages::SetAutoAnswer(false);
}

// panoview, with nothing to keep, simply ends; SIGHUP gives 129.
TEST(ViewerSignals, SighupEndsPanoviewWithoutTheQuestion) {
  ui::messages::SetAutoAnswer(true);
  ui::messages::ClearHistory();
  viewer::ViewerApp app(viewer::PanoviewProgram());
  SignalEnding ending(app);
  ASSERT_TRUE(ending.PoweredOn());
  ::raise(SIGHUP);
  ASSERT_TRUE(WaitFor([&] { return ending.finished; }));
  EXPECT_EQ(app.exitStatus(), 128 + SIGHUP);
  EXPECT_EQ(app.loopState(), kStopped);
  EXPECT_TRUE(ui::messages::History().empty());
  ui::messages::SetAutoAnswer(false);
}

}  // namespace
}  // namespace vq::recorder
