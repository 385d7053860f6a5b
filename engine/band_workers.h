#pragma once
// A job split into bands that run at once: band 0 on the calling thread, the
// others on helper threads that live as long as the object, so a per-frame
// job starts no thread and allocates nothing. The frame is split by rows with
// fixed bounds (band b of n takes rows h·b/n .. h·(b+1)/n − 1), and no band
// writes another's rows, so the result never depends on the number of bands.
//
// Threads: one caller at a time calls Run; the object belongs to that caller.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace vq {

class BandWorkers {
 public:
  // `bands` at least 1; 1 runs every job on the calling thread alone.
  explicit BandWorkers(int bands);
  ~BandWorkers();
  BandWorkers(const BandWorkers&) = delete;
  BandWorkers& operator=(const BandWorkers&) = delete;

  int bands() const { return m_bands; }

  // Calls job(band) for every band at once; returns when all have returned.
  template <class Job>
  void Run(const Job& job) {
    RunErased([](const void* j, int band) { (*static_cast<const Job*>(j))(band); }, &job);
  }

 private:
  using Call = void (*)(const void* job, int band);
  void RunErased(Call call, const void* job);
  void Helper(int band);

  const int m_bands;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::condition_variable m_done;
  Call m_call = nullptr;
  const void* m_job = nullptr;
  std::uint64_t m_round = 0;  // counts Run calls; helpers wait for the next
  int m_pending = 0;          // helpers still working on this round
  bool m_quit = false;
  std::vector<std::thread> m_threads;
};

// One band per core, at most kMaxBands.
inline constexpr int kMaxBands = 8;
int DefaultBandCount();

// First row of band `band` of `bands` over `rows` rows (band == bands gives rows).
inline std::int32_t BandStart(std::int32_t rows, int band, int bands) {
  return static_cast<std::int32_t>(std::int64_t{rows} * band / bands);
}

}  // namespace vq
