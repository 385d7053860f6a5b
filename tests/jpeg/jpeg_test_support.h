#pragma once
// Pictures, file parsing and decoding shared by the encoder's suites.
#include <gtest/gtest.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace vq::jpegtest {

// 32-bit BGRX pixels, rows bottom-up, stride 4 × width: the suite's layout.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> bgrx;

  std::uint8_t* At(int x, int yFromTop) { return &bgrx[4 * ((height - 1 - yFromTop) * width + x)]; }
  const std::uint8_t* At(int x, int yFromTop) const {
    return &bgrx[4 * ((height - 1 - yFromTop) * width + x)];
  }
};

inline Picture Flat(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  Picture p{width, height, std::vector<std::uint8_t>(4u * width * height)};
  for (std::size_t i = 0; i < p.bgrx.size(); i += 4) {
    p.bgrx[i] = b;
    p.bgrx[i + 1] = g;
    p.bgrx[i + 2] = r;
  }
  return p;
}

inline Picture Noise(int width, int height, unsigned seed) {
  Picture p{width, height, std::vector<std::uint8_t>(4u * width * height)};
  std::mt19937 rng(seed);
  for (std::size_t i = 0; i < p.bgrx.size(); ++i) p.bgrx[i] = static_cast<std::uint8_t>(rng());
  return p;
}

// Photograph-like: smooth gradients, fine grain, soft texture and hard edges.
inline Picture Photo(int width, int height) {
  Picture p{width, height, std::vector<std::uint8_t>(4u * width * height)};
  std::mt19937 rng(1234);
  const double pi = 3.14159265358979;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double fx = double(x) / width, fy = double(y) / height;
      double r = 130 + 70 * std::sin(2 * pi * fx + 1) * std::cos(pi * fy);
      double g = 60 + 120 * fy + 15 * std::sin(x * 0.21) * std::sin(y * 0.17);
      double b = 150 + 60 * std::cos(3 * fx + 2 * fy) - 40 * fy;
      const double dx = x - 0.3 * width, dy = y - 0.55 * height;
      if (dx * dx + dy * dy < 0.04 * width * width) r *= 0.35, g *= 0.4, b *= 0.5;  // dark disc
      if (x > 0.6 * width && x < 0.85 * width && y > 0.2 * height && y < 0.4 * height)
        r = 235, g = 225, b = 200;  // bright panel
      // Sensor-like grain, independent per channel.
      auto grain = [&rng] { return static_cast<int>(rng() % 9) - 4; };
      auto clamp = [](double v) { return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
      std::uint8_t* px = p.At(x, y);
      px[0] = clamp(b + grain());
      px[1] = clamp(g + grain());
      px[2] = clamp(r + grain());
    }
  }
  return p;
}

// The picture as DIB rows of 24 bits per pixel, each padded to 4 bytes.
inline std::vector<std::uint8_t> ToRows24(const Picture& p) {
  const std::size_t stride = (3u * p.width + 3) / 4 * 4;
  std::vector<std::uint8_t> rows(stride * p.height, 0xEE);  // padding must be ignored
  for (int r = 0; r < p.height; ++r)
    for (int x = 0; x < p.width; ++x)
      for (int c = 0; c < 3; ++c) rows[stride * r + 3 * x + c] = p.bgrx[4 * (r * p.width + x) + c];
  return rows;
}

// The picture as 5-5-5 rows (only the top 5 bits of each channel survive).
inline std::vector<std::uint8_t> ToRows16(const Picture& p) {
  const std::size_t stride = (2u * p.width + 3) / 4 * 4;
  std::vector<std::uint8_t> rows(stride * p.height, 0xEE);
  for (int r = 0; r < p.height; ++r)
    for (int x = 0; x < p.width; ++x) {
      const std::uint8_t* px = &p.bgrx[4 * (r * p.width + x)];
      const unsigned v = (px[0] >> 3) | ((px[1] >> 3) << 5) | ((px[2] >> 3) << 10);
      rows[stride * r + 2 * x] = static_cast<std::uint8_t>(v);
      rows[stride * r + 2 * x + 1] = static_cast<std::uint8_t>(v >> 8);
    }
  return rows;
}

// Keeps the top 5 bits of each channel and widens them back as 5-5-5
// input is widened, so the picture is exactly representable in 16 bits.
inline Picture Quantize555(Picture p) {
  for (std::size_t i = 0; i < p.bgrx.size(); ++i) {
    if (i % 4 == 3) continue;
    const unsigned v = p.bgrx[i] >> 3;
    p.bgrx[i] = static_cast<std::uint8_t>((v << 3) | (v >> 2));
  }
  return p;
}

struct Segment {
  std::uint8_t marker = 0;
  std::vector<std::uint8_t> body;  // after the length field
};

struct ParsedJpeg {
  std::vector<Segment> segments;    // SOI .. SOS, in file order (SOI with an empty body)
  std::vector<std::uint8_t> entropy;  // bytes between SOS and EOI
  bool endsWithEoi = false;
  std::string error;  // empty when the layout could be walked
};

inline ParsedJpeg Parse(const std::vector<std::uint8_t>& f) {
  ParsedJpeg out;
  if (f.size() < 4 || f[0] != 0xFF || f[1] != 0xD8) {
    out.error = "no SOI";
    return out;
  }
  out.segments.push_back({0xD8, {}});
  std::size_t at = 2;
  for (;;) {
    if (at + 4 > f.size() || f[at] != 0xFF) {
      out.error = "bad segment at " + std::to_string(at);
      return out;
    }
    const std::uint8_t marker = f[at + 1];
    const std::size_t length = (f[at + 2] << 8) | f[at + 3];
    if (length < 2 || at + 2 + length > f.size()) {
      out.error = "bad length at " + std::to_string(at);
      return out;
    }
    out.segments.push_back({marker, {f.begin() + at + 4, f.begin() + at + 2 + length}});
    at += 2 + length;
    if (marker == 0xDA) break;
  }
  // Entropy data runs to the first 0xFF not followed by a stuffed zero.
  std::size_t end = at;
  while (end + 1 < f.size() && !(f[end] == 0xFF && f[end + 1] != 0x00)) end += f[end] == 0xFF ? 2 : 1;
  out.entropy.assign(f.begin() + at, f.begin() + end);
  out.endsWithEoi = end + 2 == f.size() && f[end] == 0xFF && f[end + 1] == 0xD9;
  return out;
}

inline const Segment* Find(const ParsedJpeg& p, std::uint8_t marker, int nth = 0) {
  for (const Segment& s : p.segments)
    if (s.marker == marker && nth-- == 0) return &s;
  return nullptr;
}

// Decodes with TurboJPEG into bottom-up BGRX; fails on any warning.
inline bool Decode(const std::vector<std::uint8_t>& jpeg, Picture& out) {
  tjhandle tj = tjInitDecompress();
  int w = 0, h = 0, sub = 0, cs = 0;
  bool ok = tjDecompressHeader3(tj, jpeg.data(), jpeg.size(), &w, &h, &sub, &cs) == 0;
  if (ok) {
    out = Picture{w, h, std::vector<std::uint8_t>(4u * w * h)};
    ok = tjDecompress2(tj, jpeg.data(), jpeg.size(), out.bgrx.data(), w, 0, h, TJPF_BGRX,
                       TJFLAG_BOTTOMUP | TJFLAG_STOPONWARNING | TJFLAG_ACCURATEDCT) == 0;
  }
  tjDestroy(tj);
  return ok;
}

inline double Psnr(const Picture& a, const Picture& b) {
  double se = 0;
  std::size_t n = 0;
  for (std::size_t i = 0; i < a.bgrx.size(); ++i) {
    if (i % 4 == 3) continue;
    const double d = double(a.bgrx[i]) - b.bgrx[i];
    se += d * d;
    ++n;
  }
  return se == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * n / se);
}

inline std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A fresh folder per test, removed afterwards (tests run two at a time).
class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    m_dir = std::filesystem::temp_directory_path() /
            ("vq_jpeg_" + std::to_string(::getpid()) + "_" + info->test_suite_name() + "_" + info->name());
    std::filesystem::remove_all(m_dir);
    std::filesystem::create_directories(m_dir);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
  }
  std::filesystem::path Dir() const { return m_dir; }

 private:
  std::filesystem::path m_dir;
};

}  // namespace vq::jpegtest
