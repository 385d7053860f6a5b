/*
 * Runs a stored body on a POSIX thread whose stack size is rounded up to whole pages.
 */
#include "playback/loop_thread.h"

#include <utility>

namespace vq::playback {

bool LoopThread::Start(std::function<void()> body, std::size_t stackBytes) {
  // Waits for any earlier thread first, so m_body is never replaced while that thread still runs
  // it.
  Join();
  m_body = std::move(body);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // Some systems want whole pages; round up rather than fail.
  const std::size_t page = 4096;
  // For example, 10000 bytes becomes 12288.
  pthread_attr_setstacksize(&attr, (stackBytes + page - 1) / page * page);
  m_started = pthread_create(&m_thread, &attr, &LoopThread::Run, this) == 0;
  pthread_attr_destroy(&attr);
  return m_started;
}

void LoopThread::Join() {
  if (!m_started) return;
  pthread_join(m_thread, nullptr);
  m_started = false;
}

void* LoopThread::Run(void* self) {
  static_cast<LoopThread*>(self)->m_body();
  return nullptr;
}

}  // namespace vq::playback
