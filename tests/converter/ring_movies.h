/*
 * Writes small AVI test movies through the project's AVI writer: RingFrame gives each frame's
 * pixels, MonoSound makes an optional 16-bit mono sound track, and WriteRingMovie puts them
 * together. The writer is set up in this order: the video stream, the stream the frames go through
 * and its BGRX format, the sound stream and its data, then the frames, and Close finishes the
 * file.
 */
#pragma once
// Small doughnut movies the converter tests write for themselves.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "media/movie/movie_file.h"

namespace vq::testing {

namespace fs = std::filesystem;

// Frame `n` of a doughnut movie: a pattern across and down the picture that
// also changes from frame to frame.
inline std::vector<std::uint32_t> RingFrame(int w, int h, int n) {
  // w·h pixels of four bytes each, row by row; the cast makes the product in size_t.
  std::vector<std::uint32_t> px(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      px[static_cast<std::size_t>(y) * w + x] = static_cast<std::uint32_t>(
          ((x * 5 + n * 3) & 0xFF) | (((y * 7) & 0xFF) << 8) | (((x + y + n * 11) & 0xFF) << 16));
  return px;
}

struct Sound {
  avi::WaveFormat format;
  std::vector<std::uint8_t> data;
};

inline Sound MonoSound(int rate, int samples) {
  Sound s;
  s.format.channels = 1;
  s.format.samplesPerSec = static_cast<std::uint32_t>(rate);
  s.format.bitsPerSample = 16;
  s.format.blockAlign = 2;
  // One 16-bit channel is two bytes per sample, so a rate of 8000 gives 16000 bytes per second.
  s.format.avgBytesPerSec = s.format.samplesPerSec * 2;
  s.data.resize(static_cast<std::size_t>(samples) * 2);
  // A fixed byte pattern that is not constant, so written sound can be compared byte for byte.
  for (std::size_t i = 0; i < s.data.size(); ++i) s.data[i] = static_cast<std::uint8_t>(i * 13 + i / 7);
  return s;
}

// An uncompressed doughnut movie written with our own AVI service.
inline void WriteRingMovie(const fs::path& path, int w, int h, int frames, std::uint32_t rate,
                    std::uint32_t scale, const std::optional<Sound>& sound = std::nullopt) {
  std::string why;
  auto writer = avi::AviWriter::Create(path, &why);
  // A failed ASSERT returns from this helper only; the calling test keeps running.
  ASSERT_TRUE(writer) << why;
  avi::StreamInfo header;
  header.type = avi::kStreamTypeVideo;
  header.rate = rate;
  header.scale = scale;
  avi::AviWriteStream* video = writer->CreateStream(header, &why);
  ASSERT_TRUE(video) << why;
  // Frames are written to the stream this returns, not to `video` directly.
  avi::AviWriteStream* raw = writer->MakeCompressedStream(video, avi::CompressOptions{}, &why);
  ASSERT_TRUE(raw) << why;
  const avi::BitmapInfoHeader format = avi::Bgrx32Header(w, h);
  ASSERT_TRUE(raw->SetFormat(0, &format, sizeof format, &why)) << why;
  if (sound) {
    avi::StreamInfo sh;
    sh.type = avi::kStreamTypeAudio;
    // Scale is bytes per block and rate bytes per second, so rate/scale gives blocks per second.
    sh.scale = sound->format.blockAlign;
    sh.rate = sound->format.avgBytesPerSec;
    sh.sampleSize = sound->format.blockAlign;
    avi::AviWriteStream* s = writer->CreateStream(sh, &why);
    ASSERT_TRUE(s) << why;
    ASSERT_TRUE(s->SetFormat(0, &sound->format, sizeof sound->format, &why)) << why;
    // The sample count is the byte count over two, matching the 2-byte blockAlign.
    ASSERT_TRUE(s->Write(0, static_cast<std::int32_t>(sound->data.size() / 2), sound->data.data(),
                         static_cast<std::int32_t>(sound->data.size()), 0, &why))
        << why;
  }
  for (int i = 0; i < frames; ++i) {
    const auto px = RingFrame(w, h, i);
    // Each frame is one sample of w·h·4 bytes at position i, flagged as a key frame.
    ASSERT_TRUE(raw->Write(i, 1, px.data(), static_cast<std::int32_t>(px.size() * 4), avi::kKeyFrame, &why)) << why;
  }
  // Close is checked too, so a movie that could not be finished fails the test.
  ASSERT_TRUE(writer->Close(&why)) << why;
}

}  // namespace vq::testing
