// vq record IN.avi OUT.avi [options]: a panorama movie reframed into a flat
// movie of a view, fixed or moving along a camera path, rendered by the
// viewers' engine and written by panorec's recorder; a progress bar on
// standard error; Ctrl-C, SIGTERM and SIGHUP stop with the frames so far.
#include <atomic>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "converter/convert.h"
#include "media/output_file.h"
#include "programs/vq/codec_args.h"
#include "programs/vq/command.h"
#include "programs/vq/picture_names.h"
#include "programs/vq/progress_bar.h"
#include "programs/vq/stop_signals.h"
#include "recorder/reframe.h"

namespace vq::cli {
namespace {

int RunRecord(std::span<char* const> args);

const Command kRecord{"record",
                      "IN.avi|.mp4|... OUT.avi|.mp4|.mov|.mkv [--path FILE | --pan D --tilt D --fov D] "
                      "[--projection flat|stereographic|fisheye|pannini] [--program panorec|panoview] "
                      "[--size WxH] [--mode draft|mixed|high] [--sharpen|--soften] [--inverse|--noise|--fog] "
                      "[--codec NAME] [--keyint N] [--bitrate KBIT/S | --quality 0-100] [--no-sound] "
                      "(a path file has lines TIME PAN TILT FOV [PROJECTION], the projection a name or 0 to 1 "
                      "from flat to stereographic; pans turn through the values as written, so -180 to 180 is a "
                      "whole turn)",
                      RunRecord};
const CommandRegistration kRegistration(kRecord);

// Until the output's name is known; then its container's default.
constexpr std::string_view kDefaultCodec = "mjpeg";
constexpr std::uint64_t kMaxPathFileBytes = 10'000'000;

// Ctrl-C, SIGTERM and SIGHUP ask for a stop at the next frame; the frames so
// far are kept by the rule for jobs that end early. The signal's number is the
// stop request: a lock-free atomic store is safe in a handler.
std::atomic<std::int32_t> g_stop{0};
extern "C" void OnRecordStop(int signal) { g_stop.store(signal); }

class ProgressView : public recorder::ReframeView {
 public:
  explicit ProgressView(avi::CompressOptions options) : m_options(std::move(options)) {}
  bool ChooseCompressor(avi::CompressOptions& options) override {
    options = m_options;
    return true;
  }
  void Begin(std::int32_t total) override {
    std::lock_guard lock(m_barLock);
    m_bar.Start(total);
  }
  void Progress(std::int32_t done, std::int32_t) override {
    std::lock_guard lock(m_barLock);
    m_bar.Show(done);
    m_done = done;
  }
  // Also from the writer's thread, when a write fails while the bar is drawn.
  void ShowProblem(std::string_view text) override {
    std::string line(text);
    for (auto at = line.find("\r\n"); at != std::string::npos; at = line.find("\r\n")) line.replace(at, 2, " ");
    std::lock_guard lock(m_barLock);
    m_bar.Finish();
    std::fprintf(stderr, "vq record: %s\n", line.c_str());
  }
  void Finish() {
    std::lock_guard lock(m_barLock);
    m_bar.Finish();
  }
  std::int32_t done() const { return m_done; }

 private:
  avi::CompressOptions m_options;
  std::mutex m_barLock;  // the bar and its line on standard error
  ProgressBar m_bar;
  std::int32_t m_done = 0;  // the recording thread's
};

std::optional<float> ParseDegrees(std::string_view text) {
  float v = 0.0f;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

bool ParseSize(std::string_view text, PixelSize& size) {
  const auto x = text.find_first_of("xX");
  if (x == std::string_view::npos) return false;
  std::int32_t w = 0, h = 0;
  if (!ParseInt(text.substr(0, x), 2, 8192, w) || !ParseInt(text.substr(x + 1), 2, 8192, h)) return false;
  if (std::int64_t{w} * h > recorder::kMaxReframePixels) return false;
  size = {w, h};
  return true;
}

// Fills `job` and `codec`; the problem, or "".
std::string ParseArguments(std::span<char* const> args, recorder::ReframeJob& job, CodecArgs& codec,
                           std::optional<std::filesystem::path>& pathFile) {
  std::vector<std::string_view> files;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    std::string_view name = arg, value;
    const bool takesValue = CodecArgs::Takes(arg) || arg == "--path" || arg == "--pan" || arg == "--tilt" ||
                            arg == "--fov" || arg == "--program" || arg == "--size" || arg == "--mode" ||
                            arg == "--projection";
    if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    } else if (takesValue) {
      if (i + 1 == args.size()) return std::string(arg) + " needs a value";
      value = args[++i];
    }
    if (CodecArgs::Takes(name)) {
      if (std::string problem = codec.Apply(name, value); !problem.empty()) return problem;
    } else if (name == "--path") {
      pathFile = std::filesystem::path(value);
    } else if (name == "--pan" || name == "--tilt" || name == "--fov") {
      const auto d = ParseDegrees(value);
      if (!d) return std::string(name) + " needs a number of degrees";
      if (name == "--pan") job.pan = d;
      if (name == "--tilt") job.tilt = d;
      if (name == "--fov") job.fov = d;
    } else if (name == "--projection") {
      const auto p = ParseProjection(value);
      if (!p) return "--projection must be flat, stereographic, fisheye or pannini";
      job.projection = *p;
    } else if (name == "--program") {
      if (value != "panorec" && value != "panoview") return "--program must be panorec or panoview";
      job.profile = value == "panorec" ? PanorecProfile() : PanoviewProfile();
    } else if (name == "--size") {
      PixelSize size;
      if (!ParseSize(value, size)) return "--size needs WIDTHxHEIGHT, each 2 to 8192, at most 4096x4096 pixels";
      job.frameSize = size;
    } else if (name == "--mode") {
      if (value == "draft") job.quality = kDraft;
      else if (value == "mixed") job.quality = kMixed;
      else if (value == "high") job.quality = kHigh;
      else return "--mode must be draft, mixed or high";
    } else if (arg == "--sharpen") {
      job.sharpen = true;
    } else if (arg == "--soften") {
      job.soften = true;
    } else if (arg == "--inverse") {
      job.inverse = true;
    } else if (arg == "--noise") {
      job.noise = true;
    } else if (arg == "--fog") {
      job.fog = true;
    } else if (arg == "--no-sound") {
      job.copySound = false;
    } else if (arg.size() > 1 && arg.starts_with("-")) {
      return "unknown option " + std::string(arg);
    } else {
      files.push_back(arg);
    }
  }
  if (files.size() != 2) return "expected an input and an output movie";
  if (pathFile && (job.pan || job.tilt || job.fov)) return "give either --path or --pan/--tilt/--fov, not both";
  // The ranges depend on the projection, which may come after them.
  if (std::string problem = ProjectionViewProblem(job.projection, 1.0f, job.tilt.value_or(0.0f),
                                                  job.fov.value_or(1.0f), "--tilt", "--fov");
      !problem.empty())
    return problem;
  if (job.sharpen && job.soften) return "--sharpen and --soften exclude each other";
  if (job.inverse + job.noise + job.fog > 1) return "only one of --inverse, --noise and --fog";
  job.input = std::filesystem::path(files[0]);
  if (std::string problem = OutputNameProblem(std::filesystem::path(files[1])); !problem.empty()) return problem;
  job.output = std::filesystem::path(WithAviExtension(files[1]));
  codec.DefaultFor(job.output);
  if (std::string problem = codec.Check(); !problem.empty()) return problem;
  // A codec the chosen container refuses is named before anything is written.
  std::string refused;
  if (!avi::ContainerTakes(job.output, codec.options.encoder, &refused)) return refused;
  return "";
}

int RunRecord(std::span<char* const> args) {
  recorder::ReframeJob job;
  CodecArgs codec(kDefaultCodec);
  std::optional<std::filesystem::path> pathFile;
  if (const std::string problem = ParseArguments(args, job, codec, pathFile); !problem.empty())
    return UsageError(kRecord, problem);
  if (pathFile) {
    // An input like the movie: never the output, read only when it is a
    // regular file of sensible size (a pipe or a device would hang the read).
    if (std::error_code ec; std::filesystem::equivalent(job.output, *pathFile, ec)) {
      std::fprintf(stderr, "vq record: %s is the path file; choose another output name\n", job.output.string().c_str());
      return 1;
    }
    std::vector<std::uint8_t> bytes;
    std::string problem;
    if (!ReadInputFile(*pathFile, kMaxPathFileBytes, bytes, problem)) {
      std::fprintf(stderr, "vq record: %s\n", problem.c_str());
      return 1;
    }
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    recorder::CameraPath path;
    if (!recorder::ReadCameraPath(in, path, problem, job.projection)) {
      std::fprintf(stderr, "vq record: %s: %s\n", pathFile->string().c_str(), problem.c_str());
      return 1;
    }
    job.path = std::move(path);
  }

  ProgressView view(codec.options);
  g_stop = 0;
  std::string why;
  recorder::ReframeResult result;
  {
    const StopSignals stopSignals(OnRecordStop);
    result = recorder::Reframe(job, view, g_stop, why);
  }
  view.Finish();
  switch (result) {
    case recorder::ReframeResult::Success:
      std::printf("%s: %d frames\n", job.output.string().c_str(), view.done());
      return 0;
    case recorder::ReframeResult::Stopped:
      std::fprintf(stderr, "vq record: %s\n", why.c_str());
      return StopExitStatus(g_stop.load());
    case recorder::ReframeResult::Failed:
      std::fprintf(stderr, "vq record: %s\n", why.c_str());
      return 1;
    case recorder::ReframeResult::Refused:
      std::fprintf(stderr, "vq record: %s\n", why.c_str());
      return 2;
  }
  return 1;
}

}  // namespace
}  // namespace vq::cli
