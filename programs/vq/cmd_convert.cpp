// vq convert IN.avi OUT.avi [options]: a doughnut movie converted into a
// panorama movie by the same core as the converter window, with a progress
// bar on standard error. --auto finds the ring in frames spread over the
// movie first.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "converter/convert.h"
#include "converter/ring_detect.h"
#include "converter/ring_detect_movie.h"
#include "converter/ring_options.h"
#include "media/movie/movie_file.h"
#include "media/movie/movie_source.h"
#include "media/message.h"
#include "programs/vq/auto_ring.h"
#include "programs/vq/codec_args.h"
#include "programs/vq/command.h"
#include "programs/vq/picture_names.h"
#include "programs/vq/progress_bar.h"
#include "programs/vq/stop_signals.h"

namespace vq::cli {
namespace {

int RunConvert(std::span<char* const> args);

const Command kConvert{
    "convert",
    "IN.avi|.mp4|... OUT.avi|.mp4|.mov|.mkv [--codec NAME] [--keyint N] [--bitrate KBIT/S | --quality 0-100] "
    "[--geometry XPOS,YPOS,XSIZE,YSIZE,INNER | --settings FILE] [--auto] [--sharpen] [--keep-audio]",
    RunConvert};
const CommandRegistration kRegistration(kConvert);

// Until the output's name is known; then its container's default.
constexpr std::string_view kDefaultCodec = "mjpeg";

// Ctrl-C, SIGTERM and SIGHUP ask the conversion to stop at the next frame,
// which keeps the frames so far by the rule for jobs that end early. Lock-free
// atomic stores only: safe in a signal handler.
std::atomic<ConvertShared*> g_shared{nullptr};
extern "C" void OnStopSignal(int signal) {
  if (ConvertShared* shared = g_shared.load()) {
    shared->stopSignal.store(signal);
    shared->runState.store(kStopRequested);
  }
}

class ProgressView : public ConvertView {
 public:
  ProgressView(avi::CompressOptions options, bool sharpen) : m_options(std::move(options)), m_sharpen(sharpen) {}

  bool ChooseCompressor(avi::CompressOptions& options, std::string_view) override {
    options = m_options;
    return true;
  }
  bool SharpenEnabled() override { return m_sharpen; }
  void SetPositionRange(std::int32_t, std::int32_t last) override { m_frames = last; }
  void ShowRecording() override { m_bar.Start(m_frames); }
  void DrawPreview(std::int32_t frame, const std::uint32_t*, const RingUnwrap&) override { m_bar.Show(frame + 1); }
  void Finished() override { m_bar.Finish(); }

 private:
  avi::CompressOptions m_options;
  bool m_sharpen;
  std::int32_t m_frames = 0;
  ProgressBar m_bar;
};

// --auto: the ring in frames spread over the input. A movie that cannot be
// read is left to the conversion, which tells why in its own words.
void DetectRingForJob(std::string_view inputName, ConvertJob& job) {
  const MessageSink tell = SetMessageSink([](const Message&) {});
  AviSource source;
  const bool opened = source.Open(job.input, kConvertErrorTitle) && source.OpenDecoder(kConvertErrorTitle);
  RingDetector detector;
  if (opened) AddMovieFrames(source, detector);
  SetMessageSink(tell);
  if (opened)
    UseDetectedRing(kConvert.name, inputName, detector.Detect(), source.frameWidth, source.frameHeight, job.geometry);
}

int RunConvert(std::span<char* const> args) {
  std::vector<std::string_view> files;
  std::optional<RingGeometry> given;
  std::optional<std::filesystem::path> settings;
  CodecArgs codec(kDefaultCodec);
  bool sharpen = false, keepAudio = false, automatic = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    std::string_view arg = args[i];
    std::string_view value;
    std::string name(arg);
    if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    } else if (CodecArgs::Takes(arg) || arg == "--geometry" || arg == "--settings") {
      if (i + 1 == args.size()) return UsageError(kConvert, name + " needs a value");
      value = args[++i];
    }
    if (CodecArgs::Takes(name)) {
      if (const std::string problem = codec.Apply(name, value); !problem.empty()) return UsageError(kConvert, problem);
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
    } else if (arg == "--auto") {
      automatic = true;
    } else if (arg.starts_with("--")) {
      return UsageError(kConvert, "unknown option " + std::string(arg));
    } else {
      files.push_back(arg);
    }
  }
  if (files.size() != 2) return UsageError(kConvert, "expected an input and an output movie");
  if (given && settings) return UsageError(kConvert, "give either --geometry or --settings, not both");
  codec.DefaultFor(std::filesystem::path(WithAviExtension(files[1])));
  if (const std::string problem = codec.Check(); !problem.empty()) return UsageError(kConvert, problem);

  // An empty name would become a hidden ".avi", a folder name "DIR/.avi".
  const std::string_view outName = files[1];
  if (outName.find_first_not_of(' ') == std::string_view::npos || outName.ends_with('/'))
    return UsageError(kConvert, "OUT must name a file");
  if (const std::string problem = OutputNameProblem(std::filesystem::path(outName)); !problem.empty())
    return UsageError(kConvert, problem);

  ConvertJob job;
  job.input = std::filesystem::path(files[0]);
  job.output = std::filesystem::path(WithAviExtension(files[1]));
  // A codec the chosen container refuses is named before anything is written.
  if (std::string refused; !avi::ContainerTakes(job.output, codec.options.encoder, &refused))
    return UsageError(kConvert, refused);
  job.keepAudio = keepAudio;
  // The settings file is an input like the movie: never the output.
  if (std::error_code ec; settings && std::filesystem::equivalent(job.output, *settings, ec)) {
    ShowMessage(job.output.string() + " is the settings file. Choose another output name.", kConvertErrorTitle);
    return 1;
  }
  std::string error;
  if (!ResolveRingGeometry(given, settings, job.geometry, error)) {
    ShowMessage(error, kConvertErrorTitle);
    return 1;
  }

  if (automatic) DetectRingForJob(files[0], job);

  ConvertShared shared;
  ProgressView view(codec.options, sharpen);
  g_shared = &shared;
  const StopSignals stopSignals(OnStopSignal);
  // A message during the conversion starts on a line of its own, not after the bar.
  MessageSink previous;
  previous = SetMessageSink([&](const Message& m) {
    view.Finished();
    previous(m);
  });
  std::string why;
  const ConvertResult result = Convert(job, shared, view, &why);
  SetMessageSink(previous);
  g_shared = nullptr;
  if (result == ConvertResult::Success) return 0;
  // The window shows nothing for some failures and only its own words for
  // others; a script gets the underlying reason too. A job that ended early
  // said it all already.
  const bool endedEarly = result == ConvertResult::Stopped || result == ConvertResult::InputEnded ||
                          result == ConvertResult::WriteFailed;
  if (!why.empty() && why != kAviNotFound && !endedEarly && result != ConvertResult::OutputIsInput &&
      result != ConvertResult::BadGeometry && result != ConvertResult::FormatRefused)
    ShowMessage(why, kConvertErrorTitle);
  return result == ConvertResult::Stopped ? StopExitStatus(shared.stopSignal.load()) : 1;
}

}  // namespace
}  // namespace vq::cli
