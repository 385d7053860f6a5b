// The movie reading path as the players use it, for every container we open:
// open, stream descriptions, a frame decoder fetching the first, a middle,
// the last and a past-the-end frame, then a walk of seeks and runs of
// consecutive frames (the decoder reading ahead on its own thread) and sound
// reads at the positions the walk picks.
//
// The walk is driven by the input's last bytes: they stay part of the file
// (the containers ignore trailing bytes or read them as damage), so a seed
// movie is a valid input as it is and the fuzzer varies the walk and the
// file at once.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_file.h"
#include "media/movie/movie_file.h"

// FFmpeg's own complaints about damaged input are expected by the thousand.
extern "C" void av_log_set_level(int level);
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  av_log_set_level(-8);  // AV_LOG_QUIET
  return 0;
}

namespace {

constexpr std::size_t kWalkBytes = 12;

// A frame or sound position from one walk byte: a run onward from the last
// position (decoded ahead), a step back, or a jump to a fraction of the length.
std::int32_t NextPosition(std::uint8_t step, std::int32_t last, std::int32_t length) {
  const std::int32_t span = std::max(length, 1);
  switch (step >> 6) {
    case 0: return last + 1 + (step & 3);                  // onward: read ahead serves it
    case 1: return last - 1 - (step & 7);                  // back: a seek to a key frame before
    case 2: return static_cast<std::int32_t>(std::int64_t{span} * (step & 63) / 63);  // anywhere
    default: return (step & 1) ? length + (step & 15) : -1 - (step & 15);             // outside
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = vq::fuzz::AsFile(data, size);
  const std::size_t walkBytes = std::min(size, kWalkBytes);
  const std::vector<std::uint8_t> walk(data + size - walkBytes, data + size);
  std::string why;
  auto file = vq::avi::AviFile::Open(path, &why);
  if (!file) {
    if (why.empty()) std::abort();  // a refused movie always says why
    return 0;
  }
  (void)file->Description();
  if (vq::avi::AviStream* video = file->GetStream(vq::avi::kStreamTypeVideo, 0)) {
    const std::int32_t frames = video->Length();
    // A frame count the file cannot hold would send a converter on for days.
    if (frames < 0 || static_cast<std::size_t>(frames) > size) std::abort();
    std::int32_t formatSize = 0;
    (void)video->ReadFormat(0, nullptr, &formatSize);
    const auto& info = video->Info();
    const vq::avi::BitmapInfoHeader wanted =
        vq::avi::Bgrx32Header(info.frame.right - info.frame.left, info.frame.bottom - info.frame.top);
    if (auto fetch = video->OpenFrameFetch(&wanted, &why)) {
      for (const std::int32_t n : {0, frames / 2, frames - 1, frames, 0}) (void)fetch->GetFrame(n);
      std::int32_t at = 0;
      for (const std::uint8_t step : walk) {
        at = NextPosition(step, at, frames);
        const vq::avi::BitmapInfoHeader* got = fetch->GetFrame(at);
        // Outside the stream there is no frame; inside, the buffer stays put.
        if ((at < 0 || at >= frames) && got) std::abort();
        if (got && got != fetch->Buffer()) std::abort();
      }
    }
  }
  if (vq::avi::AviStream* sound = file->GetStream(vq::avi::kStreamTypeAudio, 0)) {
    std::vector<std::uint8_t> buffer(1 << 14);
    std::int32_t bytes = 0, samples = 0;
    const std::int32_t length = sound->Length();
    for (const std::int32_t at : {0, length - 100, length})
      (void)sound->Read(at, 1000, buffer.data(), static_cast<std::int32_t>(buffer.size()), &bytes, &samples);
    std::int32_t at = 0;
    for (const std::uint8_t step : walk) {
      at = NextPosition(step, at / 1000, std::max(length / 1000, 1)) * 1000;
      if (sound->Read(at, 1000, buffer.data(), static_cast<std::int32_t>(buffer.size()), &bytes, &samples) &&
          (bytes < 0 || bytes > static_cast<std::int32_t>(buffer.size()) || samples < 0 || samples > 1000))
        std::abort();
    }
  }
  return 0;
}
