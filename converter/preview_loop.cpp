#include "converter/preview_loop.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "media/message.h"

namespace vq {
namespace {

// Copies a bottom-up picture into `out` top row first.
void CopyTopDown(const std::uint32_t* bottomUp, std::int32_t width, std::int32_t height,
                 std::vector<std::uint32_t>& out) {
  const auto w = static_cast<std::size_t>(width);
  out.resize(w * static_cast<std::size_t>(height));
  for (std::int32_t y = 0; y < height; ++y)
    std::memcpy(out.data() + static_cast<std::size_t>(y) * w,
                bottomUp + static_cast<std::size_t>(height - 1 - y) * w, w * 4);
}

}  // namespace

void PreviewControl::SetGeometry(const RingGeometry& g) {
  xPos.store(g.xPos);
  yPos.store(g.yPos);
  xSize.store(g.xSize);
  ySize.store(g.ySize);
  innerRadius.store(g.innerRadius);
  geometrySerial.fetch_add(1);
}

RingGeometry PreviewControl::Geometry() const {
  RingGeometry g;
  g.xPos = xPos.load();
  g.yPos = yPos.load();
  g.xSize = xSize.load();
  g.ySize = ySize.load();
  g.innerRadius = innerRadius.load();
  return g;
}

void PreviewHandoff::Publish(std::int32_t frame, const std::uint32_t* pixels, std::int32_t width,
                             std::int32_t height, const RingUnwrap* unwrap) {
  std::lock_guard lock(m_mutex);
  try {
    m_latest.frame = frame;
    m_latest.width = width;
    m_latest.height = height;
    CopyTopDown(pixels, width, height, m_latest.pixels);
    if (unwrap != nullptr && unwrap->geometry.outH > 0) {
      m_latest.panoramaWidth = unwrap->geometry.outW;
      m_latest.panoramaHeight = unwrap->geometry.outH;
      CopyTopDown(unwrap->Panorama(), unwrap->geometry.outW, unwrap->geometry.outH, m_latest.panorama);
    } else {
      m_latest.panoramaWidth = m_latest.panoramaHeight = 0;
      m_latest.panorama.clear();
    }
  } catch (const std::bad_alloc&) {
    m_latest = PreviewPicture{};  // nothing to show rather than half a picture
  }
  m_serial.fetch_add(1);
}

bool PreviewHandoff::TakeIfNewer(PreviewPicture& out, std::uint64_t& serial) const {
  std::lock_guard lock(m_mutex);
  const std::uint64_t now = m_serial.load();
  if (now == serial) return false;
  serial = now;
  try {
    out = m_latest;
  } catch (const std::bad_alloc&) {
    out = PreviewPicture{};
  }
  return true;
}

PreviewLoop::PreviewLoop(std::filesystem::path path, ConvertShared& shared, PreviewControl& control,
                         PreviewHandoff& handoff, PreviewHost& host, AviClock& clock)
    : m_path(std::move(path)), m_shared(shared), m_control(control), m_handoff(handoff), m_host(host),
      m_clock(clock) {}

void PreviewLoop::Run() {
  if (Start()) {
    while (m_shared.runState.load() != kStopRequested) Pass();
  }
  Cleanup();
}

bool PreviewLoop::Start() {
  // A stop asked for before the worker got here stays asked for.
  std::int32_t idle = kStopped;
  m_shared.runState.compare_exchange_strong(idle, kRunning);
  if (!m_source.Open(m_path, kConvertErrorTitle)) return false;
  // The rate the clock runs at: whole frames per second, at least 1, so a
  // broken header cannot stop the clock or divide by zero.
  const avi::StreamInfo& info = m_source.video->Info();
  m_fps = static_cast<std::int32_t>(OutputFrameRate(info.rate, info.scale));
  m_frames = m_source.frameCount;
  PreviewMovie movie;
  movie.fileName = m_path.filename().string();
  movie.width = m_source.frameWidth;
  movie.height = m_source.frameHeight;
  movie.fps = m_fps;
  movie.frames = m_frames;
  m_host.Opened(movie);
  if (!m_source.OpenDecoder(kConvertErrorTitle)) return false;

  // A one-frame movie has no frame 1; its frame 0 stands in.
  const std::int32_t first = std::min(kFirstFrame, m_frames - 1);
  if (m_source.FetchFrame(first) == nullptr) {
    ShowMessage(kNoDecompressor, kConvertErrorTitle);
    return false;
  }
  m_current = kFirstFrame;
  m_startTime = m_clock.NowSeconds();
  m_elapsed = 0.0;
  m_shown = first;
  (void)GeometryChanged();
  Present();
  return true;
}

bool PreviewLoop::GeometryChanged() {
  const bool sharpen = m_control.sharpen.load() != 0;
  std::uint32_t serial = m_control.geometrySerial.load();
  if (serial == m_geometrySerial && sharpen == m_sharpen && m_unwrapReady) return false;
  RingGeometry g;
  for (;;) {
    g = m_control.Geometry();
    const std::uint32_t again = m_control.geometrySerial.load();
    if (again == serial) break;
    serial = again;
  }
  m_sharpen = sharpen;
  m_geometrySerial = serial;
  if (!(g == m_geometry) || !m_unwrapReady) {
    m_geometry = g;
    std::string refused;
    m_unwrapReady = PrepareRingUnwrap(g, m_source.frameWidth, m_source.frameHeight, m_unwrap, refused);
  }
  return true;
}

void PreviewLoop::Present() {
  if (m_unwrapReady) UnwrapFrame(m_unwrap, m_source.Pixels(), m_sharpen);
  m_handoff.Publish(m_current, m_source.Pixels(), m_source.frameWidth, m_source.frameHeight,
                    m_unwrapReady ? &m_unwrap : nullptr);
  m_host.PictureReady();
}

void PreviewLoop::ShowFrame(std::int32_t fetch) {
  (void)m_source.FetchFrame(fetch);  // a frame that cannot be decoded leaves the last good one
  (void)GeometryChanged();
  Present();
}

void PreviewLoop::Pass() {
  const double fps = m_fps;
  // Read before the seek: the window stores a drag's last position before it
  // clears the pause, so a resumed pass always sees where to resume.
  const bool paused = m_control.paused.load() != 0;
  // A seek from the position bar: that frame, and the clock set so that
  // playing resumes from it.
  if (const std::int32_t seek = m_control.seekFrame.exchange(-1); seek >= 0) {
    m_current = std::clamp(seek, 0, std::max(0, m_frames - 1));
    m_elapsed = m_current / fps;
    m_startTime = m_clock.NowSeconds() - m_elapsed;
    m_shown = m_current;
    ShowFrame(m_current);
  }
  if (!paused) {
    // The last frames are never reached: the movie starts again before them.
    if (m_current >= m_frames - kRestartMargin) {
      m_current = kFirstFrame;
      m_startTime = m_clock.NowSeconds();
    }
    m_elapsed = m_clock.NowSeconds() - m_startTime;
    m_current = static_cast<std::int32_t>(std::nearbyint(fps * m_elapsed));
    if (m_current != m_shown) {
      m_shown = m_current;
      ShowFrame(m_current + kFetchAhead);
    } else if (GeometryChanged()) {
      Present();
    }
    // The frame number changes half-way between two frame times; waking
    // just past that point (never on it, where it may round down) finds it
    // changed.
    const double due = m_startTime + (m_current + 0.5) / fps;
    const double wait = std::floor((due - m_clock.NowSeconds()) * 1000.0) + 1.0;
    m_clock.SleepMs(static_cast<std::int32_t>(std::clamp(wait, 1.0, double{kLongestSleepMs})));
    return;
  }
  // Paused: the position stands still, geometry changes show at once.
  m_startTime = m_clock.NowSeconds() - m_elapsed;
  if (GeometryChanged()) Present();
  m_clock.SleepMs(kPausedSleepMs);
}

void PreviewLoop::Cleanup() {
  m_source.Close();
  m_host.Ended();
  m_shared.runState.store(kStopped);
}

}  // namespace vq
