#pragma once
// Small movies the AVI tests write for themselves, with our own writer.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "media/movie/movie_file.h"

namespace vq::avi::testing {

// A file name under the temporary folder that no other test process uses.
inline std::filesystem::path TempMovie(const std::string& name) {
  return std::filesystem::temp_directory_path() /
         ("vq_avi_" + std::to_string(::getpid()) + "_" + name + ".avi");
}

// Removes the file when it goes out of scope.
struct Removed {
  std::filesystem::path path;
  ~Removed() { std::filesystem::remove(path); }
};

inline bool HasEncoder(const std::string& name) { return FindCompressor(name) != nullptr; }

// Frame `n` of a w × h test picture, bottom-up BGRX: a gradient that differs
// from row to row and from frame to frame, with a bright bottom row so that a
// flipped picture shows.
inline std::vector<std::uint32_t> TestFrame(int w, int h, int n) {
  std::vector<std::uint32_t> px(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::uint32_t b = static_cast<std::uint32_t>(x * 255 / (w > 1 ? w - 1 : 1));
      const std::uint32_t g = y == 0 ? 255u : static_cast<std::uint32_t>(y * 120 / h);
      const std::uint32_t r = static_cast<std::uint32_t>((n * 37) & 0xFF);
      px[static_cast<std::size_t>(y) * w + x] = b | g << 8 | r << 16;
    }
  return px;
}

struct SoundSpec {
  WaveFormat format;
  std::vector<std::uint8_t> data;  // whole sample frames
};

inline SoundSpec PcmSound(int channels, int bits, int rate, int samples) {
  SoundSpec s;
  s.format.channels = static_cast<std::uint16_t>(channels);
  s.format.samplesPerSec = static_cast<std::uint32_t>(rate);
  s.format.bitsPerSample = static_cast<std::uint16_t>(bits);
  s.format.blockAlign = static_cast<std::uint16_t>(channels * bits / 8);
  s.format.avgBytesPerSec = s.format.samplesPerSec * s.format.blockAlign;
  s.data.resize(static_cast<std::size_t>(samples) * s.format.blockAlign);
  for (std::size_t i = 0; i < s.data.size(); ++i) s.data[i] = static_cast<std::uint8_t>((i * 7 + i / 3) & 0xFF);
  return s;
}

struct MovieSpec {
  std::string encoder = "rawvideo";
  int width = 64, height = 32;
  std::uint32_t scale = 1, rate = 25;
  int frames = 5;
  int keyFrameEvery = 0;
  std::optional<SoundSpec> sound;
};

// Writes the movie in the order the recorder does (sound first, then the
// compressed video). Returns an empty string or the failure.
inline std::string WriteMovie(const std::filesystem::path& path, const MovieSpec& m) {
  std::string why;
  auto w = AviWriter::Create(path, &why);
  if (!w) return "create: " + why;
  StreamInfo vh;
  vh.type = kStreamTypeVideo;
  vh.scale = m.scale;
  vh.rate = m.rate;
  vh.suggestedBufferSize = static_cast<std::uint32_t>(m.width * m.height * 4);
  AviWriteStream* video = m.frames >= 0 ? w->CreateStream(vh, &why) : nullptr;
  if (m.frames >= 0 && !video) return "video stream: " + why;
  if (m.sound) {
    StreamInfo sh;
    sh.type = kStreamTypeAudio;
    AviWriteStream* s = w->CreateStream(sh, &why);
    if (!s || !s->SetFormat(0, &m.sound->format, sizeof(WaveFormat), &why)) return "sound: " + why;
    const int ba = m.sound->format.blockAlign;
    const int total = static_cast<int>(m.sound->data.size()) / ba;
    for (int p = 0; p < total; p += 100) {
      const int n = std::min(100, total - p);
      if (!s->Write(p, n, m.sound->data.data() + static_cast<std::size_t>(p) * ba, n * ba, kKeyFrame, &why))
        return "sound write: " + why;
    }
  }
  if (video) {
    CompressOptions o;
    o.encoder = m.encoder;
    o.keyFrameEvery = m.keyFrameEvery;
    AviWriteStream* c = w->MakeCompressedStream(video, o, &why);
    if (!c) return "compressed stream: " + why;
    const BitmapInfoHeader bih = Bgrx32Header(m.width, m.height);
    if (!c->SetFormat(0, &bih, sizeof bih, &why)) return "format: " + why;
    for (int i = 0; i < m.frames; ++i) {
      const auto px = TestFrame(m.width, m.height, i);
      if (!c->Write(i, 1, px.data(), static_cast<std::int32_t>(px.size() * 4), kKeyFrame, &why))
        return "frame: " + why;
    }
  }
  return w->Close(&why) ? std::string() : "close: " + why;
}

// Replaces every `from` in the file by `to` (same length): a codec's code, for
// one FFmpeg does not know.
inline void ReplaceInFile(const std::filesystem::path& path, const std::string& from, const std::string& to) {
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  for (auto at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at)) bytes.replace(at, from.size(), to);
  std::ofstream(path, std::ios::binary) << bytes;
}

// Writes two MJPEG pictures of w × h, `paint`ed (x, y from the top), through
// our writer with the spherical metadata of `layout`; the problem, or "".
template <typename Paint>
std::string WriteSpherical(const std::filesystem::path& path, int w, int h, const SphericalLayout& layout,
                           Paint paint) {
  std::string why;
  auto writer = AviWriter::Create(path, &why);
  if (!writer) return why;
  writer->SetSpherical(layout);
  StreamInfo vh;
  vh.type = kStreamTypeVideo;
  vh.rate = 25;
  CompressOptions o;
  o.encoder = "mjpeg";
  AviWriteStream* s = writer->MakeCompressedStream(writer->CreateStream(vh), o, &why);
  const BitmapInfoHeader h40 = Bgrx32Header(w, h);
  if (!s || !s->SetFormat(0, &h40, 40, &why)) return why;
  std::vector<std::uint32_t> px(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) px[static_cast<std::size_t>(y) * w + x] = paint(x, h - 1 - y);  // top-down
  for (int i = 0; i < 2; ++i)
    if (!s->Write(i, 1, px.data(), static_cast<std::int32_t>(px.size() * 4), kKeyFrame, &why)) return why;
  return writer->Close(&why) ? "" : why;
}

}  // namespace vq::avi::testing
