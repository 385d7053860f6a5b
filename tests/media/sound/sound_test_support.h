#pragma once
// Helpers shared by the sound suites: a posting queue the test pumps as the
// UI thread would, and an in-memory sound stream whose every sample frame
// tells its own position.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "media/sound/audio_out.h"
#include "media/sound/sound_source.h"

namespace vq::testing {

// The sound suites run on SDL's dummy driver unless the environment or the
// suite itself (the capture suite) chose another one before SDL starts.
inline const bool kDefaultAudioDriver = setenv("SDL_AUDIODRIVER", "dummy", 0) == 0;

// Tasks posted from any thread, run by Pump on the test's thread.
class TaskQueue {
 public:
  Poster poster() {
    return [this](std::function<void()> task) {
      std::lock_guard lock(m_mutex);
      m_tasks.push_back(std::move(task));
    };
  }

  // Runs what is queued now and what those tasks post; returns how many ran.
  int Pump() {
    int ran = 0;
    for (;;) {
      std::function<void()> task;
      {
        std::lock_guard lock(m_mutex);
        if (m_tasks.empty()) return ran;
        task = std::move(m_tasks.front());
        m_tasks.pop_front();
      }
      task();
      ++ran;
    }
  }

  // Pumps until `done` holds or `timeout` passes; returns `done()`.
  template <class Pred>
  bool PumpUntil(Pred done, std::chrono::milliseconds timeout = std::chrono::milliseconds(3000)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done() && std::chrono::steady_clock::now() < end) {
      Pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  }

  // Pumps until `value()` has stood still for `quiet` (a device callback
  // already under way has finished), at most `timeout`; returns its last value.
  template <class Get>
  auto PumpUntilSteady(Get value, std::chrono::milliseconds quiet = std::chrono::milliseconds(60),
                       std::chrono::milliseconds timeout = std::chrono::milliseconds(3000)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    auto last = value();
    auto since = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < end && std::chrono::steady_clock::now() - since < quiet) {
      Pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (const auto now = value(); now != last) {
        last = now;
        since = std::chrono::steady_clock::now();
      }
    }
    return last;
  }

  // Pumps for a while, as a UI thread would while time passes.
  void PumpFor(std::chrono::milliseconds duration) {
    PumpUntil([] { return false; }, duration);
  }

 private:
  std::mutex m_mutex;
  std::deque<std::function<void()>> m_tasks;
};

// 16-bit PCM where frame i holds i + 1 in every channel (never silence), so
// a capture can be mapped back to stream positions.
inline std::int16_t FrameValue(std::int64_t index) { return static_cast<std::int16_t>(index % 30000 + 1); }

class CountingSource final : public SoundSource {
 public:
  CountingSource(WaveFormat format, std::int64_t length) : m_format(std::move(format)), m_length(length) {}

  WaveFormat Format() const override { return m_format; }
  std::int64_t Start() const override { return 0; }
  std::int64_t Length() const override { return m_length; }

  std::int32_t Read(std::int64_t position, std::int32_t maxSamples, void* buffer, std::int32_t bufferBytes) override {
    if (position < 0 || position >= m_length) return 0;
    const auto count = static_cast<std::int32_t>(
        std::min<std::int64_t>({maxSamples, bufferBytes / m_format.blockAlign, m_length - position}));
    auto* out = static_cast<std::uint8_t*>(buffer);
    for (std::int32_t i = 0; i < count; ++i)
      for (int c = 0; c < m_format.channels; ++c) {
        const auto v = static_cast<std::uint16_t>(FrameValue(position + i));
        *out++ = static_cast<std::uint8_t>(v & 0xFF);
        *out++ = static_cast<std::uint8_t>(v >> 8);
      }
    return count;
  }

  std::int64_t TimeToSample(std::int64_t ms) const override { return ms * m_format.samplesPerSec / 1000; }

 private:
  WaveFormat m_format;
  std::int64_t m_length;
};

}  // namespace vq::testing
