/*
 * Runs the fetching thread and hands its frames to the caller through one mutex and one condition
 * variable: the thread waits while `depth` frames are unreleased, fetches and copies the next one,
 * then raises m_ready; Wait and Release wake it in turn.
 */
#include "media/movie/frame_prefetch.h"

#include <algorithm>
#include <cstring>

namespace vq::avi {

FramePrefetcher::FramePrefetcher(FrameFetcher& fetch, std::int32_t frames, std::int32_t depth)
    : m_fetch(fetch), m_frames(frames) {
  const BitmapInfoHeader* header = fetch.Buffer();
  // A negative side counts as 0, giving empty stores.
  const std::size_t pixels = static_cast<std::size_t>(std::max(header->width, 0)) *
                             static_cast<std::size_t>(std::max(header->height, 0));
  // A depth below 1 becomes 1, which keeps the n % depth below from dividing by zero.
  m_stores.resize(static_cast<std::size_t>(std::max(depth, 1)));
  for (auto& store : m_stores) store.assign(pixels, 0);
  m_worker = std::thread([this] { Work(); });
}

FramePrefetcher::~FramePrefetcher() {
  {
    std::lock_guard lock(m_mutex);
    m_quit = true;
  }
  m_changed.notify_all();
  m_worker.join();
}

const std::uint32_t* FramePrefetcher::Wait(std::int32_t n) {
  std::unique_lock lock(m_mutex);
  m_changed.wait(lock, [&] { return m_ready > n || (m_unreadable >= 0 && n >= m_unreadable); });
  if (m_unreadable >= 0 && n >= m_unreadable) return nullptr;
  return m_stores[static_cast<std::size_t>(n) % m_stores.size()].data();
}

void FramePrefetcher::Release(std::int32_t n) {
  {
    std::lock_guard lock(m_mutex);
    m_released = n + 1;
  }
  m_changed.notify_all();
}

void FramePrefetcher::Work() {
  const auto* decoded = reinterpret_cast<const std::uint8_t*>(m_fetch.Buffer()) + sizeof(BitmapInfoHeader);
  const auto depth = static_cast<std::int32_t>(m_stores.size());
  for (std::int32_t n = 0; n < m_frames; ++n) {
    {
      std::unique_lock lock(m_mutex);
      // With depth 2, frame 2 waits until Release(0) sets m_released to 1: 2 < 1 + 2.
      m_changed.wait(lock, [&] { return m_quit || n < m_released + depth; });
      if (m_quit) return;
    }
    if (m_fetch.GetFrame(n) == nullptr) {
      {
        std::lock_guard lock(m_mutex);
        m_unreadable = n;
      }
      m_changed.notify_all();
      return;
    }
    std::vector<std::uint32_t>& store = m_stores[static_cast<std::size_t>(n % depth)];
    // The pixels follow the 40-byte header directly, 4 bytes each.
    std::memcpy(store.data(), decoded, store.size() * 4);
    {
      std::lock_guard lock(m_mutex);
      m_ready = n + 1;
    }
    m_changed.notify_all();
  }
}

}  // namespace vq::avi
