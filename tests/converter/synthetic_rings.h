#pragma once
// Doughnut pictures with known circles, as a panoramic mirror throws them on
// a sensor: a street scene (ground, houses, sky) wrapped into a ring, a dark
// vignetted surround with the faint rim of the mirror's holder, a dark blind
// centre that may show the camera's own reflection, optional noise and a JPEG
// round trip (the blocks and ringing of an MJPEG movie). Shared by the
// detector's tests and its benchmark.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <numbers>
#include <span>
#include <vector>

#include "engine/engine.h"
#include "jpeg/jpeg_encoder.h"
#include "media/movie/movie_file.h"
#include "media/still/still_loader.h"

namespace vq::testing {

struct SyntheticRing {
  int width = 640, height = 480;
  float cx = 319.5f, cy = 239.5f;  // picture coordinates, pixel centres at whole numbers
  float outer = 220, inner = 70;
  bool reflection = false;  // the camera seen in the mirror: a dark disc with a lit lens rim
  float noise = 0;          // ± this much noise per channel (brightness of 255)
  int jpegQuality = 0;      // 0: no JPEG round trip
  int seed = 1;             // which street
  int frame = 0;            // the scene turns and a car drives by from frame to frame
};

inline std::uint32_t Hash(std::uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352dU;
  x ^= x >> 15;
  x *= 0x846ca68bU;
  x ^= x >> 16;
  return x;
}

inline double Noise01(std::uint32_t x) { return (Hash(x) & 0xFFFF) / 65535.0; }

struct Rgb {
  double r, g, b;
};

// The street at turn u (0..1) and height v (0 at the inner circle, 1 at the outer).
inline Rgb Street(double u, double v, int seed, int frame) {
  u = u + frame * 0.013;
  u -= std::floor(u);
  const std::uint32_t s = static_cast<std::uint32_t>(seed) * 7919u;
  const int house = static_cast<int>(u * 36);
  const double roof = 0.45 + 0.35 * Noise01(s + house);
  const double fine = Noise01(s + 1000003u + static_cast<std::uint32_t>(u * 2000) * 977u +
                              static_cast<std::uint32_t>(v * 300));
  if (v < 0.22) {  // pavement
    const double b = 55 + 50 * fine;
    return {b, b * 0.95, b * 0.85};
  }
  // A car passing, different in every frame.
  const double car = std::fmod(frame * 0.07 + seed * 0.3, 1.0);
  if (v < 0.33 && std::fabs(u - car) < 0.02) return {190, 30, 30};
  if (v < roof) {  // a house with windows
    const double base = 70 + 120 * Noise01(s + 77u + house);
    const bool window = std::fmod(u * 36 * 4, 1.0) < 0.45 && std::fmod(v * 25, 1.0) < 0.5;
    const double b = window ? base * 0.45 : base;
    return {b * (0.8 + 0.4 * Noise01(s + 5u + house)), b, b * (0.7 + 0.3 * fine)};
  }
  const double cloud = 25 * std::sin(u * 40 + v * 9 + seed) * std::sin(u * 13 - v * 5);
  return {130 + cloud + 20 * v, 165 + cloud + 20 * v, 215 + cloud * 0.5};
}

// Bottom-up BGRX, stride 4 × width.
inline std::vector<std::uint32_t> MakeRingPicture(const SyntheticRing& ring) {
  const int w = ring.width, h = ring.height;
  std::vector<std::uint32_t> px(static_cast<std::size_t>(w) * h);
  const double diagonal = std::hypot(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double dx = x - ring.cx, dy = y - ring.cy, d = std::hypot(dx, dy);
      // Vignetted surround: brightest just outside the ring, darker towards the corners.
      const double fall = std::clamp((d - ring.outer) / (0.5 * diagonal), 0.0, 1.0);
      double surround = 34 - 26 * fall;
      if (d > ring.outer * 1.05 && d < ring.outer * 1.09) surround += 10;  // the holder's rim
      Rgb c = {surround, surround, surround * 1.1};
      // The blind centre, slightly lit towards its rim.
      const double centre = 18 + 14 * std::clamp(d / ring.inner, 0.0, 1.0);
      Rgb in = {centre, centre, centre};
      if (ring.reflection) {
        const double t = d / ring.inner;
        if (t < 0.72) in = {10, 10, 12};
        if (t > 0.5 && t < 0.62) in = {95, 95, 100};  // the lens barrel
      }
      const double outerCover = std::clamp(ring.outer - d + 0.5, 0.0, 1.0);
      const double innerCover = std::clamp(d - ring.inner + 0.5, 0.0, 1.0);
      const double ringCover = std::min(outerCover, innerCover);
      const double turn = std::atan2(-dx, -dy) / (2 * std::numbers::pi) + 0.5;
      const Rgb scene = Street(turn, std::clamp((d - ring.inner) / (ring.outer - ring.inner), 0.0, 1.0),
                               ring.seed, ring.frame);
      const Rgb rest = d < ring.inner ? in : c;
      double rgb[3] = {scene.r * ringCover + rest.r * (1 - ringCover), scene.g * ringCover + rest.g * (1 - ringCover),
                       scene.b * ringCover + rest.b * (1 - ringCover)};
      std::uint32_t out = 0;
      for (int k = 0; k < 3; ++k) {
        if (ring.noise > 0) {
          const std::uint32_t key = static_cast<std::uint32_t>(((y * w + x) * 3 + k) * 2654435761u) +
                                    static_cast<std::uint32_t>(ring.frame * 97 + ring.seed);
          rgb[k] += (Noise01(key) - 0.5) * 2 * ring.noise;
        }
        const auto v = static_cast<std::uint32_t>(std::clamp(std::lround(rgb[k]), 0L, 255L));
        out |= v << (8 * (2 - k));
      }
      px[static_cast<std::size_t>(h - 1 - y) * w + x] = out;
    }
  if (ring.jpegQuality > 0) {
    const std::vector<std::uint8_t> file = EncodeJpeg(px.data(), w, h, 32, ring.jpegQuality);
    Engine engine(PanorecProfile());
    StillLoader loader(engine);
    const StillDecodeResult decoded = loader.LoadJpegBytes(file);
    if (decoded.ok && decoded.width == w && decoded.height == h)
      std::copy_n(engine.image.pixels, px.size(), px.begin());
  }
  return px;
}

// A doughnut movie of `frames` frames of `ring` (the scene moving, the ring
// fixed) at 25 frames per second, compressed with `encoder`. False with the
// reason in `why` when it cannot be written.
inline bool WriteSyntheticRingMovie(const std::filesystem::path& path, SyntheticRing ring, int frames,
                                    const std::string& encoder, std::string& why) {
  auto writer = avi::AviWriter::Create(path, &why);
  if (!writer) return false;
  avi::StreamInfo header;
  header.type = avi::kStreamTypeVideo;
  header.rate = 25;
  header.scale = 1;
  avi::AviWriteStream* video = writer->CreateStream(header, &why);
  avi::CompressOptions options;
  options.encoder = encoder;
  avi::AviWriteStream* compressed = video ? writer->MakeCompressedStream(video, options, &why) : nullptr;
  const avi::BitmapInfoHeader format = avi::Bgrx32Header(ring.width, ring.height);
  if (compressed == nullptr || !compressed->SetFormat(0, &format, sizeof format, &why)) return false;
  for (int i = 0; i < frames; ++i) {
    ring.frame = i;
    const std::vector<std::uint32_t> px = MakeRingPicture(ring);
    if (!compressed->Write(i, 1, px.data(), static_cast<std::int32_t>(px.size() * 4), avi::kKeyFrame, &why))
      return false;
  }
  return writer->Close(&why);
}

}  // namespace vq::testing
