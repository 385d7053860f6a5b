#include "recorder/reframe.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "media/movie/movie_source.h"
#include "media/stop_signal.h"

namespace vq::recorder {
namespace {

constexpr std::string_view kTitle = "vq record";

EngineProfile ProfileFor(const ReframeJob& job) {
  EngineProfile p = job.profile;
  if (job.frameSize) {
    const PixelSize s = *job.frameSize;
    p.fullFrame = s;
    // The size asked for whatever the panorama's height, as `vq render --size`.
    p.fullFrameAlways = true;
    // The effects read one row and one pixel beyond the frame.
    const std::int64_t bytes = (std::int64_t{s.width} * (s.height + 1) + 1) * 4;
    p.frameBlockBytes = static_cast<std::int32_t>(std::max<std::int64_t>(p.frameBlockBytes, bytes));
  }
  p.resizePictureOnPrepare = false;
  return p;
}

}  // namespace

ReframeResult Reframe(const ReframeJob& job, ReframeView& view, const std::atomic<std::int32_t>& stop,
                      std::string& why) {
  // A pipe or a device would be waited on for ever by the reader.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(job.input, ec)) {
    why = job.input.string() + (std::filesystem::exists(job.input, ec) ? " is not a movie file" : " does not exist");
    return ReframeResult::Failed;
  }
  AviSource source;
  if (!source.Open(job.input, kTitle) || !source.OpenDecoder(kTitle)) {
    why = job.input.string() + " cannot be played";
    return ReframeResult::Failed;
  }
  std::unique_ptr<Engine> engine;
  try {
    engine = std::make_unique<Engine>(ProfileFor(job));
  } catch (const std::bad_alloc&) {
    why = "not enough memory for frames of that size";
    return ReframeResult::Failed;
  }
  if (source.FetchFrame(0) == nullptr) {
    why = "the first frame of " + job.input.string() + " cannot be decoded";
    return ReframeResult::Failed;
  }
  // The decoder refreshes its buffer in place: the engine reads each new frame there.
  engine->image = {source.frameWidth, source.frameHeight, source.Pixels(), 0};
  PreparePanorama(*engine);
  if (!engine->prepared) {
    why = job.input.string() + " cannot be shown as a panorama";
    return ReframeResult::Failed;
  }
  ViewState& v = engine->view;
  v.quality = job.quality;
  v.sharpen = job.sharpen;
  v.soften = job.soften;
  v.inverse = job.inverse;
  v.noise = job.noise;
  v.fog = job.fog;
  if (job.projection != kFlat) ChooseProjection(*engine, job.projection);
  SetView(*engine, job.pan.value_or(v.pan), job.tilt.value_or(v.tilt), job.fov.value_or(v.fov));

  const avi::StreamInfo& info = source.video->Info();
  std::int32_t blink = 0;
  StillAviWriter writer(view, blink);
  RecordingRequest request;
  request.output = job.output;
  request.playing = job.input;
  request.width = engine->frame.width;
  request.height = engine->frame.height;
  request.rate = static_cast<std::int32_t>(std::min<std::uint32_t>(info.rate, 0x7FFFFFFF));
  request.scale = static_cast<std::int32_t>(std::min<std::uint32_t>(std::max<std::uint32_t>(info.scale, 1), 0x7FFFFFFF));
  request.sound = job.copySound ? source.sound : nullptr;
  request.makeWriter = job.makeWriter;
  const StillAviWriter::StartResult started = writer.Start(request);
  if (started != StillAviWriter::StartResult::Started) {
    why = started == StillAviWriter::StartResult::Cancelled ? "cancelled" : "the recording cannot start";
    return ReframeResult::Failed;
  }

  const std::int32_t frames = source.frameCount;
  view.Begin(frames);
  // What an early end kept, said with its cause: where, how many, and that
  // an old file stayed as it was.
  const auto endEarly = [&](ReframeResult result, std::int32_t done, const std::string& cause) {
    const bool finished = writer.Stop(StillAviWriter::Ending::Early);
    const std::int64_t kept = writer.FramesWritten();
    std::error_code ec;
    why = cause + " after " + std::to_string(done) + " of " + std::to_string(frames) + " frames";
    if (!writer.placed().empty()) {
      why += "; " + writer.placed().string() + " holds " + std::to_string(kept) + " frames";
      if (!std::filesystem::equivalent(writer.placed(), job.output, ec)) why += "; " + job.output.string() + " is as it was";
    } else {
      why += kept == 0 && finished ? "; no frame was written, so no file was made"
                                   : "; the frames could not be finished as a movie, so the unfinished file was removed";
    }
    return result;
  };
  const double secondsPerFrame = static_cast<double>(request.scale) / std::max(request.rate, 1);
  for (std::int32_t n = 0; n < frames; ++n) {
    if (const std::int32_t signal = stop.load(); signal != 0) return endEarly(ReframeResult::Stopped, n, signal > 0 ? "stopped by " + StopSignalName(signal) : std::string("stopped"));
    // A frame that cannot be read (the movie cut short under the job) ends
    // it there: a stale picture repeated to the end would be no recording.
    if (n > 0 && source.FetchFrame(n) == nullptr)
      return endEarly(ReframeResult::Failed, n,
                      "frame " + std::to_string(n + 1) + " of " + job.input.string() +
                          " cannot be read (was the movie cut short?); the recording ended");
    if (job.path) {
      const CameraView c = ViewAt(*job.path, n * secondsPerFrame);
      v.projection = c.projection;
      v.perspective = c.perspective;
      SetView(*engine, c.pan, c.tilt, c.fov);
    }
    RenderStep(*engine);
    // The writer said why.
    if (!writer.HandOver(engine->frame.pixels())) return endEarly(ReframeResult::Failed, n, "writing failed");
    view.Progress(n + 1, frames);
  }
  if (!writer.Stop()) {
    why = "the movie could not be finished, so the unfinished file was removed";
    return ReframeResult::Failed;
  }
  return ReframeResult::Success;
}

}  // namespace vq::recorder
