#pragma once
// A thread with a stack of a chosen size, for the source loops (whose render
// steps need deep stacks). Started once, joined once; plain POSIX threads so
// the thread sanitizer sees every hand-over.
#include <pthread.h>

#include <cstddef>
#include <functional>

namespace vq::playback {

class LoopThread {
 public:
  LoopThread() = default;
  LoopThread(const LoopThread&) = delete;
  LoopThread& operator=(const LoopThread&) = delete;
  ~LoopThread() { Join(); }

  // Runs `body` on a new thread with a stack of `stackBytes`; false when the
  // thread could not be created.
  [[nodiscard]] bool Start(std::function<void()> body, std::size_t stackBytes);
  // Waits for the thread to end; nothing happens when none runs.
  void Join();
  bool started() const { return m_started; }

 private:
  static void* Run(void* self);
  std::function<void()> m_body;
  pthread_t m_thread{};
  bool m_started = false;
};

}  // namespace vq::playback
