// The AVI reading path as the players use it: open, stream descriptions, a
// frame decoder fetching the first, a middle, the last and a past-the-end
// frame, and the sound read at its start and its end.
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

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = vq::fuzz::AsFile(data, size);
  std::string why;
  auto file = vq::avi::AviFile::Open(path, &why);
  if (!file) return 0;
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
    }
  }
  if (vq::avi::AviStream* sound = file->GetStream(vq::avi::kStreamTypeAudio, 0)) {
    std::vector<std::uint8_t> buffer(1 << 14);
    std::int32_t bytes = 0, samples = 0;
    for (const std::int32_t at : {0, sound->Length() - 100, sound->Length()})
      (void)sound->Read(at, 1000, buffer.data(), static_cast<std::int32_t>(buffer.size()), &bytes, &samples);
  }
  return 0;
}
