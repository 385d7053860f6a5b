#include "engine/band_workers.h"

#include <algorithm>

namespace vq {

int DefaultBandCount() {
  return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, static_cast<unsigned>(kMaxBands)));
}

BandWorkers::BandWorkers(int bands) : m_bands(std::max(1, bands)) {
  for (int b = 1; b < m_bands; ++b) m_threads.emplace_back([this, b] { Helper(b); });
}

BandWorkers::~BandWorkers() {
  {
    std::lock_guard lock(m_mutex);
    m_quit = true;
  }
  m_wake.notify_all();
  for (auto& t : m_threads) t.join();
}

void BandWorkers::RunErased(Call call, const void* job) {
  if (m_bands == 1) return call(job, 0);
  {
    std::lock_guard lock(m_mutex);
    m_call = call;
    m_job = job;
    m_pending = m_bands - 1;
    ++m_round;
  }
  m_wake.notify_all();
  call(job, 0);
  std::unique_lock lock(m_mutex);
  m_done.wait(lock, [this] { return m_pending == 0; });
  m_job = nullptr;
}

void BandWorkers::Helper(int band) {
  std::uint64_t seen = 0;
  std::unique_lock lock(m_mutex);
  for (;;) {
    m_wake.wait(lock, [&] { return m_quit || m_round != seen; });
    if (m_quit) return;
    seen = m_round;
    const Call call = m_call;
    const void* job = m_job;
    lock.unlock();
    call(job, band);
    lock.lock();
    if (--m_pending == 0) m_done.notify_one();
  }
}

}  // namespace vq
