// vq convert IN.avi OUT.avi [options]: a doughnut movie converted into a
// panorama movie by the same core as the converter window, with a progress
// bar on standard error.
#include <atomic>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "converter/convert.h"
#include "converter/ring_options.h"
#include "media/avi_file.h"
#include "media/message.h"
#include "programs/vq/command.h"

namespace vq::cli {
namespace {

int RunConvert(std::span<char* const> args);

const Command kConvert{
    "convert",
    "IN.avi|.mp4|... OUT.avi|.mp4|.mov|.mkv [--codec NAME] [--keyint N] [--bitrate KBIT/S | --quality 0-100] "
    "[--geometry XPOS,YPOS,XSIZE,YSIZE,INNER | --settings FILE] [--sharpen] [--keep-audio]",
    RunConvert};
const CommandRegistration kRegistration(kConvert);

// Widely playable, and takes any frame size.
constexpr std::string_view kDefaultCodec = "mjpeg";

// Ctrl-C asks the conversion to stop at the next frame, which leaves a
// playable file of the frames so far.
std::atomic<std::int32_t>* g_runState = nullptr;
extern "C" void OnInterrupt(int) {
  if (g_runState != nullptr) g_runState->store(kRunStopRequested);
}

class ProgressView : public ConvertView {
 public:
  ProgressView(avi::CompressOptions options, bool sharpen) : m_options(std::move(options)), m_sharpen(sharpen) {}

  bool ChooseCompressor(avi::CompressOptions& options) override {
    options = m_options;
    return true;
  }
  bool SharpenEnabled() override { return m_sharpen; }
  void SetPositionRange(std::int32_t, std::int32_t last) override { m_frames = last; }
  void ShowRecording() override { m_start = Clock::now(); }
  void DrawPreview(std::int32_t frame, const std::uint32_t*, const RingUnwrap&) override {
    const auto now = Clock::now();
    if (frame + 1 < m_frames && now - m_lastDrawn < std::chrono::milliseconds(100)) return;
    m_lastDrawn = now;
    Draw(frame + 1, now);
  }
  void Finished() override {
    if (m_drawn) std::fputc('\n', stderr);
  }

 private:
  using Clock = std::chrono::steady_clock;

  void Draw(std::int32_t done, Clock::time_point now) {
    constexpr int kWidth = 30;
    const double seconds = std::chrono::duration<double>(now - m_start).count();
    const double fps = seconds > 0 ? done / seconds : 0;
    const double left = fps > 0 ? (m_frames - done) / fps : 0;
    const int filled = m_frames > 0 ? static_cast<int>(std::int64_t{kWidth} * done / m_frames) : kWidth;
    std::fprintf(stderr, "\r[%-*.*s] %d/%d frames  %.1f fps  %d:%02d left ", kWidth, filled,
                 "##############################", done, m_frames, fps, static_cast<int>(left) / 60,
                 static_cast<int>(left) % 60);
    std::fflush(stderr);
    m_drawn = true;
  }

  avi::CompressOptions m_options;
  bool m_sharpen;
  std::int32_t m_frames = 0;
  Clock::time_point m_start = Clock::now();
  Clock::time_point m_lastDrawn{};
  bool m_drawn = false;
};

bool ParseInt(std::string_view text, std::int32_t low, std::int32_t high, std::int32_t& out) {
  std::int32_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v < low || v > high) return false;
  out = v;
  return true;
}

int RunConvert(std::span<char* const> args) {
  std::vector<std::string_view> files;
  std::optional<RingGeometry> given;
  std::optional<std::filesystem::path> settings;
  avi::CompressOptions options;
  options.encoder = kDefaultCodec;
  bool sharpen = false, keepAudio = false, haveBitrate = false, haveQuality = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    std::string_view arg = args[i];
    std::string_view value;
    std::string name(arg);
    if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    } else if (arg == "--codec" || arg == "--keyint" || arg == "--bitrate" || arg == "--quality" ||
               arg == "--geometry" || arg == "--settings") {
      if (i + 1 == args.size()) return UsageError(kConvert, name + " needs a value");
      value = args[++i];
    }
    std::int32_t number = 0;
    if (name == "--codec") {
      options.encoder = value;
    } else if (name == "--keyint") {
      if (!ParseInt(value, 0, 1 << 20, number)) return UsageError(kConvert, "--keyint needs a whole number");
      options.keyFrameEvery = number;
    } else if (name == "--bitrate") {
      if (!ParseInt(value, 8, 1 << 24, number)) return UsageError(kConvert, "--bitrate needs kilobits per second, 8 or more");
      options.dataRateKBps = number / 8;
      haveBitrate = true;
    } else if (name == "--quality") {
      if (!ParseInt(value, 0, 100, number)) return UsageError(kConvert, "--quality needs a number from 0 to 100");
      options.quality = number * 100;
      haveQuality = true;
    } else if (name == "--geometry") {
      RingGeometry g;
      if (!ParseRingGeometry(value, g))
        return UsageError(kConvert, "--geometry needs five whole numbers separated by commas");
      given = g;
    } else if (name == "--settings") {
      settings = std::filesystem::path(value);
    } else if (arg == "--sharpen") {
      sharpen = true;
    } else if (arg == "--keep-audio") {
      keepAudio = true;
    } else if (arg.starts_with("--")) {
      return UsageError(kConvert, "unknown option " + std::string(arg));
    } else {
      files.push_back(arg);
    }
  }
  if (files.size() != 2) return UsageError(kConvert, "expected an input and an output movie");
  if (given && settings) return UsageError(kConvert, "give either --geometry or --settings, not both");
  if (haveBitrate && haveQuality) return UsageError(kConvert, "give either --bitrate or --quality, not both");
  if (avi::FindCompressor(options.encoder) == nullptr)
    return UsageError(kConvert, "no codec named '" + options.encoder + "' (see vq codecs)");

  // An empty name would become a hidden ".avi", a folder name "DIR/.avi".
  const std::string_view outName = files[1];
  if (outName.find_first_not_of(' ') == std::string_view::npos || outName.ends_with('/'))
    return UsageError(kConvert, "OUT must name a file");

  ConvertJob job;
  job.input = std::filesystem::path(files[0]);
  job.output = std::filesystem::path(WithAviExtension(files[1]));
  // A codec the chosen container refuses is named before anything is written.
  if (std::string refused; !avi::ContainerTakes(job.output, options.encoder, &refused))
    return UsageError(kConvert, refused);
  job.keepAudio = keepAudio;
  std::string error;
  if (!ResolveRingGeometry(given, settings, job.geometry, error)) {
    ShowMessage(error, kConvertErrorTitle);
    return 1;
  }

  ConvertShared shared;
  ProgressView view(options, sharpen);
  g_runState = &shared.runState;
  std::signal(SIGINT, OnInterrupt);
  std::string why;
  const ConvertResult result = Convert(job, shared, view, &why);
  std::signal(SIGINT, SIG_DFL);
  g_runState = nullptr;
  if (result == ConvertResult::Success) return 0;
  // The window shows nothing for some failures and only its own words for
  // others; a script gets the underlying reason too.
  if (!why.empty() && why != kAviNotFound && result != ConvertResult::OutputIsInput &&
      result != ConvertResult::BadGeometry)
    ShowMessage(why, kConvertErrorTitle);
  return 1;
}

}  // namespace
}  // namespace vq::cli
