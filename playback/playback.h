#pragma once
// Playback: the window-free heart of a viewer. It owns the engine, the
// current source (a still picture or a movie, both with one loop shape:
// Start, then Pass until a stop is asked for, then Cleanup), the movie's sound
// player, the loop thread, the one LoopState and the stop protocol.
//
// Calls go down, notices go up:
// - The UI thread calls everything public here. User inputs (keys, pointer,
//   stop, zoom) are gathered under a small lock and handed to the loop as one
//   snapshot per pass, so a step never sees half of a key press. Freeze, seek
//   and zoom requests are applied by the loop thread at the top of a pass.
// - The loop thread publishes what the windows show (notices, the latest
//   frame number) and calls PlaybackView::Notify, which must only post a
//   wake-up; a finished frame leaves through PlaybackView::ShowFrame. The loop
//   never waits for the UI thread on a frame; only message boxes and the
//   recorder's set-up dialogs wait for an answer.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "media/sound/audio_out.h"
#include "media/movie/movie_loop.h"
#include "media/loop_state.h"
#include "media/sound/sound_volume.h"
#include "media/still/still_loader.h"
#include "playback/loop_thread.h"
#include "playback/recorder_hooks.h"

namespace vq {
class SoundPlayer;
}

namespace vq::playback {

// Where the two viewers' playback differs.
struct PlaybackProfile {
  EngineProfile engine;
  AviLoopProfile movie;
  // A resting still picture is redrawn after this many 1 ms sleeps.
  std::int32_t stillIdleRedrawPasses = 89;
};
PlaybackProfile PanorecPlayback();
PlaybackProfile PanoviewPlayback();

inline constexpr std::size_t kLoopStackBytes = 16'777'215;
// Render steps come at most this often (40 per second): motion frames of
// both loops and the frames of a playing movie.
inline constexpr std::int64_t kFrameIntervalMs = 25;

// Navigation keys, by their platform codes.
enum NavigationKey : int { kKeyShift = 16, kKeyControl = 17, kKeyLeft = 37, kKeyUp = 38, kKeyRight = 39, kKeyDown = 40 };
enum class MouseAction { Move, LeftDown, LeftUp };

// How far a click moves the position bar of a movie of `frames` frames at
// `fps`: an arrow one second, the page beside the thumb ten seconds or a tenth
// of a shorter movie; at least one frame each.
struct BarSteps {
  std::int32_t arrow = 1, page = 1;
};
BarSteps PositionBarSteps(std::int32_t frames, float fps);

// One published change for the windows, in the order the loop made them.
struct Notice {
  enum class Kind {
    PlayPictures,       // a movie plays: "butt2" on 3004, "frez2" on 4009
    PositionRange,      // position bar (and progress bar) range a..b
    PositionSteps,      // position bar: an arrow moves a frames, a page b frames
    ResetSeekPosition,  // the position bar goes back to its start
    AudioText,          // the audio field: text
    PictureInfo,        // size, audio and type fields: text, text2, text3
    PictureSize,        // the window picture is now a × b pixels
    FileError,          // a still load without a file name ("File Error" shown)
    MovieFailed,        // a movie that would not open or decode (its message shown)
    StillDamage,        // after every still load: text says the picture is damaged, empty when whole
  };
  Notice(Kind k, std::int32_t a_ = 0, std::int32_t b_ = 0, std::string t = {}, std::string t2 = {},
         std::string t3 = {})
      : kind(k), a(a_), b(b_), text(std::move(t)), text2(std::move(t2)), text3(std::move(t3)) {}
  Kind kind;
  std::int32_t a = 0, b = 0;
  std::string text, text2, text3;
};

// The windows' side, implemented by the viewer. Both calls come from the loop
// thread (ShowFrame also from the UI thread during a fade) and must not wait
// for the UI thread.
class PlaybackView {
 public:
  virtual ~PlaybackView() = default;
  // Notices or a new frame number wait: post one wake-up (coalesced) that
  // makes the UI thread call TakeNotices and shownFrame.
  virtual void Notify() = 0;
  // The engine's finished frame: copy what is shown before returning.
  virtual void ShowFrame(const Engine& engine) = 0;
};

class Playback : private EngineHost {
 public:
  // `ui` runs tasks on the UI thread (the sound player's refills and volume).
  Playback(const PlaybackProfile& profile, PlaybackView& view, Poster ui, RecorderHooks* recorder = nullptr);
  ~Playback() override;
  Playback(const Playback&) = delete;
  Playback& operator=(const Playback&) = delete;

  const PlaybackProfile& profile() const { return m_profile; }
  // The recorder the movie runs started from now on call (null: none).
  void SetRecorder(RecorderHooks* recorder) { m_recorder = recorder; }

  // Power on: the engine with its buffers and tables, the view defaults.
  void Setup();
  // Stops the loop (handling events through `pump`) and frees the engine.
  void Teardown(const std::function<void()>& pump);
  bool ready() const { return m_engine != nullptr; }
  Engine* engine() const { return m_engine.get(); }
  ViewState* view() const { return m_engine ? &m_engine->view : nullptr; }

  // --- Sources (UI thread) ---
  // Source path := the trimmed name; a movie when it ends in ".avi" in any
  // case. False (nothing changes) for an empty name.
  bool SetSource(const std::string& name);
  const std::string& sourcePath() const { return m_sourcePath; }
  bool movie() const { return m_movie; }
  // The next StartSource shows the built-in sample again.
  void UseSample();
  // Starts the loop for the current source unless one runs; the first start
  // shows the built-in sample. False when the thread could not be made.
  [[nodiscard]] bool StartSource();
  // The stop protocol: asks the running loop to stop and calls `pump` (which
  // handles UI events but not user input) until it has.
  void StopSource(const std::function<void()>& pump);
  LoopState state() const { return static_cast<LoopState>(m_control.state.load()); }
  // Movie runs started so far, and the most loop threads ever alive at once
  // (one, unless the stop protocol fails): tests watch both.
  std::int32_t runs() const { return m_runs.load(); }
  std::int32_t mostLoopsAtOnce() const { return m_mostLoops.load(); }

  // --- Inputs (UI thread) ---
  void KeyDown(int key);
  void KeyUp(int key);
  // Pointer in signed client pixels; leftAlone: only the left button held,
  // no shift or control.
  void Mouse(MouseAction action, std::int32_t x, std::int32_t y, bool leftAlone);
  // moving, fovDecreasing, fovIncreasing := false.
  void StopMotion();
  // Only one of the two zoom directions, the other cleared.
  void SetZoom(bool narrowing, bool widening);
  // The mouse wheel: `notches` (positive: closer) of kWheelZoomSteps steps of
  // the motion step's factor each, within the field-of-view limits.
  void WheelZoom(std::int32_t notches);
  static constexpr std::int32_t kWheelZoomSteps = 6;
  // The inputs snapshot and the pending zoom into the view: the loop thread
  // does it at every pass; tests call it when no loop runs.
  void ApplyInputs();
  // Trackbar scroll code and thumb position; then the view turns right.
  void SpeedScrolled(int code, int position);

  // --- Projections (UI thread); applied by the loop at its next pass ---
  // On, widening the flat view past its widest carries on into the little
  // planet (the viewers' zoom); off, the zoom keeps the flat view's limits.
  void SetWidenIntoPlanet(bool on) { m_widenIntoPlanet = on; }
  // Shows `projection` with the view it opens with (vq::ChooseProjection).
  void ChooseProjection(Projection projection);
  // In the little planet: flies back to the flat view at the horizon.
  void FlyToFlat();
  // The projection shown now; kFlat before Setup.
  Projection projection() const;

  // A change the loop should show soon though no input moved (the picture's
  // size or sharpness): a resting still is drawn again at the next pass.
  void RequestRedraw() { m_redraw = true; }

  // --- Movie control (UI thread); applied by the loop at its next pass ---
  void RequestFreeze(bool frozen);
  bool freezeRequested() const { return m_freezeWanted.load(); }
  // Continue the movie at `frame` (sound from the matching sample).
  void RequestSeek(std::int32_t frame);

  // Counters for measuring (benchmarks, the viewers' statistics line).
  struct Stats {
    std::atomic<std::int64_t> passes{0};         // loop passes
    std::atomic<std::int64_t> renders{0};        // render steps run
    std::atomic<std::int64_t> frames{0};         // movie frame numbers shown, one per new number
    std::atomic<std::int64_t> skipped{0};        // numbers jumped over while playing forward
    std::atomic<std::int64_t> firstRenderMs{0};  // steady clock, first render of the latest run
    // What the screen got: movie pictures rendered, one per new picture, the
    // pictures jumped over, and the longest time one picture stayed while
    // playing (reset by TakeLongestHoldMs).
    std::atomic<std::int64_t> pictures{0};
    std::atomic<std::int64_t> pictureSkips{0};
    std::atomic<std::int64_t> longestHoldMs{0};
  };
  const Stats& stats() const { return m_stats; }
  std::int64_t TakeLongestHoldMs() { return m_stats.longestHoldMs.exchange(0); }

  // --- Published state (UI thread) ---
  std::vector<Notice> TakeNotices();
  std::int32_t shownFrame() const { return m_shownFrame.load(); }

  // --- Volume (UI thread) ---
  SoundVolume& volume() { return m_volume; }

  // --- Fade-out (UI thread) ---
  // Suppresses rendering and waits (through `pump`) until no step runs; the
  // frame is then the caller's until the next source starts.
  void SuppressRendering(const std::function<void()>& pump);
  // Zeroes a still picture's pixels so the old picture cannot come back; a
  // movie's pixels belong to its decoder and are left alone (rendering stays
  // suppressed until the next source installs its picture).
  void ClearStillPicture();

 private:
  class Source;
  class StillSource;
  class MovieSource;

  // EngineHost, called on the loop thread. SetRenderPriority (panoview's
  // raised priority around each step) stays the default no-op: Linux lets an
  // unprivileged process lower its priority but not raise it, and the loop
  // thread already sleeps between paced steps.
  void ShowPictureInfo(std::string_view size, std::string_view audio, std::string_view type) override;
  void ResizeVideoWindow(std::int32_t width, std::int32_t height) override;
  void ShowFrameNumber(std::int32_t frameNumber) override;
  void DrawFrame(const Engine& engine) override;

  void RunLoop();
  void Publish(Notice notice);
  // Loop thread: one render step, at most one per kFrameIntervalMs.
  void PacedRenderStep();
  // Loop thread, after a movie's render step: counts what the screen got.
  void CountPicture(std::int32_t picture, bool frozen);
  bool EnterEngine();
  void LeaveEngine() { m_engineBusy.store(false); }

  struct MotionInputs {
    bool moving = false;
    std::int32_t cursorX = 0, cursorY = 0, anchorX = 0, anchorY = 0;
    bool fovDecreasing = false, fovIncreasing = false;
  };
  template <typename F> void EditInputs(F&& edit);
  // Loop thread: the mouse wheel's zoom when it may leave the flat view.
  void WheelZoomAcrossProjections(std::int32_t steps);

  const PlaybackProfile m_profile;
  PlaybackView& m_view;
  Poster m_ui;
  RecorderHooks* m_recorder;
  SoundVolume m_volume;

  std::unique_ptr<Engine> m_engine;
  std::unique_ptr<StillLoader> m_loader;
  std::unique_ptr<Source> m_source;
  LoopThread m_thread;
  AviLoopControl m_control;  // its state is the one LoopState of the viewer
  std::string m_sourcePath;
  bool m_movie = false;
  bool m_firstStart = true;  // UI thread
  std::atomic<std::int32_t> m_runs{0};
  std::atomic<std::int32_t> m_liveLoops{0};
  std::atomic<std::int32_t> m_mostLoops{0};

  std::mutex m_inputsMutex;
  MotionInputs m_inputs;       // guarded by m_inputsMutex
  std::atomic<std::int32_t> m_zoomSteps{0};
  std::atomic<bool> m_widenIntoPlanet{false};
  std::atomic<std::int32_t> m_projectionRequest{-1};  // a Projection, -1 for none
  std::atomic<bool> m_flyRequest{false};
  std::atomic<bool> m_redraw{false};  // a change the resting loop should show soon

  std::atomic<bool> m_freezeWanted{false};
  std::atomic<std::int32_t> m_seekRequest{-1};

  std::mutex m_noticesMutex;
  std::vector<Notice> m_notices;  // guarded by m_noticesMutex
  std::atomic<std::int32_t> m_shownFrame{0};
  // Loop thread: the picture last rendered and since when.
  std::int32_t m_renderedPicture = -1;
  std::int64_t m_renderedSinceMs = 0;

  std::atomic<bool> m_engineBusy{false};
  std::atomic<bool> m_stillPicture{false};  // engine.image is the still loader's block
  std::int64_t m_lastRenderMs = 0;  // loop thread
  bool m_firstRenderOfRun = false;  // loop thread
  Stats m_stats;
};

}  // namespace vq::playback
