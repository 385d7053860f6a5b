#pragma once
// What a movie that a stopped or failed job kept holds: the frames FFmpeg
// decodes from it (so it plays), and the length of its pictures and of its
// sound as our reader sees them.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "media/movie/movie_file.h"
#include "tests/support/command_output.h"

namespace vq::test_support {

struct KeptMovie {
  int decoded = -1;  // frames ffmpeg decoded; -1 when it cannot read the file
  std::int32_t frames = 0;
  double pictureSeconds = 0.0;
  double soundSeconds = 0.0;
};

inline KeptMovie ReadKeptMovie(const std::filesystem::path& movie) {
  KeptMovie kept;
  const std::string count = CommandOutput("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                          "stream=nb_read_frames -of csv=p=0 '" + movie.string() + "' 2>/dev/null");
  if (!count.empty() && count[0] >= '0' && count[0] <= '9') kept.decoded = std::atoi(count.c_str());
  auto file = avi::AviFile::Open(movie);
  if (!file) return kept;
  if (avi::AviStream* video = file->GetStream(avi::kStreamTypeVideo, 0)) {
    kept.frames = video->Length();
    const avi::StreamInfo& info = video->Info();
    if (info.rate > 0) kept.pictureSeconds = static_cast<double>(kept.frames) * info.scale / info.rate;
  }
  if (avi::AviStream* sound = file->GetStream(avi::kStreamTypeAudio, 0)) {
    avi::WaveFormat format{};
    std::int32_t size = sizeof format;
    if (sound->ReadFormat(0, &format, &size) && format.samplesPerSec > 0)
      kept.soundSeconds = static_cast<double>(sound->Length()) / format.samplesPerSec;
  }
  return kept;
}

// What every kept movie must be: FFmpeg decodes each of its frames, and it has
// sound, no longer than its pictures.
inline void ExpectPlaysWithSoundWithinPictures(const KeptMovie& kept) {
  EXPECT_EQ(kept.decoded, kept.frames);
  EXPECT_GT(kept.soundSeconds, 0.0);
  EXPECT_LE(kept.soundSeconds, kept.pictureSeconds);
}

}  // namespace vq::test_support
