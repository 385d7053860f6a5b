#pragma once
// The converter window's preview: plays a doughnut movie in real time on a
// worker thread, unwraps every shown frame with the geometry the user is
// setting up, and hands both pictures to the window. Window-free.
//
// One pass, on the worker:
//   1. a seek handed over by the window is applied (frame and clock);
//   2. playing: near the end (the last kRestartMargin frames) the movie
//      starts again at frame 1; the frame number follows the clock; a new
//      number fetches frame + 2, unwraps it and publishes; the pass then
//      sleeps until the next frame is due;
//   3. paused: the clock stands still; a changed geometry or sharpen choice
//      unwraps the frame on screen again at once; the pass sleeps a little.
//
// Threads. Start / Pass / Cleanup (or Run) belong to the worker, and only the
// worker fetches, copies and unwraps. The window talks to it through
// PreviewControl (atomics) and takes the pictures from PreviewHandoff. The
// run state is the converter's (ConvertShared::runState): the worker sets
// Running in Start and Idle as the very last step of Cleanup; the window
// asks for a stop with StopRequested and waits for Idle. Every PreviewHost
// call comes from the worker.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "converter/convert.h"
#include "converter/ring_geometry.h"
#include "converter/unwrap.h"
#include "media/movie/movie_loop.h"
#include "media/movie/movie_source.h"

namespace vq {

// What the window sets while the preview runs. Each field is written whole by
// the window and read by the worker.
struct PreviewControl {
  std::atomic<std::int32_t> paused{0};     // 1: the picture stands still
  std::atomic<std::int32_t> seekFrame{-1}; // ≥ 0: go to this frame at the next pass
  std::atomic<std::int32_t> sharpen{0};    // the " Sharpen filter" box
  // The ring geometry: the window writes the five fields, then bumps the
  // serial; the worker reads serial, fields, serial and retries on a change.
  std::atomic<std::int32_t> xPos{115}, yPos{35}, xSize{390}, ySize{380}, innerRadius{35};
  std::atomic<std::uint32_t> geometrySerial{0};

  void SetGeometry(const RingGeometry& g);
  RingGeometry Geometry() const;
};

// One published preview: the frame and its unwrapped panorama, both as seen
// (rows top-down), in the suite's 32-bit BGRX layout.
struct PreviewPicture {
  std::int32_t frame = 0;  // the current frame number (the position bar's)
  std::int32_t width = 0, height = 0;
  std::vector<std::uint32_t> pixels;  // width × height, top row first
  std::int32_t panoramaWidth = 0, panoramaHeight = 0;  // 0 × 0 when the geometry is refused
  std::vector<std::uint32_t> panorama;                 // top row (the outer circle) first
};

// Hands the latest picture from the worker to the window: a copy under a
// small lock on each side.
class PreviewHandoff {
 public:
  // Worker: copies the frame (srcW × srcH, bottom-up) and the unwrap state's
  // panorama (or none) into the shared picture, turned top-down.
  void Publish(std::int32_t frame, const std::uint32_t* pixels, std::int32_t width, std::int32_t height,
               const RingUnwrap* unwrap);
  // Window: copies the latest picture into `out` when it is newer than
  // `out`'s serial; returns whether it did.
  bool TakeIfNewer(PreviewPicture& out, std::uint64_t& serial) const;
  std::uint64_t serial() const { return m_serial.load(); }

 private:
  mutable std::mutex m_mutex;
  PreviewPicture m_latest;
  std::atomic<std::uint64_t> m_serial{0};
};

// The movie's description, once it is open.
struct PreviewMovie {
  std::string fileName;  // the part after the last path separator
  std::int32_t width = 0, height = 0;
  std::int32_t fps = 1;  // whole frames per second, at least 1
  std::int32_t frames = 0;
};

// What the window does for the worker. Every call comes from the worker and
// must not wait for the window's thread.
class PreviewHost {
 public:
  virtual ~PreviewHost() = default;
  virtual void Opened(const PreviewMovie& /*movie*/) {}  // labels and the position bar
  virtual void PictureReady() {}                          // a new picture is in the handoff
  virtual void Ended() {}                                 // the movie is closed
};

class PreviewLoop {
 public:
  static constexpr std::int32_t kFirstFrame = 1;
  static constexpr std::int32_t kFetchAhead = 2;
  static constexpr std::int32_t kRestartMargin = 11;
  static constexpr std::int32_t kPausedSleepMs = 5;
  static constexpr std::int32_t kLongestSleepMs = 50;  // a seek or stop waits at most this

  PreviewLoop(std::filesystem::path path, ConvertShared& shared, PreviewControl& control,
              PreviewHandoff& handoff, PreviewHost& host, AviClock& clock = SteadyAviClock());

  // The whole worker body: Start, passes until a stop is asked for, Cleanup.
  void Run();

  // Start opens the movie (errors shown with the title "Error Monitoring")
  // and publishes its first frame; false after an error. Cleanup must follow
  // either way.
  [[nodiscard]] bool Start();
  void Pass();
  void Cleanup();

  std::int32_t fps() const { return m_fps; }

 private:
  // Fetches frame `fetch` into the decoder's buffer, then Present.
  void ShowFrame(std::int32_t fetch);
  // Takes the window's geometry and sharpen choice; true when either changed
  // since the last unwrap (the unwrap state is rebuilt for a new geometry).
  bool GeometryChanged();
  // Unwraps the decoded frame and publishes both pictures.
  void Present();

  std::filesystem::path m_path;
  ConvertShared& m_shared;
  PreviewControl& m_control;
  PreviewHandoff& m_handoff;
  PreviewHost& m_host;
  AviClock& m_clock;

  AviSource m_source;
  std::int32_t m_fps = 1;
  std::int32_t m_frames = 0;
  std::int32_t m_current = kFirstFrame;
  std::int32_t m_shown = -1;  // frame number of the last fetch, -1 before any
  double m_startTime = 0.0;   // seconds, when frame 0 would have shown
  double m_elapsed = 0.0;     // seconds of playing time

  // The unwrap of the preview, rebuilt when the geometry changes.
  RingGeometry m_geometry;
  std::uint32_t m_geometrySerial = 0;
  bool m_sharpen = false;
  bool m_unwrapReady = false;
  RingUnwrap m_unwrap;
};

}  // namespace vq
