#include "media/sound/sound_player.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "media/sound/resource_sound.h"
#include "media/sound/sound_volume.h"

namespace vq {

SoundBufferSize SoundBufferSizeFor(const WaveFormat& f) {
  if (f.blockAlign == 0) return {};
  const std::int64_t product = std::int64_t{f.blockAlign} * f.samplesPerSec * f.channels;
  // The single-precision 0.1 as stored, times the product, exactly: 1102.5
  // and a little rounds up to 1103.
  auto bytes = static_cast<std::int64_t>(std::nearbyint(static_cast<double>(product) * static_cast<double>(0.1f)));
  bytes -= bytes % f.blockAlign;
  if (bytes <= 0 || bytes > INT32_MAX) return {};
  return {static_cast<std::int32_t>(bytes), static_cast<std::int32_t>(bytes / f.blockAlign)};
}

namespace {

// A set of buffer numbers that belongs to one device epoch: a reset makes it
// empty without anyone having to clear it. Packed as epoch << 32 | bits.
class EpochBits {
 public:
  // Adds `index` for `epoch` and returns the set for that epoch (0 when a
  // newer epoch has begun).
  std::uint32_t Add(int index, std::uint32_t epoch) {
    std::uint64_t cur = m_value.load(std::memory_order_acquire);
    for (;;) {
      const auto curEpoch = static_cast<std::uint32_t>(cur >> 32);
      if (curEpoch > epoch) return 0;
      const std::uint32_t bits = (curEpoch == epoch ? static_cast<std::uint32_t>(cur) : 0) | (1u << index);
      if (m_value.compare_exchange_weak(cur, (std::uint64_t{epoch} << 32) | bits, std::memory_order_acq_rel))
        return bits;
    }
  }

  // Empties the set and returns what it held for `epoch`.
  std::uint32_t Take(std::uint32_t epoch) {
    const std::uint64_t taken = m_value.exchange(std::uint64_t{epoch} << 32, std::memory_order_acq_rel);
    return (taken >> 32) == epoch ? static_cast<std::uint32_t>(taken) : 0;
  }

 private:
  std::atomic<std::uint64_t> m_value{0};
};

}  // namespace

// Shared with the tasks the player posts, so a task that runs after the
// player is gone finds nothing to do rather than freed memory.
struct SoundPlayer::Core : std::enable_shared_from_this<Core> {
  Poster poster;
  std::shared_ptr<SoundSource> source;
  WaveFormat format;
  SoundBufferSize size;
  std::int64_t streamStart = 0;
  std::int64_t streamEnd = 0;  // just after the last sample
  std::array<std::vector<std::uint8_t>, kBufferCount> buffers;
  std::array<WaveHeader, kBufferCount> headers;
  std::unique_ptr<AudioOut> device;

  std::atomic<std::int64_t> readPosition{0};
  std::atomic<bool> active{false};
  std::atomic<bool> closed{false};
  // Refills running now; Close waits for them, so once it returns the source
  // is not read again and its owner may let it go.
  std::atomic<int> refilling{0};
  std::atomic<bool> frozen{false};
  // Buffers that came back while frozen (refilled when the sound resumes),
  // and buffers that came back after the end of the stream.
  EpochBits parked;
  EpochBits ended;

  void PostRefills(std::uint32_t epoch) {
    for (int i = 0; i < kBufferCount; ++i)
      poster([weak = weak_from_this(), i, epoch] {
        if (auto core = weak.lock()) core->Refill(i, epoch);
      });
  }

  void OnBufferDone(const WaveDone& done) {
    // Buffers returned by a reset are refilled by whoever reset; a notice from
    // before the last reset is stale.
    if (!done.played || done.epoch != device->Epoch()) return;
    Refill(static_cast<int>(done.header->user), done.epoch);
  }

  void Unpark() {
    const std::uint32_t epoch = device->Epoch();
    const std::uint32_t taken = parked.Take(epoch);
    for (int i = 0; i < kBufferCount; ++i)
      if (taken & (1u << i)) Refill(i, epoch);
  }

  // UI thread. Fills buffer `index` from the read position and queues it.
  void Refill(int index, std::uint32_t epoch) {
    refilling.fetch_add(1);  // sequentially consistent with Close's store
    if (active.load()) RefillActive(index, epoch);
    refilling.fetch_sub(1);
  }

  void RefillActive(int index, std::uint32_t epoch) {
    if (epoch != device->Epoch()) return;
    if (frozen.load(std::memory_order_acquire)) {
      parked.Add(index, epoch);
      return;
    }
    const std::int64_t position = readPosition.load(std::memory_order_acquire);
    if (position > streamEnd) {
      // Past the end. Once the last buffers have played out too, the sound
      // and its clock start over, all five buffers from the start.
      if (ended.Add(index, epoch) != (1u << kBufferCount) - 1) return;
      readPosition.store(streamStart, std::memory_order_release);
      const std::uint32_t next = device->Reset();
      for (int i = 0; i < kBufferCount; ++i) RefillActive(i, next);
      return;
    }
    std::uint8_t* data = buffers[static_cast<std::size_t>(index)].data();
    const std::int32_t got =
        std::clamp(position < streamStart ? 0 : source->Read(position, size.samples, data, size.bytes), 0,
                   size.samples);
    // The rest of a last, short buffer is silence, not what it held before.
    const std::size_t filled = static_cast<std::size_t>(got) * format.blockAlign;
    std::memset(data + filled, format.bitsPerSample == 8 ? 0x80 : 0, static_cast<std::size_t>(size.bytes) - filled);
    device->Write(&headers[static_cast<std::size_t>(index)], epoch);
    // A restart on the movie thread may have moved the position meanwhile; it wins.
    std::int64_t expected = position;
    readPosition.compare_exchange_strong(expected, position + size.samples, std::memory_order_acq_rel);
  }
};

SoundPlayer::SoundPlayer(Poster poster, SoundVolume* volume, Timing timing)
    : m_poster(std::move(poster)), m_volume(volume), m_timing(timing) {}

SoundPlayer::~SoundPlayer() { Close(); }

SoundPlayer::Core* SoundPlayer::core() const { return m_core.load(std::memory_order_acquire); }

bool SoundPlayer::Prepare(std::shared_ptr<SoundSource> source, std::string* error) {
  if (core()) {
    if (error) *error = "the sound player was prepared already";
    return false;
  }
  if (!source) {
    if (error) *error = "the movie has no sound stream";
    return false;
  }
  if (!m_poster) {
    if (error) *error = "the sound player has no way to reach the UI thread";
    return false;
  }
  auto c = std::make_shared<Core>();
  c->poster = m_poster;
  c->format = source->Format();
  if (std::string why = UnplayableReason(c->format); !why.empty()) {
    if (error) *error = std::move(why);
    return false;
  }
  c->size = SoundBufferSizeFor(c->format);
  c->streamStart = source->Start();
  c->streamEnd = source->Start() + std::max<std::int64_t>(source->Length(), 0);
  c->readPosition = c->streamStart;
  for (int i = 0; i < kBufferCount; ++i) {
    auto& buffer = c->buffers[static_cast<std::size_t>(i)];
    buffer.assign(static_cast<std::size_t>(c->size.bytes), 0);
    c->headers[static_cast<std::size_t>(i)] = {buffer.data(), static_cast<std::uint32_t>(c->size.bytes),
                                                static_cast<std::uintptr_t>(i)};
  }
  c->source = std::move(source);
  std::weak_ptr<Core> weak = c;
  const auto open = [&] {
    return OpenAudioOut(
        c->format, m_poster,
        [weak](const WaveDone& done) {
          if (auto locked = weak.lock()) locked->OnBufferDone(done);
        },
        error);
  };
  c->device = open();
  // Some outputs take one stream at a time; the movie's sound goes before a
  // click sound that may still hold the output.
  if (!c->device && ResourceSoundOpen()) {
    StopResourceSound();
    c->device = open();
  }
  if (!c->device) return false;
  m_owner = std::move(c);
  m_core.store(m_owner.get(), std::memory_order_release);
  return true;
}

void SoundPlayer::Start() {
  Core* c = core();
  if (!c || c->closed.load(std::memory_order_acquire)) return;
  if (c->active.exchange(true)) return;  // the buffers already circulate
  if (m_volume) m_poster([volume = m_volume, word = OutputVolume()] { volume->TakeDeviceVolume(word); });
  c->PostRefills(c->device->Epoch());
}

void SoundPlayer::Freeze(bool on) {
  Core* c = core();
  if (!c) return;
  c->frozen.store(on, std::memory_order_release);
  if (!c->active.load(std::memory_order_acquire)) return;
  if (on) {
    c->device->Pause();
  } else {
    c->device->Restart();
    c->Unpark();
  }
}

void SoundPlayer::RestartFromBeginning() {
  Core* c = core();
  if (!c || !c->active.load(std::memory_order_acquire)) return;
  const std::uint32_t epoch = c->device->Reset();
  c->device->Pause();
  std::this_thread::sleep_for(m_timing.restartPause);
  c->readPosition.store(c->streamStart, std::memory_order_release);
  c->device->Restart();
  c->PostRefills(epoch);
}

void SoundPlayer::SeekTo(std::int64_t frameStartMs) {
  Core* c = core();
  if (!c || !c->active.load(std::memory_order_acquire)) return;
  const std::uint32_t epoch = c->device->Reset();
  StopResourceSound();
  std::this_thread::sleep_for(m_timing.seekPause);
  const std::int64_t target = c->source->TimeToSample(frameStartMs) - c->size.samples / 2;
  c->readPosition.store(std::max(target, c->streamStart), std::memory_order_release);
  c->PostRefills(epoch);
}

std::int64_t SoundPlayer::PositionMs() const {
  Core* c = core();
  if (!c) return 0;
  // 64-bit product, truncated quotient.
  return static_cast<std::int64_t>(c->device->Position() * 1000u / c->format.samplesPerSec);
}

void SoundPlayer::Close() {
  Core* c = core();
  if (!c || c->closed.exchange(true, std::memory_order_acq_rel)) return;
  c->active.store(false);
  while (c->refilling.load() != 0) std::this_thread::yield();
  c->device->Reset();
  c->device->Close();
}

bool SoundPlayer::prepared() const {
  Core* c = core();
  return c && !c->closed.load(std::memory_order_acquire);
}

bool SoundPlayer::active() const {
  Core* c = core();
  return c && c->active.load(std::memory_order_acquire);
}

const WaveFormat& SoundPlayer::format() const {
  static const WaveFormat kNone;
  Core* c = core();
  return c ? c->format : kNone;
}

SoundBufferSize SoundPlayer::bufferSize() const {
  Core* c = core();
  return c ? c->size : SoundBufferSize{};
}

std::int64_t SoundPlayer::readPosition() const {
  Core* c = core();
  return c ? c->readPosition.load(std::memory_order_acquire) : 0;
}

}  // namespace vq
