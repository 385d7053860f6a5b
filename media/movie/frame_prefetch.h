#pragma once
// FramePrefetcher: the decoding stage of a job that goes through a movie
// frame by frame (the conversion of a doughnut movie). A thread of its own fetches
// frames 0, 1, 2, ... in order and copies each into one of `depth` frame
// stores: frame n goes into store n % depth once the caller has released
// frame n − depth from it. The frames are fetched in order into the
// fetcher's one buffer, so they come out exactly as a one-thread loop
// fetches them. A frame that cannot be read or decoded (the movie cut short
// under the job) ends the fetching: it and every later frame come out as
// null rather than as a stale picture. Each frame is copied once: worth it
// where the frame is small beside the work done on it.
//
// Threads: the FrameFetcher belongs to the prefetcher's thread from the
// constructor to the destructor. One caller waits for and releases frames,
// in order.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "media/movie/movie_file.h"

namespace vq::avi {

class FramePrefetcher {
 public:
  // Frames 0 .. frames − 1 of `fetch`, whose frames all have the size of its
  // buffer. Throws std::bad_alloc when the stores cannot be had, and
  // std::system_error when the thread cannot start.
  FramePrefetcher(FrameFetcher& fetch, std::int32_t frames, std::int32_t depth = 2);
  FramePrefetcher(const FramePrefetcher&) = delete;
  FramePrefetcher& operator=(const FramePrefetcher&) = delete;
  // Stops fetching and waits for the thread.
  ~FramePrefetcher();

  // Frame n's pixels (BGRX, bottom-up, the fetcher's size), once they are
  // in their store; they stay the caller's until Release(n). Null when frame
  // n cannot be read.
  const std::uint32_t* Wait(std::int32_t n);
  void Release(std::int32_t n);

 private:
  void Work();

  FrameFetcher& m_fetch;
  const std::int32_t m_frames;
  std::vector<std::vector<std::uint32_t>> m_stores;
  // Frames before m_ready are in their stores; frames before m_released are
  // done with.
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::int32_t m_ready = 0;
  std::int32_t m_released = 0;
  std::int32_t m_unreadable = -1;  // the first frame that could not be read
  bool m_quit = false;
  std::thread m_worker;  // last: starts once the rest exists
};

}  // namespace vq::avi
