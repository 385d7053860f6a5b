#pragma once
// Internal to the movie file service: decoded pictures into the fetch buffer's
// 32-bit bottom-up rows. The formats of nearly every camera and encoder
// (8-bit 4:2:0, 4:2:2, 4:4:4) take the service's own loops, which convert each
// row on its own; large pictures are converted in horizontal bands, one per
// core. Everything else goes through swscale.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "media/movie/ffmpeg_handles.h"
#include "media/movie/movie_file.h"

namespace vq::avi::ffmpeg {

// Runs a job for bands 0..n-1 at once: band 0 on the calling thread, the rest
// on helper threads that live as long as the object. One caller at a time.
class BandWorkers {
 public:
  explicit BandWorkers(int bands);
  ~BandWorkers();
  BandWorkers(const BandWorkers&) = delete;
  BandWorkers& operator=(const BandWorkers&) = delete;

  // Returns when every band's job has returned.
  void Run(const std::function<void(int band)>& job);

 private:
  void Helper(int band);

  const int m_bands;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::condition_variable m_done;
  const std::function<void(int)>* m_job = nullptr;
  std::uint64_t m_round = 0;  // counts Run calls; helpers wait for the next
  int m_pending = 0;          // helpers still working on this round
  bool m_quit = false;
  std::vector<std::thread> m_threads;
};

class FrameConverter {
 public:
  // `bands` 0: one per core, at most four.
  explicit FrameConverter(int bands = 0);

  // Writes `frame` into the pixels that follow `header` (32-bit, bottom-up,
  // the header's width and height; scaled when the picture's size differs).
  bool Convert(const AVFrame& frame, BitmapInfoHeader* header);

 private:
  int m_bands;
  SwsPtr m_sws;
  std::vector<std::uint8_t> m_scratch;  // swscale's output, top-down
  std::unique_ptr<BandWorkers> m_workers;  // made for the first large picture
};

}  // namespace vq::avi::ffmpeg
