// panorec playing a 1600 × 800 MJPEG panorama movie (25 frames per second,
// with sound) offscreen: the loop's frames per second without recording and
// while it records 400 × 300 views, with a fast and a slow encoder, and how
// often the movie loop had to wait for the writer's queue.
//   bench_panorec_recording [SECONDS]
#include <unistd.h>

#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "media/movie/movie_file.h"
#include "programs/panorec/panorec_recorder.h"
#include "ui/compression_dialog.h"
#include "ui/file_dialog.h"
#include "ui/message_box.h"
#include "viewer/viewer_app.h"

namespace {

namespace fs = std::filesystem;
using namespace vq;

// 250 frames at 25 per second give 10 seconds of movie, so WriteMovie writes 10 one-second sound
// chunks.
constexpr int kW = 1600, kH = 800, kFrames = 250, kRate = 25;

// Keeps the Qt event loop running for about ms milliseconds: up to 5 ms of events per pass, then a
// 1 ms sleep so the loop does not spin.
void Pump(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
  }
}

bool WriteMovie(const fs::path& path) {
  std::string why;
  auto w = avi::AviWriter::Create(path, &why);
  avi::StreamInfo vh;
  vh.type = avi::kStreamTypeVideo;
  vh.rate = kRate;
  avi::AviWriteStream* video = w ? w->CreateStream(vh, &why) : nullptr;
  avi::WaveFormat wave{1, 2, 44100, 44100 * 4, 4, 16, 0};
  avi::StreamInfo sh;
  sh.type = avi::kStreamTypeAudio;
  avi::AviWriteStream* sound = w ? w->CreateStream(sh, &why) : nullptr;
  // A failed Create leaves both streams null, so w is known to be non-null by the time it is used
  // below.
  if (!video || !sound || !sound->SetFormat(0, &wave, sizeof wave, &why)) return false;
  std::vector<std::int16_t> tone(44100 * 2);
  // A sawtooth from -2000 to 1999 once cut to 16 bits; for example, i = 0 gives -2000. There are
  // 88,200 samples, i.e. 176,400 bytes per one-second write of 44,100 sample frames, which is 4
  // bytes per frame.
  for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<std::int16_t>((i * 97) % 4000 - 2000);
  for (int s = 0; s < kFrames / kRate; ++s)
    if (!sound->Write(s * 44100, 44100, tone.data(), static_cast<std::int32_t>(tone.size() * 2), avi::kKeyFrame, &why))
      return false;
  avi::CompressOptions o;
  o.encoder = "mjpeg";
  o.quality = 9000;
  avi::AviWriteStream* c = w->MakeCompressedStream(video, o, &why);
  const avi::BitmapInfoHeader bih = avi::Bgrx32Header(kW, kH);
  if (!c || !c->SetFormat(0, &bih, sizeof bih, &why)) return false;
  std::vector<std::uint32_t> px(static_cast<std::size_t>(kW) * kH);
  for (int n = 0; n < kFrames; ++n) {
    // Blue columns 40 pixels wide, green bands 25 rows high, and red diagonal bands, with blue and
    // red moving each frame (by 3 and 8), so no two frames are alike.
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        px[static_cast<std::size_t>(y) * kW + x] =
            static_cast<std::uint32_t>((x / 40 * 53 + n * 3) & 255) | static_cast<std::uint32_t>((y / 25 * 31) & 255) << 8 |
            static_cast<std::uint32_t>(((x + y + n * 8) / 60 * 71) & 255) << 16;
    if (!c->Write(n, 1, px.data(), static_cast<std::int32_t>(px.size() * 4), avi::kKeyFrame, &why)) return false;
  }
  return w->Close(&why);
}

}  // namespace

int main(int argc, char** argv) {
  // Set before QApplication is constructed, and only when the caller has not chosen a platform or
  // audio driver.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (!qEnvironmentVariableIsSet("SDL_AUDIODRIVER")) qputenv("SDL_AUDIODRIVER", "dummy");
  QApplication qapp(argc, argv);
  // Defaults to 6 seconds; a non-numeric argument gives 0 from atoi.
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 6;
  const fs::path dir = fs::temp_directory_path() / ("vq_panorec_bench_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path movie = dir / "pano.avi";
  if (!WriteMovie(movie)) {
    std::fprintf(stderr, "cannot write the test movie\n");
    return 1;
  }
  // Message boxes answer themselves, so no dialog stops the run.
  ui::messages::SetAutoAnswer(true);
  recorder::PanorecRecorder recording;
  viewer::ViewerApp app(viewer::PanorecProgram(), recording.Extras());
  app.Start();
  app.PowerOn();
  Pump(1000);

  struct Run {
    const char* name;
    const char* encoder;  // null: not recording
  };
  // The last run repeats the first, after both recordings, as a second baseline; it also turns
  // recording off.
  const Run runs[] = {{"playing, not recording", nullptr},
                      {"recording, mjpeg", "mjpeg"},
                      {"recording, jpeg2000 (slow)", "jpeg2000"},
                      {"playing, not recording", nullptr}};
  auto* box = static_cast<QAbstractButton*>(app.panel()->control(recorder::kIdStillRecord));
  for (const Run& run : runs) {
    const bool record = run.encoder != nullptr;
    // The box is clicked only when its state differs from the run's. Before turning recording on,
    // the file dialog's answer is queued.
    if (record != box->isChecked()) {
      if (record) ui::SetNextFileDialogAnswer(QString::fromStdString((dir / "out.avi").string()));
      box->click();
    }
    if (record) {
      avi::CompressOptions o;
      o.encoder = run.encoder;
      o.quality = 8500;
      // Queued before the movie is opened below.
      ui::SetNextCompressionAnswer(o);
    }
    app.OpenFile(QString::fromStdString(movie.string()));
    app.playback().StopMotion();
    // The first second after opening is not measured.
    Pump(1000);
    const auto before = app.framesShown();
    QElapsedTimer t;
    t.start();
    Pump(seconds * 1000);
    // Frames shown during the timed span over its seconds; for example, 150 frames in 6000 ms
    // gives 25.0.
    const double fps = static_cast<double>(app.framesShown() - before) / (t.elapsed() / 1000.0);
    app.StopSource();
    std::printf("%-28s loop %.1f frames/s", run.name, fps);
    if (record)
      std::printf(", %lld frames written, the loop waited for the queue %lld times",
                  static_cast<long long>(recording.recorder()->framesWritten()),
                  static_cast<long long>(recording.recorder()->queueFullWaits()));
    std::printf("\n");
    std::fflush(stdout);
  }
  // Removes the movie, out.avi and the folder.
  fs::remove_all(dir);
  return 0;
}
