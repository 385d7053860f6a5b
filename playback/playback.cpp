#include "playback/playback.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <utility>

#include "media/movie/movie_file.h"
#include "media/message.h"
#include "media/sound/movie_sound_source.h"
#include "media/sound/sound_player.h"

namespace vq::playback {
namespace {

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void SleepMs(std::int64_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

bool EndsWith(const std::string& name, std::string_view ending) {
  if (name.size() < ending.size()) return false;
  std::string tail = name.substr(name.size() - ending.size());
  std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return tail == ending;
}

// ".avi" names a movie even when the file is missing, so that its error
// shows; a JPEG is a still; anything else is a movie when its content is one.
bool IsMovieName(const std::string& name) {
  if (EndsWith(name, ".avi")) return true;
  if (EndsWith(name, ".jpg") || EndsWith(name, ".jpeg")) return false;
  return avi::IsMovieFile(name);
}


}  // namespace

BarSteps PositionBarSteps(std::int32_t frames, float fps) {
  const auto seconds = [fps](float s) {
    return fps > 0.0f ? static_cast<std::int32_t>(std::lround(std::min(fps * s, 1e9f))) : 1;
  };
  BarSteps steps;
  steps.page = std::max(1, std::min(seconds(10.0f), frames / 10));
  steps.arrow = std::max(1, std::min(seconds(1.0f), steps.page));
  return steps;
}

PlaybackProfile PanorecPlayback() { return {PanorecProfile(), PanorecAviLoop(), 89}; }
PlaybackProfile PanoviewPlayback() { return {PanoviewProfile(), PanoviewAviLoop(), 99}; }

// One loop shape for every source; all three run on the loop thread.
class Playback::Source {
 public:
  virtual ~Source() = default;
  // False: the run ends at once (the reason has been shown); Cleanup follows.
  virtual bool Start() = 0;
  virtual void Pass() = 0;
  virtual void Cleanup() = 0;
};

class Playback::StillSource final : public Source {
 public:
  StillSource(Playback& p, bool sample, std::string path) : m_p(p), m_sample(sample), m_path(std::move(path)) {}

  bool Start() override {
    m_p.StopMotion();
    m_p.ApplyInputs();
    // A fade on the UI thread owns the engine until the next source starts.
    while (!m_p.EnterEngine()) {
      if (m_p.state() == kStopRequested) return false;
      SleepMs(1);
    }
    int result = 0;
    if (m_sample) m_p.m_loader->LoadSamplePicture();
    else result = m_p.m_loader->LoadStillFile(m_path, NameRule::Exact);  // SetSource resolved it
    m_p.m_stillPicture.store(result == 0);
    std::string damage = m_p.m_loader->damage();
    m_p.LeaveEngine();
    // Shown as far as it decodes: said in the status, not in a box to dismiss.
    if (result == 0) m_p.Publish({Notice::Kind::StillDamage, 0, 0, std::move(damage)});
    if (result == 1) {
      ShowMessage("File Error", kViewerErrorTitle, MessageIcon::Error);
      m_p.Publish({Notice::Kind::FileError});
      return false;
    }
    m_p.KeyDown(kKeyRight);
    return true;
  }

  void Pass() override {
    m_p.ApplyInputs();
    const ViewState& v = m_p.m_engine->view;
    if (v.moving || v.fovDecreasing || v.fovIncreasing || m_p.m_engine->flight.active ||
        m_p.m_redraw.exchange(false)) {
      m_p.PacedRenderStep();
      return;
    }
    SleepMs(1);
    if (++m_idle >= m_p.m_profile.stillIdleRedrawPasses) {
      m_idle = 0;
      m_p.PacedRenderStep();
    }
  }

  void Cleanup() override {}

 private:
  Playback& m_p;
  bool m_sample;
  std::string m_path;
  std::int32_t m_idle = 0;
};

class Playback::MovieSource final : public Source, private AviLoopHost {
 public:
  MovieSource(Playback& p, const std::string& path)
      : m_p(p), m_loop(path, p.m_profile.movie, *this, p.m_engine->view, p.m_control) {}

  bool Start() override {
    if (m_loop.Start()) return true;
    m_p.Publish({Notice::Kind::MovieFailed});  // the message is shown already
    return false;
  }

  void Pass() override {
    m_p.ApplyInputs();
    ApplyRequests();
    m_loop.Pass();
  }

  void Cleanup() override {
    // The decoder's pixels go with the movie: nothing may render from them.
    m_p.m_engine->prepared = false;
    m_p.m_engine->image = {};
    m_loop.Cleanup();  // writes Stopped as its last step
  }

 private:
  bool SoundClock() const { return m_player && m_player->prepared() && m_loop.soundClock(); }

  // Seeks and freezes asked for by the UI thread, in that order: a seek
  // lands while frozen, and the freeze state asked for last wins.
  void ApplyRequests() {
    ViewState& view = m_p.m_engine->view;
    const std::int32_t seek = m_p.m_seekRequest.exchange(-1);
    if (seek >= 0) {
      if (SoundClock()) {
        if (!view.frozen) m_player->Freeze(true);
        m_player->SeekTo(m_loop.source().FrameToTime(seek));
      }
      view.frozen = true;
      m_loop.Seek(seek);
    }
    const bool frozen = m_p.m_freezeWanted.load();
    if (frozen != view.frozen.load()) {
      view.frozen = frozen;
      if (SoundClock()) m_player->Freeze(frozen);
    }
    // A seek that leaves the movie frozen shows where it went.
    if (seek >= 0 && frozen) {
      m_loop.ShowFrozenAt(seek);
      m_p.ShowFrameNumber(seek);  // a frozen render step does not publish it
    }
  }

  // AviLoopHost.
  void ShowPlayPictures() override { m_p.Publish({Notice::Kind::PlayPictures}); }
  void SetPositionRange(std::int32_t first, std::int32_t last) override {
    m_p.Publish({Notice::Kind::PositionRange, first, last});
    const BarSteps steps = PositionBarSteps(last - first + 1, m_loop.source().framesPerSecond);
    m_p.Publish({Notice::Kind::PositionSteps, steps.arrow, steps.page});
  }
  void ResetSeekPosition() override { m_p.Publish({Notice::Kind::ResetSeekPosition}); }
  void ShowAudioText(std::string_view text) override {
    m_p.Publish({Notice::Kind::AudioText, 0, 0, std::string(text)});
  }
  void StartTurning() override { m_p.KeyDown(kKeyRight); }
  // Waits while a fade holds the engine; false when a stop comes meanwhile.
  bool TakeEngine() {
    while (!m_p.EnterEngine()) {
      if (m_p.state() == kStopRequested) return false;
      SleepMs(1);
    }
    return true;
  }
  void InstallPanorama(const std::uint32_t* pixels, std::int32_t width, std::int32_t height,
                       PanoramaRows* rows) override {
    if (!TakeEngine()) return;
    Engine& engine = *m_p.m_engine;
    engine.image.pixels = pixels;
    engine.image.width = width;
    engine.image.height = height;
    engine.image.rows = rows;
    m_p.m_stillPicture.store(false);
    PreparePanorama(engine);
    m_p.LeaveEngine();
  }
  void TurnTo(float pan, float tilt) override {
    if (!TakeEngine()) return;
    Engine& engine = *m_p.m_engine;
    const float fov = engine.view.fov.load();
    SetView(engine, pan, tilt, fov);
    SetView(engine, pan, clampTilt(engine, tilt), fov);  // inside what the picture covers
    m_p.LeaveEngine();
  }
  void RenderStep() override {
    m_p.PacedRenderStep();
    m_p.CountPicture(m_loop.pictureFrame(), m_p.m_engine->view.frozen.load());
  }
  // Nothing queues messages for this thread: an idle pass just rests.
  void DispatchPendingMessage() override { SleepMs(1); }

  bool PrepareSound(AviSource& source) override {
    if (!source.sound) return false;
    m_player = std::make_unique<SoundPlayer>(m_p.m_ui, &m_p.m_volume);
    std::string why;
    return m_player->Prepare(MakeAviSoundSource(*source.sound), &why);
  }
  void StartSound() override { m_player->Start(); }
  std::int64_t SoundPositionMs() override { return m_player ? m_player->PositionMs() : 0; }
  void RestartSound() override {
    if (m_player) m_player->RestartFromBeginning();
  }
  void CloseSound() override {
    if (m_player) m_player->Close();
  }

  bool RecordingArmed() override { return m_p.m_recorder && m_p.m_recorder->Armed(); }
  bool StartRecording(AviSource& source) override {
    // The recorder takes the specified frame whatever the screen shows.
    const bool started = m_p.m_recorder->Start(source);
    m_p.m_engine->screen.specifiedToo = started;
    return started;
  }
  // The recorder itself takes one frame per new source frame number.
  void HandOverFrame(std::int32_t sourceFrame) override {
    if (!m_p.EnterEngine()) return;  // a fade owns the frame
    m_p.m_recorder->HandOver(m_p.m_engine->frame, sourceFrame);
    m_p.LeaveEngine();
  }
  void ResetRecordCounter() override { m_p.m_recorder->ResetCounter(); }
  void StopRecording() override {
    m_p.m_recorder->Stop();
    m_p.m_engine->screen.specifiedToo = false;
  }

  Playback& m_p;
  AviLoop m_loop;
  std::unique_ptr<SoundPlayer> m_player;
};

Playback::Playback(const PlaybackProfile& profile, PlaybackView& view, Poster ui, RecorderHooks* recorder)
    : m_profile(profile), m_view(view), m_ui(std::move(ui)), m_recorder(recorder) {}

Playback::~Playback() {
  // Without a UI to pump, a loop that waits for one cannot finish: owners
  // tear down with their pump first; this is the last resort.
  Teardown([] { SleepMs(1); });
}

void Playback::Setup() {
  if (m_engine) return;
  m_engine = std::make_unique<Engine>(m_profile.engine, static_cast<EngineHost*>(this));
  m_loader = std::make_unique<StillLoader>(*m_engine);
  ViewState& view = m_engine->view;
  view.tilt = 0.0f;
  view.quality = kHigh;
  view.soften = false;
  {
    std::lock_guard lock(m_inputsMutex);
    m_inputs = {};
  }
  m_sourcePath.clear();
  m_movie = false;
}

void Playback::Teardown(const std::function<void()>& pump) {
  StopSource(pump);  // also drops the source
  m_loader.reset();
  m_engine.reset();
}

bool Playback::SetSource(const std::string& name) {
  const std::string trimmed = DialogName(name);
  if (TrimSpaces(trimmed).empty()) return false;
  m_sourcePath = trimmed;
  m_movie = IsMovieName(trimmed);
  return true;
}

void Playback::UseSample() {
  m_sourcePath.clear();
  m_movie = false;
  m_firstStart = true;
}

bool Playback::StartSource() {
  if (!m_engine) return false;
  if (m_control.state.load() != kStopped) return true;  // one loop at a time
  m_thread.Join();
  m_source.reset();
  m_freezeWanted = false;
  m_seekRequest = -1;
  m_engine->view.renderSuppressed = false;
  if (m_movie) {
    m_source = std::make_unique<MovieSource>(*this, m_sourcePath);
  } else {
    // The built-in sample comes first unless a file was named before.
    m_source = std::make_unique<StillSource>(*this, m_firstStart && m_sourcePath.empty(), m_sourcePath);
  }
  m_firstStart = false;
  // Running before the thread exists: a stop asked for at any moment from
  // here on is waited for and honoured.
  m_control.state = kRunning;
  if (!m_thread.Start([this] { RunLoop(); }, kLoopStackBytes)) {
    m_control.state = kStopped;
    m_source.reset();
    return false;
  }
  if (m_movie) ++m_runs;
  return true;
}

void Playback::RunLoop() {
  const std::int32_t live = m_liveLoops.fetch_add(1) + 1;
  for (std::int32_t most = m_mostLoops.load(); live > most && !m_mostLoops.compare_exchange_weak(most, live);) {
  }
  m_firstRenderOfRun = true;
  if (m_source->Start())
    while (m_control.state.load() != kStopRequested) {
      m_source->Pass();
      m_stats.passes.fetch_add(1, std::memory_order_relaxed);
    }
  m_source->Cleanup();
  m_liveLoops.fetch_sub(1);
  m_control.state.store(kStopped);
}

void Playback::StopSource(const std::function<void()>& pump) {
  std::int32_t running = kRunning;
  if (m_control.state.compare_exchange_strong(running, kStopRequested))
    while (m_control.state.load() != kStopped) pump();
  m_thread.Join();
  m_source.reset();
}

template <typename F>
void Playback::EditInputs(F&& edit) {
  {
    std::lock_guard lock(m_inputsMutex);
    edit(m_inputs);
  }
  m_redraw = true;
}

void Playback::ApplyInputs() {
  if (!m_engine) return;
  ViewState& v = m_engine->view;
  {
    std::lock_guard lock(m_inputsMutex);
    v.moving = m_inputs.moving;
    v.cursorX = m_inputs.cursorX;
    v.cursorY = m_inputs.cursorY;
    v.anchorX = m_inputs.anchorX;
    v.anchorY = m_inputs.anchorY;
    v.fovDecreasing = m_inputs.fovDecreasing;
    v.fovIncreasing = m_inputs.fovIncreasing;
  }
  v.widenIntoPlanet = m_widenIntoPlanet.load();
  if (const std::int32_t projection = m_projectionRequest.exchange(-1); projection >= 0)
    vq::ChooseProjection(*m_engine, static_cast<Projection>(projection));
  // After the projection chosen before it: only the little planet flies back.
  if (m_flyRequest.exchange(false) && v.projection == kStereographic) v.flyToFlat = true;
  if (const std::int32_t steps = m_zoomSteps.exchange(0); steps != 0) {
    if (v.widenIntoPlanet) return WheelZoomAcrossProjections(steps);
    float fov = v.fov.load();
    const float factor = 1.012f;
    for (std::int32_t i = 0; i < std::abs(steps); ++i) fov = steps > 0 ? fov / factor : fov * factor;
    fov = std::clamp(fov, v.fovMin.load(), v.fovMax.load());
    SetView(*m_engine, v.pan.load(), v.tilt.load(), fov);
  }
}

void Playback::WheelZoomAcrossProjections(std::int32_t steps) {
  // Step by step, so that widening past the flat view's widest turns into
  // the little planet and narrowing it comes back; inside the flat view the
  // field of view stays within its limits as without.
  ViewState& v = m_engine->view;
  const bool narrowing = steps > 0;
  const bool fromFamily = v.projection != kFlat;
  const float factor = 1.012f;
  for (std::int32_t i = 0; i < std::abs(steps); ++i) {
    const float fov = v.fov.load();
    if (v.projection != kFlat || (!narrowing && fov >= v.fovMax.load())) {
      ZoomStep(*m_engine, narrowing, !narrowing);
      continue;
    }
    const float next = std::clamp(narrowing ? fov / factor : fov * factor, v.fovMin.load(), v.fovMax.load());
    SetView(*m_engine, v.pan.load(), v.tilt.load(), next);
  }
  // Narrowing the family back brings its tilt limits in with it (the flat
  // view's for the field of view it arrives at).
  if (!fromFamily && v.projection == kFlat) return;
  const float fov = v.fov.load();
  v.vHalf = verticalHalfFov(*m_engine, fov);
  v.lastFov = fov;
  SetView(*m_engine, v.pan.load(), ClampProjectionTilt(*m_engine, v.tilt.load()), fov);
}

void Playback::ChooseProjection(Projection projection) {
  if (!m_engine) return;
  m_projectionRequest = projection;
  m_redraw = true;
}

void Playback::FlyToFlat() {
  if (!m_engine) return;
  m_flyRequest = true;
  m_redraw = true;
}

Projection Playback::projection() const {
  return m_engine ? static_cast<Projection>(m_engine->view.projection.load()) : kFlat;
}

void Playback::KeyDown(int key) {
  if (!m_engine) return;
  const std::int32_t speed = m_engine->view.speed.load();
  EditInputs([&](MotionInputs& in) {
    switch (key) {
      case kKeyShift: in.fovDecreasing = true; in.fovIncreasing = false; break;
      case kKeyControl: in.fovIncreasing = true; in.fovDecreasing = false; break;
      case kKeyLeft: in.cursorX = 0; in.anchorX = speed; in.anchorY = in.cursorY; in.moving = true; break;
      case kKeyRight: in.cursorX = speed; in.anchorX = 0; in.anchorY = in.cursorY; in.moving = true; break;
      case kKeyUp: in.cursorY = 0; in.anchorY = speed; in.anchorX = in.cursorX; in.moving = true; break;
      case kKeyDown: in.cursorY = speed; in.anchorY = 0; in.anchorX = in.cursorX; in.moving = true; break;
      default: break;
    }
  });
}

void Playback::KeyUp(int key) {
  if (!m_engine) return;
  EditInputs([&](MotionInputs& in) {
    if (key == kKeyShift) in.fovDecreasing = false;
    else if (key == kKeyControl) in.fovIncreasing = false;
    else if (key >= kKeyLeft && key <= kKeyDown) in.moving = false;
  });
}

void Playback::Mouse(MouseAction action, std::int32_t x, std::int32_t y, bool leftAlone) {
  if (!m_engine) return;
  EditInputs([&](MotionInputs& in) {
    switch (action) {
      case MouseAction::Move:
        if (!in.moving || leftAlone) {
          in.cursorX = x;
          in.cursorY = y;
        }
        if (leftAlone) in.moving = true;
        break;
      case MouseAction::LeftDown:
        in.moving = in.fovDecreasing = in.fovIncreasing = false;
        in.cursorX = in.anchorX = x;
        in.cursorY = in.anchorY = y;
        break;
      case MouseAction::LeftUp: in.moving = false; break;
    }
  });
}

void Playback::StopMotion() {
  EditInputs([](MotionInputs& in) { in.moving = in.fovDecreasing = in.fovIncreasing = false; });
}

void Playback::SetZoom(bool narrowing, bool widening) {
  EditInputs([&](MotionInputs& in) {
    in.fovDecreasing = narrowing;
    in.fovIncreasing = widening;
  });
}

void Playback::WheelZoom(std::int32_t notches) {
  if (!m_engine || notches == 0) return;
  m_zoomSteps.fetch_add(notches * kWheelZoomSteps);
  m_redraw = true;
}

void Playback::SpeedScrolled(int code, int position) {
  if (!m_engine) return;
  std::atomic<std::int32_t>& speed = m_engine->view.speed;
  if (code == 2) speed = std::max(speed.load() - 1, 1);
  else if (code == 3) speed = std::min(speed.load() + 1, 50);
  else if (code == 5) speed = std::clamp(position, 1, 50);
  KeyDown(kKeyRight);
}

void Playback::RequestFreeze(bool frozen) { m_freezeWanted = frozen; }

void Playback::RequestSeek(std::int32_t frame) { m_seekRequest = std::max(frame, 0); }

void Playback::Publish(Notice notice) {
  {
    std::lock_guard lock(m_noticesMutex);
    m_notices.push_back(std::move(notice));
  }
  m_view.Notify();
}

std::vector<Notice> Playback::TakeNotices() {
  std::lock_guard lock(m_noticesMutex);
  return std::exchange(m_notices, {});
}

bool Playback::EnterEngine() {
  // Paired with SuppressRendering, which sets renderSuppressed and then waits
  // for m_engineBusy to clear: one of the two always sees the other's store.
  m_engineBusy.store(true);
  if (!m_engine->view.renderSuppressed.load()) return true;
  m_engineBusy.store(false);
  return false;
}

void Playback::PacedRenderStep() {
  ApplyInputs();
  const std::int64_t since = NowMs() - m_lastRenderMs;
  if (since < kFrameIntervalMs) SleepMs(kFrameIntervalMs - since);
  m_lastRenderMs = NowMs();
  if (!EnterEngine()) return;
  vq::RenderStep(*m_engine);
  LeaveEngine();
  m_stats.renders.fetch_add(1, std::memory_order_relaxed);
  if (std::exchange(m_firstRenderOfRun, false)) m_stats.firstRenderMs.store(NowMs());
}

void Playback::SuppressRendering(const std::function<void()>& pump) {
  if (!m_engine) return;
  m_engine->view.renderSuppressed.store(true);
  while (m_engineBusy.load()) pump();
}

void Playback::ClearStillPicture() {
  if (!m_engine || !m_stillPicture.load()) return;
  const PanoramaImage& image = m_engine->image;
  if (image.pixels)
    std::fill_n(const_cast<std::uint32_t*>(image.pixels), std::size_t(image.width) * std::size_t(image.height), 0u);
}

void Playback::ShowPictureInfo(std::string_view size, std::string_view audio, std::string_view type) {
  Publish({Notice::Kind::PictureInfo, 0, 0, std::string(size), std::string(audio), std::string(type)});
}

void Playback::ResizeVideoWindow(std::int32_t width, std::int32_t height) {
  m_engine->picture.width = width;
  m_engine->picture.height = height;
  Publish({Notice::Kind::PictureSize, width, height});
}

void Playback::CountPicture(std::int32_t picture, bool frozen) {
  const std::int64_t now = NowMs();
  if (picture == m_renderedPicture) {
    if (frozen) m_renderedSinceMs = now;  // a frozen picture is meant to stay
    return;
  }
  if (m_renderedPicture >= 0) {
    std::int64_t longest = m_stats.longestHoldMs.load(std::memory_order_relaxed);
    const std::int64_t held = now - m_renderedSinceMs;
    while (held > longest && !m_stats.longestHoldMs.compare_exchange_weak(longest, held)) {
    }
    if (picture > m_renderedPicture + 1)
      m_stats.pictureSkips.fetch_add(picture - m_renderedPicture - 1, std::memory_order_relaxed);
  }
  m_stats.pictures.fetch_add(1, std::memory_order_relaxed);
  m_renderedPicture = picture;
  m_renderedSinceMs = now;
}

void Playback::ShowFrameNumber(std::int32_t frameNumber) {
  const std::int32_t last = m_shownFrame.exchange(frameNumber);
  if (last == frameNumber) return;
  m_stats.frames.fetch_add(1, std::memory_order_relaxed);
  if (frameNumber > last + 1) m_stats.skipped.fetch_add(frameNumber - last - 1, std::memory_order_relaxed);
  m_view.Notify();
}

void Playback::DrawFrame(const Engine& engine) { m_view.ShowFrame(engine); }

}  // namespace vq::playback
