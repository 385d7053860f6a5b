/*
 * Runs a job's parts on the calling thread and long-lived helpers. RunErased publishes a round
 * under the mutex and wakes the helpers. Every thread then claims part numbers from m_next by
 * compare-exchange and counts returns in m_done, while the caller sleeps on m_done until all parts
 * have returned. The destructor sets m_quit and joins the helpers.
 */
#include "engine/band_workers.h"

#include <algorithm>

namespace vq {

int DefaultBandCount() {
  // hardware_concurrency may report 0; the clamp turns that into 1.
  return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, static_cast<unsigned>(kMaxBands)));
}

BandWorkers::BandWorkers(int threads) : m_bands(std::max(1, threads)) {
  // Starts from 1 because the calling thread is the first band.
  for (int b = 1; b < m_bands; ++b) m_threads.emplace_back([this] { Helper(); });
}

BandWorkers::~BandWorkers() {
  {
    std::lock_guard lock(m_mutex);
    m_quit = true;
  }
  m_wake.notify_all();
  for (auto& t : m_threads) t.join();
}

void BandWorkers::RunErased(Call call, const void* job, int parts) {
  if (m_bands == 1 || parts <= 1) {
    for (int p = 0; p < parts; ++p) call(job, p);
    return;
  }
  std::uint32_t round = 0;
  {
    std::lock_guard lock(m_mutex);
    // The round is cut to 32 bits and packed with part 0 into m_next.
    round = static_cast<std::uint32_t>(++m_round);
    m_call = call;
    m_job = job;
    m_parts = parts;
    m_done.store(0, std::memory_order_relaxed);
    m_next.store(std::uint64_t{round} << 32, std::memory_order_release);
  }
  m_wake.notify_all();
  Work(round, call, job, parts);
  // Parts other threads took may still be running.
  for (int done = m_done.load(std::memory_order_acquire); done < parts; done = m_done.load(std::memory_order_acquire))
    m_done.wait(done, std::memory_order_acquire);
}

void BandWorkers::Work(std::uint32_t round, Call call, const void* job, int parts) {
  for (;;) {
    std::uint64_t next = m_next.load(std::memory_order_acquire);
    do {
      if (static_cast<std::uint32_t>(next >> 32) != round || static_cast<int>(next & 0xFFFFFFFFu) >= parts) return;
    } while (!m_next.compare_exchange_weak(next, next + 1, std::memory_order_acq_rel));
    call(job, static_cast<int>(next & 0xFFFFFFFFu));
    if (m_done.fetch_add(1, std::memory_order_acq_rel) + 1 == parts) m_done.notify_all();
  }
}

void BandWorkers::Helper() {
  std::uint64_t seen = 0;
  std::unique_lock lock(m_mutex);
  for (;;) {
    // A helper that has missed rounds goes straight to the latest one.
    m_wake.wait(lock, [&] { return m_quit || m_round != seen; });
    if (m_quit) return;
    seen = m_round;
    const Call call = m_call;
    const void* job = m_job;
    const int parts = m_parts;
    lock.unlock();
    Work(static_cast<std::uint32_t>(seen), call, job, parts);
    lock.lock();
  }
}

}  // namespace vq
