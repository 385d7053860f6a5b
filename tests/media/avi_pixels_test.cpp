// The service's own 4:4:4 YUV to BGRx conversion: against the BT.601 formulas,
// the AVX2 loop against the plain one, and a 4:4:4 MJPEG movie made by the
// FFmpeg command line read back as FFmpeg itself decodes it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "media/avi_file.h"
#include "media/avi_pixels.h"
#include "tests/media/avi_test_movies.h"

namespace vq::avi::ffmpeg {
namespace {

int Channel(std::uint32_t px, int shift) { return static_cast<int>((px >> shift) & 0xFF); }

// B, G, R of one sample by the formulas, unrounded.
std::array<double, 3> Reference(int y, int u, int v, bool full) {
  double l = y, cb = u - 128, cr = v - 128;
  if (!full) {
    l = (y - 16) * 255.0 / 219;
    cb *= 255.0 / 224;
    cr *= 255.0 / 224;
  }
  const auto clamp = [](double c) { return std::clamp(c, 0.0, 255.0); };
  return {clamp(l + 1.772 * cb), clamp(l - 0.344136 * cb - 0.714136 * cr), clamp(l + 1.402 * cr)};
}

TEST(Yuv444, RoundsTheFormulasAndBothLoopsAgree) {
  std::mt19937 random(7);
  // Odd width and offsets, so that neither loop gets aligned whole vectors.
  constexpr int kWidth = 1001;
  std::vector<std::uint8_t> planes(3 * kWidth + 3);
  for (auto& b : planes) b = static_cast<std::uint8_t>(random());
  const std::uint8_t* y = planes.data() + 1;
  const std::uint8_t* u = y + kWidth;
  const std::uint8_t* v = u + kWidth + 1;
  const bool avx2 = __builtin_cpu_supports("avx2");
  for (const bool full : {true, false}) {
    std::vector<std::uint32_t> plain(kWidth + 1), fast(kWidth + 1, 0xDEADBEEF);
    Yuv444RowToBgrx(y, u, v, plain.data(), kWidth, full, false);
    double worst = 0;
    for (int x = 0; x < kWidth; ++x) {
      const auto want = Reference(y[x], u[x], v[x], full);
      for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(Channel(plain[x], 8 * c) - want[c]));
      EXPECT_EQ(plain[x] >> 24, 0u);
    }
    EXPECT_LE(worst, 0.51) << (full ? "full range" : "studio range");
    if (!avx2) continue;
    Yuv444RowToBgrx(y, u, v, fast.data() + 1, kWidth - 1, full, true);  // misaligned output, one short
    EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + kWidth - 1, fast.begin() + 1));
    EXPECT_EQ(fast[kWidth], 0xDEADBEEFu);  // nothing written past the row
  }
}

TEST(Yuv444, MjpegMovieDecodesAsFfmpegDecodesIt) {
  const auto movie = testing::TempMovie("yuv444");
  const auto raw = movie.string() + ".bgr0";
  const std::string make = "ffmpeg -v error -y -f lavfi -i testsrc=size=97x41:rate=25 -frames:v 1 -c:v mjpeg "
                           "-pix_fmt yuvj444p '" + movie.string() + "' && ffmpeg -v error -y -i '" +
                           movie.string() + "' -sws_flags accurate_rnd+full_chroma_int -pix_fmt bgr0 -f rawvideo '" +
                           raw + "'";
  if (std::system(make.c_str()) != 0) GTEST_SKIP() << "ffmpeg cannot write 4:4:4 MJPEG here";
  std::vector<std::uint32_t> top(97 * 41);
  if (std::FILE* f = std::fopen(raw.c_str(), "rb")) {
    EXPECT_EQ(std::fread(top.data(), 4, top.size(), f), top.size());
    std::fclose(f);
  }
  auto file = AviFile::Open(movie);
  ASSERT_TRUE(file);
  auto fetch = file->GetStream(kStreamTypeVideo, 0)->OpenFrameFetch(nullptr);
  ASSERT_TRUE(fetch);
  const BitmapInfoHeader* h = fetch->GetFrame(0);
  ASSERT_TRUE(h);
  const auto* px = reinterpret_cast<const std::uint32_t*>(reinterpret_cast<const std::uint8_t*>(h) + 40);
  int worst = 0;
  for (int row = 0; row < 41; ++row)  // ours bottom-up, FFmpeg's top-down
    for (int x = 0; x < 97; ++x)
      for (int c = 0; c < 24; c += 8)
        worst = std::max(worst, std::abs(Channel(px[(40 - row) * 97 + x], c) - Channel(top[row * 97 + x], c)));
  EXPECT_LE(worst, 1);
  std::filesystem::remove(movie);
  std::filesystem::remove(raw);
}

}  // namespace
}  // namespace vq::avi::ffmpeg
