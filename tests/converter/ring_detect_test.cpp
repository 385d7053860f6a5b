// Ring detection on doughnuts with known circles, and on pictures without one.
#include "converter/ring_detect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/converter/synthetic_rings.h"

namespace vq {
namespace {

using testing::MakeRingPicture;
using testing::SyntheticRing;

// The limits a found ring must keep: centre within 2 pixels, radii within 2 %.
void ExpectClose(const RingCircles& found, const SyntheticRing& truth, const std::string& what) {
  EXPECT_LE(std::hypot(found.cx - truth.cx, found.cy - truth.cy), 2.0f)
      << what << ": centre " << found.cx << ", " << found.cy << " instead of " << truth.cx << ", " << truth.cy;
  EXPECT_LE(std::fabs(found.outer - truth.outer), 0.02f * truth.outer)
      << what << ": outer radius " << found.outer << " instead of " << truth.outer;
  EXPECT_LE(std::fabs(found.inner - truth.inner), 0.02f * truth.inner)
      << what << ": inner radius " << found.inner << " instead of " << truth.inner;
}

struct RingCase {
  const char* name;
  SyntheticRing ring;
};

SyntheticRing Ring(int w, int h, float cx, float cy, float outer, float inner) {
  SyntheticRing r;
  r.width = w, r.height = h, r.cx = cx, r.cy = cy, r.outer = outer, r.inner = inner;
  return r;
}

SyntheticRing With(SyntheticRing r, bool reflection, float noise, int quality, int seed) {
  r.reflection = reflection, r.noise = noise, r.jpegQuality = quality, r.seed = seed;
  return r;
}

const RingCase kRings[] = {
    {"centred", Ring(640, 480, 319.5f, 239.5f, 220, 70)},
    {"off centre", With(Ring(640, 480, 283.0f, 262.5f, 190, 62), false, 0, 0, 2)},
    {"cut by the top and bottom", With(Ring(640, 480, 322.0f, 236.0f, 262, 84), false, 0, 0, 3)},
    {"cut by the left edge", With(Ring(640, 480, 196.0f, 244.0f, 228, 74), false, 0, 0, 4)},
    {"noisy MJPEG", With(Ring(640, 480, 331.0f, 228.0f, 214, 66), false, 14, 55, 5)},
    {"dark inner reflection", With(Ring(640, 480, 309.0f, 247.0f, 218, 90), true, 0, 0, 6)},
    {"large, reflection, noisy MJPEG", With(Ring(1280, 960, 655.0f, 470.0f, 452, 150), true, 10, 60, 7)},
    {"small frame", With(Ring(320, 240, 158.0f, 121.0f, 108, 36), false, 6, 70, 8)},
};

TEST(RingDetect, FindsGeneratedRingsWithinLimits) {
  for (const RingCase& c : kRings) {
    const std::vector<std::uint32_t> picture = MakeRingPicture(c.ring);
    const RingDetection found = DetectRing(picture.data(), c.ring.width, c.ring.height, true);
    EXPECT_TRUE(found.Confident()) << c.name << ": confidence " << found.confidence;
    ExpectClose(found.circles, c.ring, c.name);
    // The geometry the arrows edit stands for the same circles, up to the
    // preview's whole-number steps.
    const RingGeometry g = GeometryFromCircles(found.circles, c.ring.width, c.ring.height);
    ExpectClose(CirclesFromGeometry(g, c.ring.width, c.ring.height), c.ring, std::string(c.name) + " as geometry");
  }
}

TEST(RingDetect, ReadsTopDownFramesAsWell) {
  const SyntheticRing ring = kRings[1].ring;
  std::vector<std::uint32_t> picture = MakeRingPicture(ring);
  std::vector<std::uint32_t> topDown(picture.size());
  for (int y = 0; y < ring.height; ++y)
    std::copy_n(picture.begin() + static_cast<std::ptrdiff_t>(y) * ring.width, ring.width,
                topDown.begin() + static_cast<std::ptrdiff_t>(ring.height - 1 - y) * ring.width);
  const RingDetection found = DetectRing(topDown.data(), ring.width, ring.height, false);
  EXPECT_TRUE(found.Confident());
  ExpectClose(found.circles, ring, "top-down");
}

// Frames of a movie: the scene moves, the ring stays. A dim, noisy movie
// whose single frames are hard still gives the ring once averaged.
TEST(RingDetect, FramesOfAMovieTogether) {
  SyntheticRing ring = With(Ring(640, 480, 300.0f, 250.0f, 205, 68), true, 18, 50, 9);
  RingDetector detector;
  for (int frame = 0; frame < 8; ++frame) {
    ring.frame = frame * 5;
    const std::vector<std::uint32_t> picture = MakeRingPicture(ring);
    ASSERT_TRUE(detector.AddFrame(picture.data(), ring.width, ring.height, true));
  }
  EXPECT_EQ(detector.frameCount(), 8);
  const RingDetection found = detector.Detect();
  EXPECT_TRUE(found.Confident()) << found.confidence;
  ExpectClose(found.circles, ring, "eight frames");

  // A frame of another size is refused and changes nothing.
  const std::vector<std::uint32_t> other(320 * 240, 0);
  EXPECT_FALSE(detector.AddFrame(other.data(), 320, 240, true));
  EXPECT_EQ(detector.frameCount(), 8);
}

// Pictures without a ring report low confidence.
TEST(RingDetect, NoRingMeansLowConfidence) {
  const int w = 640, h = 480;
  std::vector<std::uint32_t> black(static_cast<std::size_t>(w) * h, 0);
  EXPECT_FALSE(DetectRing(black.data(), w, h, true).Confident()) << "black frame";
  EXPECT_EQ(DetectRing(black.data(), w, h, true).confidence, 0.0f);

  // A normal photo: the street itself, straight, noisy and JPEG-compressed.
  for (int seed = 1; seed <= 4; ++seed) {
    std::vector<std::uint32_t> photo(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const testing::Rgb c = testing::Street(x / double(w) * 0.4, 1.0 - y / double(h), seed, 0);
        const auto byte = [](double v) { return static_cast<std::uint32_t>(std::clamp(std::lround(v), 0L, 255L)); };
        photo[static_cast<std::size_t>(h - 1 - y) * w + x] = byte(c.b) | byte(c.g) << 8 | byte(c.r) << 16;
      }
    const std::vector<std::uint8_t> file = EncodeJpeg(photo.data(), w, h, 32, 70);
    Engine engine(PanorecProfile());
    StillLoader loader(engine);
    ASSERT_TRUE(loader.LoadJpegBytes(file).ok);
    const RingDetection found = DetectRing(engine.image.pixels, w, h, true);
    EXPECT_FALSE(found.Confident()) << "street photo " << seed << ": confidence " << found.confidence;
  }
}

TEST(RingDetect, TooSmallOrEmptyFramesAreRefused) {
  RingDetector detector;
  const std::vector<std::uint32_t> tiny(8 * 8, 0xFFFFFF);
  EXPECT_FALSE(detector.AddFrame(tiny.data(), 8, 8, true));
  EXPECT_FALSE(detector.AddFrame(nullptr, 640, 480, true));
  // Refused by its size alone, before a byte is read or allocated.
  EXPECT_FALSE(detector.AddFrame(tiny.data(), 1 << 15, 1 << 14, true));
  EXPECT_EQ(detector.Detect().confidence, 0.0f);
}

// The geometry for a set of circles, and back: as close as the preview's
// whole numbers allow (about half a preview pixel in source pixels).
TEST(RingDetect, GeometryFromCirclesRoundTrip) {
  struct Case {
    int w, h;
    RingCircles circles;
  } const cases[] = {
      {600, 440, {309.5f, 224.5f, 190, 35}},   // the default geometry's circles
      {640, 480, {300.2f, 251.7f, 205.4f, 68.3f}},
      {1280, 960, {655.0f, 470.0f, 452.0f, 150.0f}},
      {1920, 1080, {960.3f, 540.8f, 530.0f, 170.2f}},
  };
  for (const Case& c : cases) {
    const RingGeometry g = GeometryFromCircles(c.circles, c.w, c.h);
    const RingCircles back = CirclesFromGeometry(g, c.w, c.h);
    const float rx = c.w / 600.0f, ry = c.h / 440.0f;
    EXPECT_LE(std::fabs(back.cx - c.circles.cx), rx) << c.w;
    EXPECT_LE(std::fabs(back.cy - c.circles.cy), ry) << c.w;
    EXPECT_LE(std::fabs(back.outer - c.circles.outer), ry) << c.w;
    EXPECT_LE(std::fabs(back.inner - c.circles.inner), 0.5f * rx + 0.5f) << c.w;
    // The cut area is square in source pixels, so the unwrap sees a circle.
    const ConversionGeometry d = DeriveGeometry(g, c.w, c.h);
    EXPECT_LE(std::abs(d.cutW - d.cutH), static_cast<int>(std::ceil(rx)) + 1) << c.w;
    std::string problem;
    EXPECT_TRUE(CheckConversionGeometry(d, problem)) << problem;
  }
}

}  // namespace
}  // namespace vq
