#include "media/movie/movie_loop.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "media/message.h"

namespace vq {
namespace {

class SteadyClock final : public AviClock {
 public:
  double NowSeconds() override {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  }
  std::uint32_t TickMs() override {
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
  }
  void SleepMs(std::int32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

// Nearest integer, ties to even (the default rounding mode).
std::int32_t RoundEven(float v) { return static_cast<std::int32_t>(std::nearbyint(v)); }

}  // namespace

AviLoopProfile PanorecAviLoop() { return {.throttleFetch = true, .integerFrameRate = false, .recorder = true}; }
AviLoopProfile PanoviewAviLoop() { return {.throttleFetch = false, .integerFrameRate = true, .recorder = false}; }

AviClock& SteadyAviClock() {
  static SteadyClock clock;
  return clock;
}

AviLoop::AviLoop(std::filesystem::path path, AviLoopProfile profile, AviLoopHost& host, ViewState& view,
                 AviLoopControl& control, AviClock& clock)
    : m_path(std::move(path)), m_profile(profile), m_host(host), m_view(view), m_control(control), m_clock(clock) {}

void AviLoop::Run() {
  if (Start()) {
    do {
      Pass();
    } while (m_control.state.load() != kStopRequested);
  }
  Cleanup();
}

bool AviLoop::Start() {
  m_recording = m_profile.recorder && m_host.RecordingArmed();
  m_host.ShowPlayPictures();
  m_control.startTime = m_clock.NowSeconds();
  m_control.elapsed = 0.0;
  m_control.frameOffset = 0;
  m_view.frozen = false;

  if (!m_source.Open(m_path)) return false;
  m_host.SetPositionRange(kFirstFrame, m_source.frameCount);
  if (!m_source.OpenDecoder()) return false;
  m_fps = m_profile.integerFrameRate ? static_cast<float>(RoundEven(m_source.framesPerSecond))
                                     : m_source.framesPerSecond;
  if (m_source.hasSound) {
    m_soundPrepared = m_host.PrepareSound(m_source);
    m_soundClock = m_soundPrepared;
  }
  m_view.moving = false;
  m_view.fovDecreasing = false;
  m_view.fovIncreasing = false;

  // A one-frame movie has no frame 1; show its frame 0 instead. A first frame
  // that cannot be decoded (truncated or corrupt file) ends the run here
  // rather than playing an empty picture.
  // Only the rows the view reaches are converted from the decoded planes:
  // a narrow view of a 4K movie then costs a fraction of the whole picture.
  PanoramaRows* rows = m_source.decoder->ConvertRowsOnDemand();
  const std::int32_t first = std::min(kFirstFrame, m_source.frameCount - 1);
  if (!Fetch(first)) {
    ShowMessage(kNoDecompressor, kViewerErrorTitle, MessageIcon::Error);
    return false;
  }
  m_host.InstallPanorama(m_source.Pixels(), m_source.frameWidth, m_source.frameHeight, rows);
  // The usual start (heading −90, the horizon) turned by the movie's pose;
  // the engine's tilt is positive looking down, the pose's pitch looking up.
  if (const avi::SphericalLayout& s = m_source.file->Description().spherical;
      s.projection == avi::Projection::Equirectangular && (s.yaw != 0 || s.pitch != 0))
    m_host.TurnTo(static_cast<float>(-90 + s.yaw), static_cast<float>(-s.pitch));
  m_view.frameNumber = kFirstFrame;

  if (m_recording) {
    m_recordingStarted = m_host.StartRecording(m_source);
    m_recording = m_recordingStarted;
  }
  m_host.ShowAudioText(SoundDescription(m_source));
  if (m_soundPrepared) m_host.StartSound();
  m_host.StartTurning();
  m_lastFetchTick = 0;
  m_fetchedFor = -1;
  m_idleCount = 0;
  return true;
}

void AviLoop::RestartTest() {
  if (m_view.frameNumber.load() < m_source.frameCount - kRestartMargin) return;
  m_view.frameNumber = kFirstFrame;
  m_control.frameOffset = 0;
  m_host.ResetSeekPosition();
  if (m_recording) m_host.ResetRecordCounter();
  if (m_soundClock)
    m_host.RestartSound();
  else
    m_control.startTime = m_clock.NowSeconds();
}

void AviLoop::ShowFrozenAt(std::int32_t frame) {
  m_view.frameNumber = frame;
  m_fetchedFor = frame;
  Fetch(frame + kFetchAhead);
  m_host.RenderStep();
}

bool AviLoop::Fetch(std::int32_t frame) {
  if (!m_source.FetchFrame(frame)) return false;
  m_picture = frame;
  return true;
}

std::int32_t AviLoop::ClockFrame(std::int32_t* msToNext) {
  if (m_soundClock) {
    const auto ms = static_cast<std::int32_t>(std::min<std::int64_t>(m_host.SoundPositionMs(), INT32_MAX));
    const std::int32_t played = m_source.TimeToFrame(ms);
    if (msToNext) *msToNext = m_source.FrameToTime(played + 1) - ms;
    return played + m_control.frameOffset.load();
  }
  const double elapsed = m_clock.NowSeconds() - m_control.startTime.load();
  m_control.elapsed = elapsed;
  const float fps = m_fps.load();
  const std::int32_t frame = RoundEven(fps * static_cast<float>(elapsed));
  // The rounded clock moves on half a frame after a frame's own time.
  if (msToNext && fps > 0.0f)
    *msToNext = static_cast<std::int32_t>(std::ceil(((frame + 0.5) / fps - elapsed) * 1000.0));
  return frame;
}

void AviLoop::Pass() {
  RestartTest();
  if (!m_view.frozen.load()) {
    std::int32_t frame = ClockFrame(nullptr);
    m_view.frameNumber = frame;
    if (!m_profile.throttleFetch) {
      Fetch(frame + kFetchAhead);
    } else if (frame != m_fetchedFor) {
      // A frame that is due waits out the rest of the fetch interval instead
      // of being passed over: a pass that beats against the interval would
      // otherwise fetch only every other time and skip frames. The picture
      // of a frame already fetched is in the buffer; it is not fetched again.
      if (const std::uint32_t since = m_clock.TickMs() - m_lastFetchTick; since <= kFetchIntervalMs) {
        m_clock.SleepMs(static_cast<std::int32_t>(kFetchIntervalMs + 1 - since));
        frame = ClockFrame(nullptr);
        m_view.frameNumber = frame;
      }
      m_lastFetchTick = m_clock.TickMs();
      m_fetchedFor = frame;
      Fetch(frame + kFetchAhead);
      if (m_recording) m_host.HandOverFrame(frame);
    }
    m_host.RenderStep();
    if (m_profile.throttleFetch) m_clock.SleepMs(PauseAfterRender());
    return;
  }
  // Frozen: the elapsed time stands still.
  m_control.startTime = m_clock.NowSeconds() - m_control.elapsed.load();
  if (m_view.moving.load() || m_view.fovDecreasing.load() || m_view.fovIncreasing.load()) {
    m_host.RenderStep();
    return;
  }
  m_host.DispatchPendingMessage();
  if (++m_idleCount >= kIdleRedrawPasses) {
    m_idleCount = 0;
    m_host.RenderStep();
  }
}

std::int32_t AviLoop::PauseAfterRender() {
  // Turning and zooming render at the render step's own pace.
  if (m_view.moving.load() || m_view.fovDecreasing.load() || m_view.fovIncreasing.load()) return 1;
  // Otherwise sleep until the next frame is due, so that the pass that
  // fetches it starts on time. A pass in between would render the same
  // picture and, paced as renders are, could delay the next one past its
  // time; so no more than one in a movie of 20 frames a second or more, and
  // no input waits longer than 50 ms.
  std::int32_t msToNext = 1;
  if (ClockFrame(&msToNext) != m_fetchedFor) return 1;  // due while rendering
  return std::clamp<std::int32_t>(msToNext, 1, 2 * static_cast<std::int32_t>(kFetchIntervalMs));
}

void AviLoop::Cleanup() {
  if (m_recordingStarted) m_host.StopRecording();
  m_recordingStarted = false;
  if (m_soundPrepared) m_host.CloseSound();
  m_soundPrepared = false;
  m_soundClock = false;
  m_source.Close();
  m_control.state = kStopped;
}

void AviLoop::Seek(std::int32_t frame) {
  m_control.frameOffset = frame;
  const float fps = m_fps.load();
  if (!m_soundClock.load() && fps > 0.0f) {
    const double elapsed = frame / static_cast<double>(fps);
    m_control.elapsed = elapsed;
    m_control.startTime = m_clock.NowSeconds() - elapsed;
  }
}

}  // namespace vq
