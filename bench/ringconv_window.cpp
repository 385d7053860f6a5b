// Measures the converter window on a 640 × 480 MJPEG doughnut movie at 29.97
// frames per second (made with ffmpeg unless one is given):
//   1. the preview with the live unwrap: CPU share of the whole process
//      (worker, window and painting) over 10 seconds, and how many of the
//      frames that played were shown;
//   2. a conversion to MJPEG from the window against `vq convert` with the
//      same codec and geometry: frames per second of each.
// Usage: bench_ringconv_window [movie.avi]. Runs offscreen unless
// QT_QPA_PLATFORM says otherwise; the painting is then done in memory, as
// on a screen without a compositor.
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>
#include <QtWidgets/QApplication>
#include <QtWidgets/QAbstractButton>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "media/movie/movie_file.h"
#include "ringconv/converter_window.h"
#include "ui/compression_dialog.h"
#include "ui/file_dialog.h"
#include "ui/message_box.h"

namespace {

namespace fs = std::filesystem;

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void Pump(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
  }
}

std::int32_t FrameCount(const fs::path& movie) {
  auto file = vq::avi::AviFile::Open(movie);
  auto* video = file ? file->GetStream(vq::avi::kStreamTypeVideo, 0) : nullptr;
  return video ? video->Length() : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const fs::path work = fs::temp_directory_path() / ("vq_ringconv_bench_" + std::to_string(::getpid()));
  fs::create_directories(work);
  QDir::setCurrent(QString::fromStdString(work.string()));
  fs::path movie = argc > 1 ? fs::absolute(argv[1]) : work / "ring.avi";
  if (argc <= 1) {
    const std::string make = "ffmpeg -hide_banner -loglevel error -f lavfi -i "
                             "'testsrc2=size=640x480:rate=30000/1001' -frames:v 600 -c:v mjpeg -q:v 3 '" +
                             movie.string() + "'";
    if (std::system(make.c_str()) != 0) {
      std::fprintf(stderr, "ffmpeg could not make the test movie\n");
      return 1;
    }
  }
  vq::ui::messages::SetAutoAnswer(true);

  vq::ringconv::ConverterWindow window;
  window.show();
  vq::ui::SetNextFileDialogAnswer(QString::fromStdString(movie.string()));
  window.Load();
  Pump(1000);

  constexpr int kSeconds = 10;
  const double cpu0 = CpuSeconds();
  const std::uint64_t shown0 = window.picturesShown();
  const auto wall0 = std::chrono::steady_clock::now();
  Pump(kSeconds * 1000);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
  const double cpu = CpuSeconds() - cpu0;
  const double shown = double(window.picturesShown() - shown0);
  // The clock runs at 30 frames per second (29.97 rounded).
  std::printf("preview: %.1f %% of one core, %.0f pictures shown in %.1f s (%.1f per second, %.0f %% of 30)\n",
              100.0 * cpu / wall, shown, wall, shown / wall, 100.0 * shown / wall / 30.0);

  // Best of three each, taken in turns, so that a busy moment of the machine
  // does not decide the comparison. CPU seconds too: on a shared machine the
  // wall time says more about the neighbours than about the program.
  const std::int32_t frames = FrameCount(movie);
  struct Cost {
    double wall = 1e9, cpu = 1e9;
  };
  const auto measure = [](Cost& best, auto&& run, bool child) {
    rusage before{}, after{};
    getrusage(child ? RUSAGE_CHILDREN : RUSAGE_SELF, &before);
    const auto start = std::chrono::steady_clock::now();
    run();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    getrusage(child ? RUSAGE_CHILDREN : RUSAGE_SELF, &after);
    const auto seconds = [](const rusage& u) {
      return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    };
    best.wall = std::min(best.wall, wall);
    best.cpu = std::min(best.cpu, seconds(after) - seconds(before));
  };
  Cost inWindow, byVq;
  for (int round = 0; round < 3; ++round) {
    measure(inWindow, [&] {
      vq::avi::CompressOptions mjpeg;
      mjpeg.encoder = "mjpeg";
      vq::ui::SetNextCompressionAnswer(mjpeg);
      vq::ui::SetNextFileDialogAnswer(QString::fromStdString((work / "window.avi").string()));
      window.Convert();
    }, false);
    measure(byVq, [&] {
      const std::string vq = "'" VQ_BINARY "' convert '" + movie.string() + "' '" + (work / "vq.avi").string() +
                             "' --codec mjpeg 2> /dev/null";
      if (std::system(vq.c_str()) != 0) std::fprintf(stderr, "vq convert failed\n");
    }, true);
  }
  std::printf("convert (%d frames to MJPEG, best of 3): window %.1f fps, %.2f CPU s; vq convert %.1f fps, %.2f CPU s;"
              " the window takes %+.1f %% wall, %+.1f %% CPU\n",
              frames, frames / inWindow.wall, inWindow.cpu, frames / byVq.wall, byVq.cpu,
              100.0 * (inWindow.wall / byVq.wall - 1.0), 100.0 * (inWindow.cpu / byVq.cpu - 1.0));
  fs::remove_all(work);
  return 0;
}
