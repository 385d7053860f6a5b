#pragma once
// SDL's disk driver for the capture suites: what is played is written to a
// file of this process, at about eight times real time, and read back as the
// stream positions it came from (frames of sound_test_support.h).
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace vq::testing {

inline const std::string kCaptureFile =
    (std::filesystem::temp_directory_path() / ("vq_sound_capture_" + std::to_string(getpid()) + ".raw")).string();

// Before SDL starts its audio.
inline const bool kDiskDriver = [] {
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", kCaptureFile.c_str(), 1);
  setenv("SDL_DISKAUDIODELAY", "4", 1);
  return true;
}();

struct Span {
  std::int64_t first;
  std::int64_t length;
  bool operator==(const Span&) const = default;
};

// Maps each non-silent 16-bit frame of the capture (first channel) back to
// its stream position and groups consecutive positions into spans.
inline std::vector<Span> CapturedSpans(int channels) {
  std::ifstream in(kCaptureFile, std::ios::binary);
  std::vector<Span> spans;
  std::vector<std::uint8_t> frame(static_cast<std::size_t>(2 * channels));
  while (in.read(reinterpret_cast<char*>(frame.data()), static_cast<std::streamsize>(frame.size()))) {
    const auto v = static_cast<std::int16_t>(frame[0] | (frame[1] << 8));
    if (v == 0) continue;
    const std::int64_t index = v - 1;
    if (!spans.empty() && spans.back().first + spans.back().length == index)
      ++spans.back().length;
    else
      spans.push_back({index, 1});
  }
  return spans;
}

}  // namespace vq::testing
