#pragma once
// Movies with counting sound (frames of sound_test_support.h), written with
// the AVI layer for the suites that play a movie's sound.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "media/movie/movie_file.h"
#include "sound_test_support.h"

namespace vq::testing {

// A movie file of this process, removed when done.
struct TempMovie {
  explicit TempMovie(const std::string& name)
      : path(std::filesystem::temp_directory_path() /
             ("vq_sound_" + name + "_" + std::to_string(getpid()) + ".avi")) {}
  ~TempMovie() { std::filesystem::remove(path); }
  std::filesystem::path path;
};

// `frames` uncompressed 16 x 8 pictures at 25 per second and as long a
// 16-bit sound of `channels` at `rate` whose frame i holds FrameValue(i).
// Returns an empty string or the failure.
inline std::string WriteCountingMovie(const std::filesystem::path& path, int frames, int channels, int rate) {
  std::string why;
  auto writer = avi::AviWriter::Create(path, &why);
  if (!writer) return why;
  avi::StreamInfo videoHeader;
  videoHeader.type = avi::kStreamTypeVideo;
  videoHeader.rate = 25;
  avi::AviWriteStream* video = writer->CreateStream(videoHeader, &why);
  avi::StreamInfo soundHeader;
  soundHeader.type = avi::kStreamTypeAudio;
  avi::AviWriteStream* sound = writer->CreateStream(soundHeader, &why);
  if (!video || !sound) return why;

  const WaveFormat pcm = MakePcmFormat(static_cast<std::uint16_t>(channels), static_cast<std::uint32_t>(rate), 16);
  const std::vector<std::uint8_t> header = SerializeWaveFormat(pcm);
  if (!sound->SetFormat(0, header.data(), static_cast<std::int32_t>(header.size()), &why)) return why;
  const int samples = rate * frames / 25;
  CountingSource counting(pcm, samples);
  std::vector<std::uint8_t> data(static_cast<std::size_t>(samples) * pcm.blockAlign);
  counting.Read(0, samples, data.data(), static_cast<std::int32_t>(data.size()));
  if (!sound->Write(0, samples, data.data(), static_cast<std::int32_t>(data.size()), avi::kKeyFrame, &why)) return why;

  // Uncompressed pictures: the sound is what matters here.
  const avi::BitmapInfoHeader bih = avi::Bgrx32Header(16, 8);
  if (!video->SetFormat(0, &bih, sizeof bih, &why)) return why;
  const std::vector<std::uint32_t> picture(16 * 8, 0x00406080u);
  for (int i = 0; i < frames; ++i)
    if (!video->Write(i, 1, picture.data(), static_cast<std::int32_t>(picture.size() * 4), avi::kKeyFrame, &why))
      return why;
  return writer->Close(&why) ? std::string() : why;
}

}  // namespace vq::testing
