#pragma once
// A job split into parts that run at once on a few threads: the calling
// thread and helper threads that live as long as the object, so a per-frame
// job starts no thread and allocates nothing. The threads take the parts as
// they come free, the calling thread too; a helper that has not woken by the
// time every part is taken (its core busy with another program) is not
// waited for. A frame is split by rows with fixed bounds (part p of n takes
// rows h·p/n .. h·(p+1)/n − 1) and no part writes another's rows, so the
// result never depends on which thread ran which part, nor on their number.
//
// Threads: one caller at a time calls Run; the object belongs to that caller.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace vq {

class BandWorkers {
 public:
  // `threads` at least 1 (the calling thread included); 1 runs every job on
  // the calling thread alone.
  explicit BandWorkers(int threads);
  ~BandWorkers();
  BandWorkers(const BandWorkers&) = delete;
  BandWorkers& operator=(const BandWorkers&) = delete;

  int bands() const { return m_bands; }

  // Calls job(part) once for every part 0 .. parts − 1; returns when all
  // have returned.
  template <class Job>
  void Run(int parts, const Job& job) {
    RunErased([](const void* j, int part) { (*static_cast<const Job*>(j))(part); }, &job, parts);
  }

 private:
  using Call = void (*)(const void* job, int part);
  void RunErased(Call call, const void* job, int parts);
  // Takes and runs parts of round `round` until none is left.
  void Work(std::uint32_t round, Call call, const void* job, int parts);
  void Helper();

  const int m_bands;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  // The current round, under m_mutex: what the helpers copy when they wake.
  Call m_call = nullptr;
  const void* m_job = nullptr;
  int m_parts = 0;
  std::uint64_t m_round = 0;  // counts Run calls; helpers wait for the next
  bool m_quit = false;
  // (round << 32) | the next part to take: a late helper of an old round
  // takes nothing from a new one.
  std::atomic<std::uint64_t> m_next{0};
  std::atomic<int> m_done{0};  // parts of the current round that have returned
  std::vector<std::thread> m_threads;
};

// One band per core, at most kMaxBands.
inline constexpr int kMaxBands = 8;
int DefaultBandCount();

// Parts for a frame of `rows` rows: a few per thread, so that a thread that
// starts late leaves little for the others to wait for.
inline int PartsFor(const BandWorkers& workers, std::int32_t rows) {
  const std::int32_t parts = 4 * workers.bands();
  return static_cast<int>(rows < parts ? (rows > 1 ? rows : 1) : parts);
}

// First row of band `band` of `bands` over `rows` rows (band == bands gives rows).
inline std::int32_t BandStart(std::int32_t rows, int band, int bands) {
  return static_cast<std::int32_t>(std::int64_t{rows} * band / bands);
}

}  // namespace vq
