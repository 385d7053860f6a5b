#include "media/frame_queue.h"

#include <algorithm>
#include <cstring>

namespace vq {

OrderedFrameQueue::OrderedFrameQueue(std::size_t capacity, std::size_t frameBytes)
    : m_frameBytes(frameBytes), m_capacity(std::max<std::size_t>(capacity, 1)) {
  // One buffer more than the queue holds: the consumer keeps one while it works.
  const std::size_t buffers = m_capacity + 1;
  m_free.reserve(buffers);
  for (std::size_t i = 0; i < buffers; ++i) m_free.emplace_back(frameBytes);
}

bool OrderedFrameQueue::Push(std::int32_t index, const void* data) {
  std::unique_lock lock(m_mutex);
  if (!m_closed && !m_aborted && !Room()) {
    m_fullWaits.fetch_add(1);
    m_changed.wait(lock, [&] { return m_closed || m_aborted || Room(); });
  }
  if (m_closed || m_aborted) return false;
  Frame frame{index, std::move(m_free.back())};
  m_free.pop_back();
  // The copy is made under the lock; it is one memcpy, and the consumer only
  // ever waits here when it has nothing else to do.
  std::memcpy(frame.bytes.data(), data, m_frameBytes);
  m_queued.push_back(std::move(frame));
  lock.unlock();
  m_changed.notify_all();
  return true;
}

bool OrderedFrameQueue::WaitForRoom(std::chrono::milliseconds timeout) {
  std::unique_lock lock(m_mutex);
  return m_changed.wait_for(lock, timeout, [&] { return m_closed || m_aborted || Room(); });
}

bool OrderedFrameQueue::Pop(Frame& out) {
  std::unique_lock lock(m_mutex);
  m_changed.wait(lock, [&] { return m_aborted || m_closed || !m_queued.empty(); });
  if (m_aborted || m_queued.empty()) return false;
  Frame next = std::move(m_queued.front());
  m_queued.pop_front();
  // The buffer the consumer is done with goes back for the producer.
  if (out.bytes.size() == m_frameBytes) m_free.push_back(std::move(out.bytes));
  out = std::move(next);
  lock.unlock();
  m_changed.notify_all();
  return true;
}

void OrderedFrameQueue::Close() {
  {
    std::lock_guard lock(m_mutex);
    m_closed = true;
  }
  m_changed.notify_all();
}

void OrderedFrameQueue::Abort() {
  {
    std::lock_guard lock(m_mutex);
    m_aborted = true;
    m_queued.clear();
  }
  m_changed.notify_all();
}

}  // namespace vq
