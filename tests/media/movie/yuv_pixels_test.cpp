// The service's own YUV conversions against the BT.601 formulas and the AVX2
// loops against the plain ones; decoded movies against FFmpeg's decoding.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <tuple>
#include <random>
#include <vector>

#include "media/movie/picture_convert.h"
#include "media/movie/ffmpeg_handles.h"
#include "media/movie/movie_file.h"
#include "media/movie/yuv_pixels.h"
#include "tests/media/movie/avi_test_movies.h"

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
  const bool avx2 = CpuHasAvx2();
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

TEST(HalfChroma, RoundsNearTheFormulasAndBothLoopsAgree) {
  std::mt19937 random(11);
  // Odd width and offsets: the vector loop's whole blocks, then a tail.
  constexpr int kWidth = 1001, kChroma = (kWidth + 1) / 2;
  std::vector<std::uint8_t> planes(kWidth + 2 * kChroma + 3);
  for (auto& b : planes) b = static_cast<std::uint8_t>(random());
  // The extremes too, where the 16-bit sums saturate.
  for (int x = 0; x < 64; ++x) planes[1 + x] = x % 2 ? 255 : 0;
  const std::uint8_t* y = planes.data() + 1;
  const std::uint8_t* u = y + kWidth;
  const std::uint8_t* v = u + kChroma + 1;
  const bool avx2 = CpuHasAvx2();
  for (const bool full : {true, false}) {
    std::vector<std::uint32_t> plain(kWidth + 1), fast(kWidth + 2, 0xDEADBEEF);
    HalfChromaRowToBgrx(y, u, v, plain.data(), kWidth, full, false);
    double worst = 0;
    for (int x = 0; x < kWidth; ++x) {
      const auto want = Reference(y[x], u[x / 2], v[x / 2], full);
      for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(Channel(plain[x], 8 * c) - want[c]));
      EXPECT_EQ(plain[x] >> 24, 0u);
    }
    EXPECT_LE(worst, 0.53) << (full ? "full range" : "studio range");
    if (!avx2) continue;
    HalfChromaRowToBgrx(y, u, v, fast.data() + 1, kWidth, full, true);  // misaligned output
    EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + kWidth, fast.begin() + 1));
    EXPECT_EQ(fast[kWidth + 1], 0xDEADBEEFu);  // nothing written past the row
  }
}

// Y, Cb, Cr of one BGRx pixel by the formulas, unrounded.
std::array<double, 3> ReferenceYuv(double r, double g, double b, bool full) {
  const double y = 0.299 * r + 0.587 * g + 0.114 * b;
  const double cb = (b - y) / 1.772, cr = (r - y) / 1.402;
  return full ? std::array{y, 128 + cb, 128 + cr}
              : std::array{16 + y * 219 / 255, 128 + cb * 224 / 255, 128 + cr * 224 / 255};
}

// Frames with planes padded by a guard byte pattern, to see what is written.
struct Planes {
  Planes(int width, int height, int format) : frame(av_frame_alloc()) {
    frame->format = format;
    frame->width = width;
    frame->height = height;
    if (av_frame_get_buffer(frame, 0) == 0)
      for (int p = 0; p < 3; ++p) std::fill_n(frame->data[p], Bytes(p), 0xA5);
  }
  int Bytes(int plane) const { return frame->linesize[plane] * (plane == 0 ? frame->height : (frame->height + 1) / 2); }
  ~Planes() { av_frame_free(&frame); }
  std::uint8_t At(int plane, int x, int y) const { return frame->data[plane][y * frame->linesize[plane] + x]; }
  AVFrame* frame;
};

TEST(Yuv420, AveragesEachTwoByTwoBlockAndBothLoopsAgree) {
  std::mt19937 random(11);
  for (const bool full : {true, false}) {
    for (const auto& [w, h] : {std::pair{6, 4}, std::pair{37, 9}}) {  // odd sides: a last column and row alone
      std::vector<std::uint32_t> px(static_cast<std::size_t>(w) * h);
      for (auto& p : px) p = random() | 0xFF000000u;  // byte 3 must not count
      // Pure blue and pure red blocks: full range puts their Cb and Cr at the top.
      for (const auto& [x0, colour] : {std::pair{0, 0x0000FFu}, std::pair{2, 0xFF0000u}})
        for (int y = 0; y < 2; ++y)
          for (int x = x0; x < x0 + 2; ++x) px[static_cast<std::size_t>(y) * w + x] = colour;
      const int format = full ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P;
      Planes plain(w, h, format), fast(w, h, format);
      ASSERT_TRUE(plain.frame->data[0] && fast.frame->data[0]);
      // Bottom-up input, as the writer has it: the top row last.
      const auto* top = reinterpret_cast<const std::uint8_t*>(px.data() + static_cast<std::size_t>(h - 1) * w);
      BgrxToYuv420(top, -4 * w, w, h, *plain.frame, false);
      const auto pixel = [&](int x, int y) {  // top-down, edges repeated
        const std::uint32_t p = px[static_cast<std::size_t>(h - 1 - std::min(y, h - 1)) * w + std::min(x, w - 1)];
        return std::array{Channel(p, 16), Channel(p, 8), Channel(p, 0)};
      };
      double worst = 0;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const auto c = pixel(x, y);
          worst = std::max(worst, std::abs(plain.At(0, x, y) - ReferenceYuv(c[0], c[1], c[2], full)[0]));
        }
      for (int y = 0; y < (h + 1) / 2; ++y)
        for (int x = 0; x < (w + 1) / 2; ++x) {
          std::array<double, 3> mean{};
          for (const auto& [dx, dy] : {std::pair{0, 0}, std::pair{1, 0}, std::pair{0, 1}, std::pair{1, 1}})
            for (int k = 0; k < 3; ++k) mean[k] += pixel(2 * x + dx, 2 * y + dy)[k] / 4.0;
          const auto want = ReferenceYuv(mean[0], mean[1], mean[2], full);
          worst = std::max({worst, std::abs(plain.At(1, x, y) - want[1]), std::abs(plain.At(2, x, y) - want[2])});
        }
      EXPECT_LE(worst, 0.51) << w << "x" << h << (full ? " full range" : " studio range");
      EXPECT_EQ(plain.At(1, (w + 1) / 2, 0), 0xA5) << "written past the colour row";
      if (!CpuHasAvx2()) continue;
      BgrxToYuv420(top, -4 * w, w, h, *fast.frame, true);
      for (int p = 0; p < 3; ++p)
        EXPECT_TRUE(std::equal(plain.frame->data[p], plain.frame->data[p] + plain.Bytes(p), fast.frame->data[p]));
    }
  }
}

// Large pictures are converted in bands on several threads: the bytes must
// be those of one pass over the whole picture, at band edges too (odd
// heights, 4:2:0 chroma rows, widths that leave a tail to the plain loop).
TEST(FrameConverter, BandsGiveTheBytesOfOnePass) {
  std::mt19937 random(5);
  for (const auto& [format, w, h] : {std::tuple{AV_PIX_FMT_YUV420P, 1283, 1023}, std::tuple{AV_PIX_FMT_YUVJ422P, 1024, 1030},
                                     std::tuple{AV_PIX_FMT_YUV420P10LE, 1282, 820}}) {
    Planes in(w, h, format);
    ASSERT_TRUE(in.frame->data[0]);
    const int chromaShift = av_pix_fmt_desc_get(format)->log2_chroma_h;
    for (int p = 0; p < 3; ++p) {
      const int bytes = in.frame->linesize[p] * (p == 0 ? h : (h + (1 << chromaShift) - 1) >> chromaShift);
      for (int i = 0; i < bytes; ++i)  // odd bytes below 4: 10-bit samples stay below 1024
        in.frame->data[p][i] = static_cast<std::uint8_t>(i % 2 ? random() & 3 : random());
    }
    const auto convert = [&](int bands, std::uint8_t fill) {
      std::vector<std::uint8_t> storage(sizeof(BitmapInfoHeader) + std::size_t{4} * w * h, fill);
      auto* header = reinterpret_cast<BitmapInfoHeader*>(storage.data());
      *header = Bgrx32Header(w, h);
      EXPECT_TRUE(FrameConverter(bands).Convert(*in.frame, header));
      return storage;
    };
    const auto whole = convert(1, 0xEE);
    EXPECT_TRUE(whole == convert(3, 0xEE)) << av_get_pix_fmt_name(format);
    EXPECT_TRUE(whole == convert(3, 0x11)) << av_get_pix_fmt_name(format) << ": pixels left unwritten";
    if (IsHalfChroma(format)) continue;
    // Formats left to swscale: as it writes them into a buffer with room to spare.
    SwsPtr sws(sws_getContext(w, h, format, w, h, AV_PIX_FMT_BGR0, SWS_BICUBIC, nullptr, nullptr, nullptr));
    ASSERT_TRUE(sws);
    const int roomy = 4 * w + 256;
    std::vector<std::uint8_t> theirs(static_cast<std::size_t>(roomy) * h + 256);
    std::uint8_t* dst[4] = {theirs.data()};
    const int dstStride[4] = {roomy};
    ASSERT_EQ(sws_scale(sws.get(), in.frame->data, in.frame->linesize, 0, h, dst, dstStride), h);
    for (int row = 0; row < h; ++row)
      ASSERT_EQ(std::memcmp(whole.data() + sizeof(BitmapInfoHeader) + std::size_t{4} * w * (h - 1 - row),
                            theirs.data() + static_cast<std::size_t>(roomy) * row, std::size_t{4} * w),
                0)
          << "row " << row;
  }
}

// Movies made by the FFmpeg command line, read back: every pixel as close to
// FFmpeg's own decoding as the decoders allow (MJPEG goes through
// libjpeg-turbo, whose IDCT differs by a little; 4:4:4 from other codecs
// through our own loop), and on the whole no further from the source picture
// than FFmpeg's decoding is. At 4:2:0 the two upsample colour differently,
// but each takes a pixel's colour from chroma samples at most two pixels
// away: where FFmpeg's decoding is flat over that reach ours must match it,
// at a colour edge it may lie anywhere within the edge's span.
struct MadeMovie {
  const char* name;
  const char* codec;  // ffmpeg output options
  int reach;          // pixels either side a pixel's colour may come from
  int slack;          // difference from FFmpeg's decoding beyond that span, per colour byte
};

class DecodesAsFfmpeg : public ::testing::TestWithParam<MadeMovie> {};

std::vector<std::uint32_t> ReadRaw(const std::string& path, std::size_t pixels) {
  std::vector<std::uint32_t> px(pixels);
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    EXPECT_EQ(std::fread(px.data(), 4, px.size(), f), px.size());
    std::fclose(f);
  }
  return px;
}

TEST_P(DecodesAsFfmpeg, EveryPixel) {
  const MadeMovie& m = GetParam();
  constexpr int kW = 97, kH = 41;
  const auto movie = testing::TempMovie(std::string("made_") + m.name);
  const std::string source = movie.string() + ".src", decoded = movie.string() + ".dec";
  const std::string lavfi = "ffmpeg -v error -y -f lavfi -i testsrc=size=97x41:rate=25 -frames:v 1 ";
  const std::string toBgr0 = " -sws_flags bilinear+accurate_rnd+full_chroma_int -pix_fmt bgr0 -f rawvideo '";
  const std::string make = lavfi + toBgr0 + source + "' && " + lavfi + m.codec + " '" + movie.string() +
                           "' && ffmpeg -v error -y -i '" + movie.string() + "'" + toBgr0 + decoded + "'";
  if (std::system(make.c_str()) != 0) GTEST_SKIP() << "ffmpeg cannot write " << m.codec << " here";
  const auto original = ReadRaw(source, kW * kH), theirs = ReadRaw(decoded, kW * kH);
  auto file = AviFile::Open(movie);
  ASSERT_TRUE(file);
  auto fetch = file->GetStream(kStreamTypeVideo, 0)->OpenFrameFetch(nullptr);
  ASSERT_TRUE(fetch);
  const BitmapInfoHeader* h = fetch->GetFrame(0);
  ASSERT_TRUE(h);
  const auto* px = reinterpret_cast<const std::uint32_t*>(reinterpret_cast<const std::uint8_t*>(h) + 40);
  int worst = -1, worstAt = 0;  // difference beyond the local span
  double oursOff = 0, theirsOff = 0;
  for (int row = 0; row < kH; ++row)  // ours bottom-up, FFmpeg's top-down
    for (int x = 0; x < kW; ++x) {
      const std::uint32_t ours = px[(kH - 1 - row) * kW + x];
      EXPECT_EQ(ours >> 24, 0u);
      const std::size_t at = static_cast<std::size_t>(row) * kW + x;
      for (int c = 0; c < 24; c += 8) {
        int lo = 255, hi = 0;
        for (int y = std::max(0, row - m.reach); y <= std::min(kH - 1, row + m.reach); ++y)
          for (int u = std::max(0, x - m.reach); u <= std::min(kW - 1, x + m.reach); ++u) {
            const int v = Channel(theirs[static_cast<std::size_t>(y) * kW + u], c);
            lo = std::min(lo, v);
            hi = std::max(hi, v);
          }
        if (const int beyond = std::abs(Channel(ours, c) - Channel(theirs[at], c)) - (hi - lo); beyond > worst) {
          worst = beyond;
          worstAt = static_cast<int>(at);
        }
        oursOff += std::abs(Channel(ours, c) - Channel(original[at], c));
        theirsOff += std::abs(Channel(theirs[at], c) - Channel(original[at], c));
      }
    }
  EXPECT_LE(worst, m.slack) << "at x " << worstAt % kW << ", row " << worstAt / kW;
  EXPECT_LE(oursOff, theirsOff * 1.02 + kW * kH * 0.1) << "ours " << oursOff << ", FFmpeg's " << theirsOff;
  for (const auto& f : {movie.string(), source, decoded}) std::filesystem::remove(f);
}

INSTANTIATE_TEST_SUITE_P(Movies, DecodesAsFfmpeg,
                         ::testing::Values(MadeMovie{"mjpeg444", "-c:v mjpeg -pix_fmt yuvj444p", 0, 2},
                                           MadeMovie{"mjpeg420", "-c:v mjpeg -pix_fmt yuvj420p", 2, 2},
                                           MadeMovie{"ffv1_444", "-c:v ffv1 -pix_fmt yuv444p", 0, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vq::avi::ffmpeg
