// The wave-out device on SDL2 audio. SDL pulls sound from our callback on its
// own thread; the callback takes bytes from a small single-producer ring of
// queued buffers, applies the volume and posts a done notice for each buffer
// it finishes. Pause is ours, not SDL's: a paused device keeps its callback
// running and plays silence, so a Reset can return buffers even while paused.
// SDL hands over sound a callback's worth (about 20 ms) at a time; the
// position in between moves on with the clock, as a sound card's own counter
// does, so that a 30 fps picture timed by it never skips a frame.
#include <SDL.h>
#include <dlfcn.h>
#include <errno.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

#include "media/sound/audio_out.h"

namespace vq {
namespace {

std::atomic<std::uint32_t> g_volume{0xFFFFFFFFu};

// SDL's audio init and device open/close are not meant to run on two threads
// at once; the movie's player and the click sounds open from different ones.
std::mutex& SdlAudioMutex() {
  static std::mutex m;
  return m;
}

// ALSA writes every step of a failed device search to stderr, a screenful on
// a machine without a sound card. Its messages go nowhere; what failed is
// said once, in one line (SayNoSound). The library is the one SDL loads.
void IgnoreAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

void SilenceAlsa() {
  using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
  void* alsa = dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL);
  if (alsa == nullptr) return;
  if (const auto set = reinterpret_cast<int (*)(Handler)>(dlsym(alsa, "snd_lib_error_set_handler")))
    set(&IgnoreAlsaMessage);
  // Kept loaded, with the silent handler, for SDL to find.
}

// Outputs open now: a failure while another is open is the device being
// busy (some drivers take one stream at a time), not a missing sound card.
std::atomic<int> g_openOutputs{0};

void SayNoSound(const std::string& why) {
  static std::atomic<bool> said{false};
  if (!said.exchange(true))
    std::fprintf(stderr, "%s: no sound output, playing silently: %s\n", program_invocation_short_name, why.c_str());
}

// Call with SdlAudioMutex held. The subsystem stays up once started.
bool EnsureSdlAudio(std::string* error) {
  static bool started = false;
  if (started) return true;
  SilenceAlsa();
  // SDL would otherwise turn SIGINT and SIGTERM into quit events nobody
  // reads, and a viewer could no longer be ended from a terminal.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    if (error) *error = std::string("no audio output is available (") + SDL_GetError() + ")";
    return false;
  }
  started = true;
  return true;
}

// About 20 ms per callback keeps the position fine-grained without waking
// the audio thread too often.
Uint16 CallbackFrames(std::uint32_t rate) {
  Uint16 frames = 64;
  while (frames < 8192 && frames < rate / 50) frames = static_cast<Uint16>(frames * 2);
  return frames;
}

class SdlAudioOut final : public AudioOut {
 public:
  SdlAudioOut(const WaveFormat& format, Poster poster, DoneHandler onDone)
      : m_frameBytes(format.blockAlign),
        m_eightBit(format.bitsPerSample == 8),
        m_stereo(format.channels == 2),
        m_rate(format.samplesPerSec),
        m_poster(std::move(poster)),
        m_onDone(std::move(onDone)) {}

  ~SdlAudioOut() override { Close(); }

  bool Open(const WaveFormat& format, std::string* error) {
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(format.samplesPerSec);
    want.format = m_eightBit ? AUDIO_U8 : AUDIO_S16LSB;
    want.channels = static_cast<Uint8>(format.channels);
    want.samples = CallbackFrames(format.samplesPerSec);
    want.callback = &SdlAudioOut::Callback;
    want.userdata = this;
    std::lock_guard lock(SdlAudioMutex());
    if (!EnsureSdlAudio(error)) return false;
    SDL_AudioSpec have{};
    // No allowed changes: SDL converts to whatever the hardware takes, so the
    // callback always works in the stream's own format.
    m_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (m_device == 0) {
      if (error) *error = std::string("the audio output cannot be opened (") + SDL_GetError() + ")";
      return false;
    }
    SDL_PauseAudioDevice(m_device, 0);
    g_openOutputs.fetch_add(1);
    return true;
  }

  bool Write(WaveHeader* header, std::uint32_t epoch) override {
    if (m_closed.load(std::memory_order_acquire)) return false;
    const std::uint32_t tail = m_tail.load(std::memory_order_relaxed);
    if (tail - m_head.load(std::memory_order_acquire) == kRingSize) return false;
    m_ring[tail % kRingSize] = {header, epoch};
    m_tail.store(tail + 1, std::memory_order_release);
    return true;
  }

  void Pause() override { m_paused.store(true, std::memory_order_release); }
  void Restart() override { m_paused.store(false, std::memory_order_release); }

  std::uint32_t Reset() override {
    const std::uint32_t epoch = m_epoch.fetch_add(1, std::memory_order_acq_rel) + 1;
    // Two resets may race; the position follows the newer epoch.
    std::uint64_t cur = m_position.load(std::memory_order_acquire);
    while ((cur >> 32) < epoch &&
           !m_position.compare_exchange_weak(cur, std::uint64_t{epoch} << 32, std::memory_order_acq_rel)) {
    }
    // Once a callback has begun in the new epoch, none is still copying from a
    // returned buffer, so its owner may refill it at once. The wait is bounded
    // in case the audio thread has stalled.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (m_seenEpoch.load(std::memory_order_acquire) < epoch && !m_closed.load(std::memory_order_acquire) &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return epoch;
  }

  std::uint32_t Epoch() const override { return m_epoch.load(std::memory_order_acquire); }

  // The frames counted before the last callback, plus as many of the ones it
  // took as the time since then has played: never ahead of the count, never
  // back, still while nothing is taken (paused or starved).
  std::uint64_t Position() const override {
    const std::uint64_t packed = m_position.load(std::memory_order_acquire);
    if ((packed >> 32) != Epoch()) return 0;
    const Clock clock = ReadClock();
    if ((clock.position >> 32) != (packed >> 32)) return 0;  // no callback yet since the reset
    const std::uint64_t counted = clock.position & 0xFFFFFFFFu;
    // A callback between counting and telling when: what was told stands.
    if (counted != (packed & 0xFFFFFFFFu)) return counted;
    // A reset during that callback leaves it fewer frames than it took.
    const std::uint64_t taken = std::min(clock.taken, counted);
    const std::int64_t ns = std::clamp<std::int64_t>(NowNs() - clock.stampNs, 0, 10'000'000'000);
    const auto played = static_cast<std::uint64_t>(ns) * m_rate / 1'000'000'000;
    return counted - taken + std::min(taken, played);
  }

  void Close() override {
    if (m_closed.exchange(true, std::memory_order_acq_rel)) return;
    if (m_device != 0) {
      std::lock_guard lock(SdlAudioMutex());
      SDL_CloseAudioDevice(m_device);  // joins the audio thread
      g_openOutputs.fetch_sub(1);
    }
    // The callback no longer runs: this thread is now the ring's only reader.
    for (std::uint32_t head = m_head.load(std::memory_order_relaxed);
         head != m_tail.load(std::memory_order_acquire); ++head) {
      Notify(m_ring[head % kRingSize], false);
      m_head.store(head + 1, std::memory_order_release);
    }
  }

 private:
  struct Entry {
    WaveHeader* header = nullptr;
    std::uint32_t epoch = 0;
  };
  static constexpr std::uint32_t kRingSize = 32;

  static void SDLCALL Callback(void* self, Uint8* stream, int len) {
    static_cast<SdlAudioOut*>(self)->Fill(stream, static_cast<std::size_t>(len));
  }

  void Notify(const Entry& e, bool played) {
    m_poster([onDone = m_onDone, done = WaveDone{e.header, e.epoch, played}] { onDone(done); });
  }

  void Pop(bool played) {
    const std::uint32_t head = m_head.load(std::memory_order_relaxed);
    Notify(m_ring[head % kRingSize], played);
    m_offset = 0;
    m_head.store(head + 1, std::memory_order_release);
  }

  struct Clock {
    std::uint64_t position = 0;  // m_position after the callback
    std::uint64_t taken = 0;     // frames that callback took
    std::int64_t stampNs = 0;    // when
  };

  static std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

  // Audio thread only: the clock after each callback, behind a sequence count
  // (odd while it is being written) so that readers never mix two callbacks.
  void PublishClock(std::uint64_t taken) {
    // Release stores and acquire loads (no fences, which the thread
    // sanitizer cannot follow): a reader that sees any new field also sees
    // the odd count before it, and tries again.
    m_clockSeq.fetch_add(1, std::memory_order_acq_rel);
    m_clockPosition.store(m_position.load(std::memory_order_acquire), std::memory_order_release);
    m_clockTaken.store(taken, std::memory_order_release);
    m_clockStampNs.store(NowNs(), std::memory_order_release);
    m_clockSeq.fetch_add(1, std::memory_order_release);
  }

  Clock ReadClock() const {
    for (;;) {
      const std::uint32_t before = m_clockSeq.load(std::memory_order_acquire);
      if (before % 2 != 0) {
        std::this_thread::yield();
        continue;
      }
      Clock c{m_clockPosition.load(std::memory_order_acquire), m_clockTaken.load(std::memory_order_acquire),
              m_clockStampNs.load(std::memory_order_acquire)};
      if (m_clockSeq.load(std::memory_order_relaxed) == before) return c;
    }
  }

  void AddPosition(std::uint32_t epoch, std::uint64_t frames) {
    std::uint64_t cur = m_position.load(std::memory_order_acquire);
    while ((cur >> 32) == epoch &&
           !m_position.compare_exchange_weak(cur, cur + frames, std::memory_order_acq_rel)) {
    }
  }

  // Audio thread only.
  void Fill(Uint8* out, std::size_t len) {
    std::size_t done = 0;
    const std::uint32_t epoch = m_epoch.load(std::memory_order_acquire);
    m_seenEpoch.store(epoch, std::memory_order_release);
    const bool paused = m_paused.load(std::memory_order_acquire);
    std::uint64_t taken = 0;
    while (m_head.load(std::memory_order_relaxed) != m_tail.load(std::memory_order_acquire)) {
      const Entry& e = m_ring[m_head.load(std::memory_order_relaxed) % kRingSize];
      if (e.epoch < epoch) {
        Pop(false);  // written before a reset
        continue;
      }
      // A buffer of a newer epoch waits for the next callback, which will
      // have acknowledged that reset.
      if (e.epoch > epoch || paused || done == len) break;
      const std::size_t length = e.header->length / m_frameBytes * m_frameBytes;
      const std::size_t n = std::min(len - done, length - m_offset);
      CopyWithVolume(out + done, e.header->data + m_offset, n);
      m_offset += n;
      done += n;
      AddPosition(e.epoch, n / m_frameBytes);
      taken += n / m_frameBytes;
      if (m_offset == length) Pop(true);
    }
    std::memset(out + done, m_eightBit ? 0x80 : 0, len - done);
    PublishClock(taken);
  }

  void CopyWithVolume(Uint8* out, const std::uint8_t* in, std::size_t n) const {
    const std::uint32_t word = g_volume.load(std::memory_order_relaxed);
    if (word == 0xFFFFFFFFu) {
      std::memcpy(out, in, n);
      return;
    }
    const std::int64_t levels[2] = {word & 0xFFFF, m_stereo ? (word >> 16) : (word & 0xFFFF)};
    if (m_eightBit) {
      for (std::size_t i = 0; i < n; ++i) {
        const std::int64_t s = static_cast<std::int64_t>(in[i]) - 128;
        out[i] = static_cast<Uint8>(s * levels[m_stereo ? i % 2 : 0] / 0xFFFF + 128);
      }
      return;
    }
    for (std::size_t i = 0; i + 1 < n; i += 2) {
      const auto s = static_cast<std::int16_t>(in[i] | (in[i + 1] << 8));
      const auto v = static_cast<std::int16_t>(s * levels[m_stereo ? (i / 2) % 2 : 0] / 0xFFFF);
      out[i] = static_cast<Uint8>(v & 0xFF);
      out[i + 1] = static_cast<Uint8>((v >> 8) & 0xFF);
    }
  }

  const std::size_t m_frameBytes;
  const bool m_eightBit;
  const bool m_stereo;
  const std::uint32_t m_rate;  // frames per second
  const Poster m_poster;
  const DoneHandler m_onDone;
  SDL_AudioDeviceID m_device = 0;

  // Shared with the audio thread.
  std::array<Entry, kRingSize> m_ring{};
  std::atomic<std::uint32_t> m_head{0};  // advanced by the reader
  std::atomic<std::uint32_t> m_tail{0};  // advanced by the writer
  std::atomic<std::uint32_t> m_epoch{0};
  std::atomic<std::uint32_t> m_seenEpoch{0};  // epoch at the start of the last callback
  std::atomic<std::uint64_t> m_position{0};  // epoch << 32 | frames played
  std::atomic<std::uint32_t> m_clockSeq{0};  // the Clock, written by the audio thread
  std::atomic<std::uint64_t> m_clockPosition{0};
  std::atomic<std::uint64_t> m_clockTaken{0};
  std::atomic<std::int64_t> m_clockStampNs{0};
  std::atomic<bool> m_paused{false};
  std::atomic<bool> m_closed{false};

  std::size_t m_offset = 0;  // reader only: bytes of the head buffer played
};

}  // namespace

std::uint32_t OutputVolume() { return g_volume.load(std::memory_order_relaxed); }
void SetOutputVolume(std::uint32_t word) { g_volume.store(word, std::memory_order_relaxed); }

std::unique_ptr<AudioOut> OpenAudioOut(const WaveFormat& format, Poster poster, DoneHandler onDone,
                                       std::string* error) {
  if (const std::string why = UnplayableReason(format); !why.empty()) {
    if (error) *error = why;
    return nullptr;
  }
  auto out = std::make_unique<SdlAudioOut>(format, std::move(poster), std::move(onDone));
  std::string why;
  if (!out->Open(format, &why)) {
    if (g_openOutputs.load() == 0) SayNoSound(why);
    if (error) *error = why;
    return nullptr;
  }
  return out;
}

}  // namespace vq
