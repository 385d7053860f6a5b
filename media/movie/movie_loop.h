#pragma once
// The body of AviLoop, the source loop that plays a panorama movie: it takes
// the current frame number from the sound clock (or from elapsed time when the
// movie has no sound), decodes frame + 2 in place into the picture the engine
// reads, runs a render step, and starts the movie again shortly before its
// end. Window-free: what the viewer provides comes through AviLoopHost, time
// through AviClock.
//
// Threads. Run() (or Start/Pass/Cleanup) runs on the loop's own thread; every
// host call comes from there. The UI thread talks to the loop only through
// atomics: AviLoopControl (the loop state, the seek values) and the
// ViewState's frozen flag and motion inputs. Whoever starts the loop writes
// Running before its thread exists (so a stop asked for at any moment is
// honoured); the loop writes Stopped as its very last step; the UI thread
// writes StopRequested and then waits for Stopped.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "engine/engine.h"
#include "media/movie/movie_source.h"
#include "media/loop_state.h"

namespace vq {

// Where the two viewers' movie loops differ.
struct AviLoopProfile {
  // panorec: at most one fetch per kFetchIntervalMs, a hand-over to the
  // recorder after each, and a sleep after each playing pass until the next
  // frame is due (1 ms while the view moves). panoview fetches on every pass
  // and does not sleep.
  bool throttleFetch = true;
  // panoview: the frame rate rounded to a whole number.
  bool integerFrameRate = false;
  // panorec: the recorder's hooks are called.
  bool recorder = true;
};
AviLoopProfile PanorecAviLoop();
AviLoopProfile PanoviewAviLoop();

// Time as the loop sees it. Tests drive it by hand.
class AviClock {
 public:
  virtual ~AviClock() = default;
  virtual double NowSeconds() = 0;        // steady, millisecond resolution
  virtual std::uint32_t TickMs() = 0;     // millisecond counter of the same clock
  virtual void SleepMs(std::int32_t ms) = 0;
};

// std::chrono::steady_clock and std::this_thread::sleep_for.
AviClock& SteadyAviClock();

// What the viewer provides to the loop. Defaults do nothing (no sound, no
// recorder), so a host implements only what it has.
class AviLoopHost {
 public:
  virtual ~AviLoopHost() = default;
  // Control panel: "butt2" on the freeze button, "frez2" on the movie indicator.
  virtual void ShowPlayPictures() {}
  // Position bar (and panorec's progress bar) range.
  virtual void SetPositionRange(std::int32_t /*first*/, std::int32_t /*last*/) {}
  // The position bar's seek position, reset at each restart of the movie.
  virtual void ResetSeekPosition() {}
  virtual void ShowAudioText(std::string_view /*text*/) {}
  // A key-down of the right arrow to the video window: the view starts turning.
  virtual void StartTurning() {}
  // Points the engine's PanoramaImage at the decoded pixels (which stay at
  // that address for the whole movie) and runs PreparePanorama. With `rows`,
  // a row holds the current frame only once rows->Need has been asked for it
  // (the render step asks for the rows it reads).
  virtual void InstallPanorama(const std::uint32_t* pixels, std::int32_t width, std::int32_t height,
                               PanoramaRows* rows) = 0;
  // After InstallPanorama, for a 360 movie whose pose turns it: the view to
  // start from (the engine's pan and tilt, degrees).
  virtual void TurnTo(float /*pan*/, float /*tilt*/) {}
  // One render step; it also moves the position bar and handles one pending
  // message of the loop's thread.
  virtual void RenderStep() = 0;
  virtual void DispatchPendingMessage() {}

  // The sound player. PrepareSound false (no output device, unplayable
  // format) leaves the movie on the elapsed-time clock.
  virtual bool PrepareSound(AviSource& /*source*/) { return false; }
  virtual void StartSound() {}
  virtual std::int64_t SoundPositionMs() { return 0; }  // since the last restart or seek
  virtual void RestartSound() {}                        // includes its pause
  virtual void CloseSound() {}

  // The recorder (panorec). RecordingArmed is sampled once per run; a
  // recording that does not start leaves the movie playing unrecorded.
  virtual bool RecordingArmed() { return false; }
  virtual bool StartRecording(AviSource& /*source*/) { return true; }
  virtual void HandOverFrame(std::int32_t /*sourceFrame*/) {}
  virtual void ResetRecordCounter() {}
  virtual void StopRecording() {}  // also paints the record indicator black
};

// Shared between the loop and the UI thread; one per viewer.
struct AviLoopControl {
  std::atomic<std::int32_t> state{kStopped};
  std::atomic<std::int32_t> frameOffset{0};  // frame at which the sound clock last restarted by a seek
  std::atomic<double> startTime{0.0};        // seconds: when frame 0 would have shown (no sound)
  std::atomic<double> elapsed{0.0};          // seconds of playing time (no sound)
};

class AviLoop {
 public:
  static constexpr std::int32_t kFirstFrame = 1;
  static constexpr std::int32_t kFetchAhead = 2;
  static constexpr std::int32_t kRestartMargin = 11;
  static constexpr std::uint32_t kFetchIntervalMs = 25;
  static constexpr std::int32_t kIdleRedrawPasses = 100;

  AviLoop(std::filesystem::path path, AviLoopProfile profile, AviLoopHost& host, ViewState& view,
          AviLoopControl& control, AviClock& clock = SteadyAviClock());

  // The whole thread body: Start, passes until StopRequested (tested at the
  // end of each pass), Cleanup.
  void Run();

  // The steps of Run, for tests. Start returns false after an opening error
  // (already shown); Cleanup must follow.
  [[nodiscard]] bool Start();
  void Pass();
  void Cleanup();

  // UI thread, at the end of a position-bar drag, while frozen: the movie
  // goes on at `frame`. The sound side (SoundPlayer::SeekTo) is the caller's.
  void Seek(std::int32_t frame);

  // Loop thread, after a Seek that leaves the movie frozen: the picture and
  // the frame number move to `frame` at once.
  void ShowFrozenAt(std::int32_t frame);

  const AviSource& source() const { return m_source; }
  float framesPerSecond() const { return m_fps.load(); }
  bool soundClock() const { return m_soundClock.load(); }
  // The movie frame whose picture the engine reads; -1 before the first.
  std::int32_t pictureFrame() const { return m_picture.load(); }

 private:
  void RestartTest();
  // Decodes `frame` into the picture; false when it cannot be read.
  bool Fetch(std::int32_t frame);
  // The frame the clock is at; `msToNext`, if given, receives the
  // milliseconds until it moves on.
  std::int32_t ClockFrame(std::int32_t* msToNext);
  // panorec: how long the loop sleeps after a playing pass.
  std::int32_t PauseAfterRender();

  std::filesystem::path m_path;
  AviLoopProfile m_profile;
  AviLoopHost& m_host;
  ViewState& m_view;
  AviLoopControl& m_control;
  AviClock& m_clock;
  AviSource m_source;
  std::atomic<float> m_fps{0.0f};  // read by Seek on the UI thread
  bool m_recording = false;
  bool m_recordingStarted = false;
  bool m_soundPrepared = false;
  std::atomic<bool> m_soundClock{false};
  std::atomic<std::int32_t> m_picture{-1};
  std::uint32_t m_lastFetchTick = 0;
  std::int32_t m_fetchedFor = -1;  // the clock frame of the last fetch
  std::int32_t m_idleCount = 0;
};

}  // namespace vq
