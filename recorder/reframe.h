#pragma once
// Reframing a panorama movie into a flat movie of a view, for `vq record`:
// every source frame is rendered by the engine exactly as a viewer renders
// it, at a fixed view or one that follows a camera path, and written through
// the same StillAviWriter as panorec's recorder. One output frame per source
// frame, at the source's own rate; the sound is copied unless told not to.
//
// Rendering and encoding overlap: the caller's thread fetches and renders
// each frame, and the writer's thread compresses them, taking them in order
// from a bounded queue; nothing is dropped or reordered, and the pictures are
// those a one-thread loop writes. The fetch itself decodes a few pictures
// ahead on a thread of its own for MP4, MOV and Matroska; an AVI frame is
// decoded inside the fetch. A stage that fetched whole frames ahead into
// stores of its own was tried: copying each large source frame cost more CPU
// than the overlap saved. Every ReframeView call but the writer's own comes
// from the caller's thread.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "engine/engine.h"
#include "recorder/camera_path.h"
#include "recorder/still_avi_writer.h"

namespace vq::recorder {

struct ReframeJob {
  std::filesystem::path input;
  std::filesystem::path output;
  EngineProfile profile = PanorecProfile();
  std::optional<PixelSize> frameSize;  // the output frame; the profile's when not given
  std::optional<CameraPath> path;      // else the fixed view below
  std::optional<float> pan, tilt, fov;  // unset: the engine's starting view for the movie
  // The fixed view's projection, and the path's for lines that name none.
  // Unset tilt and fov then open it as ChooseProjection does (a little planet
  // looks straight down).
  Projection projection = kFlat;
  std::int32_t quality = kHigh;
  bool sharpen = false, soften = false, inverse = false, noise = false, fog = false;
  bool copySound = true;
  avi::WriterFactory makeWriter;  // the output's writer; null: avi::AviWriter::Create
};

// Largest output frame --size may ask for, in pixels.
inline constexpr std::int64_t kMaxReframePixels = 4096 * 4096;

// What the caller sees: the writer's view, plus progress.
class ReframeView : public RecordingView {
 public:
  // Once the recording has started, before the first frame.
  virtual void Begin(std::int32_t /*total*/) {}
  // After each frame is handed to the writer.
  virtual void Progress(std::int32_t /*done*/, std::int32_t /*total*/) {}
};

enum class ReframeResult { Success, Failed, Stopped, Refused };

// `stop` is 0 while the job runs; any other value stops it at the next frame
// (a signal number is named in the message).
// Stopped, or Failed part-way (a frame of the movie cannot be read, a write
// failed): the frames so far are kept by the rule of StillAviWriter::Stop
// (Ending::Early) and `why` says which file holds how many and why it ended.
// Refused: the job asks for what this movie cannot give (the reason in
// `why`); nothing was written.
// Failed: the reason in `why` (problems the writer reported went to the view).
ReframeResult Reframe(const ReframeJob& job, ReframeView& view, const std::atomic<std::int32_t>& stop,
                      std::string& why);

}  // namespace vq::recorder
