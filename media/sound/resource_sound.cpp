#include "media/sound/resource_sound.h"

#include <atomic>
#include <memory>
#include <string>

#include "media/sound/audio_out.h"
#include "media/resources.h"
#include "media/sound/sound_wav.h"

namespace vq {
namespace {

// One stored sound on its own output; the wave data stays in the program's
// resource bytes, which live as long as the program.
struct Playing {
  WaveHeader header;
  std::unique_ptr<AudioOut> out;
};

// Numbers of the sound now playing and of the last one that played out, so
// that asking needs no access to a sound another thread may be ending.
std::atomic<std::uint64_t> g_lastNumber{0};
std::atomic<std::uint64_t> g_currentNumber{0};
std::atomic<std::uint64_t> g_finishedNumber{0};

// The sound now playing. Swapped whole, so a new sound and a stop from two
// threads each close exactly the one they replaced. Never destroyed: an
// output still open at exit ends with the process.
std::atomic<Playing*>& Current() {
  static std::atomic<Playing*> current{nullptr};
  return current;
}

void Replace(Playing* next) {
  if (Playing* old = Current().exchange(next, std::memory_order_acq_rel)) {
    old->out->Close();
    delete old;
  }
}

}  // namespace

bool PlayResourceSound(std::string_view name) {
  const auto bytes = FindResource(name, "s" + std::string(name));
  const std::optional<WaveFile> wave = ParseWaveFile(bytes);
  if (!wave || wave->samples.empty()) return false;
  // Some outputs take one stream at a time: the old sound goes first.
  StopResourceSound();
  auto next = std::make_unique<Playing>();
  next->header = {wave->samples.data(), static_cast<std::uint32_t>(wave->samples.size()), 0};
  const std::uint64_t number = g_lastNumber.fetch_add(1, std::memory_order_relaxed) + 1;
  // The only notice is the end of the sound, noted on the audio thread.
  next->out = OpenAudioOut(
      wave->format, [](std::function<void()> task) { task(); },
      [number](const WaveDone&) { g_finishedNumber.store(number, std::memory_order_release); }, nullptr);
  if (!next->out) return false;
  g_currentNumber.store(number, std::memory_order_release);
  Playing* raw = next.release();
  raw->out->Write(&raw->header, raw->out->Epoch());
  Replace(raw);
  return true;
}

void StopResourceSound() {
  g_currentNumber.store(0, std::memory_order_release);
  Replace(nullptr);
}

bool ResourceSoundPlaying() {
  const std::uint64_t current = g_currentNumber.load(std::memory_order_acquire);
  return current != 0 && g_finishedNumber.load(std::memory_order_acquire) != current;
}

bool ResourceSoundOpen() { return Current().load(std::memory_order_acquire) != nullptr; }

}  // namespace vq
