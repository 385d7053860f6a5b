// Placing a partial spherical picture: where it lands, how far the panorama
// reaches each way from the horizon, and what is refused.
#include "media/sphere_placement.h"

#include <gtest/gtest.h>

#include <vector>

namespace vq {
namespace {

constexpr std::int64_t kLimit = std::int64_t{1} << 31;

TEST(SpherePlacement, ReachesAsFarFromTheHorizonAsTheFartherEdge) {
  struct Case {
    const char* name;
    std::int64_t fullW, fullH, left, top;
    std::int32_t w, h;
    SpherePlacement want;  // width, height, left, top
  } cases[] = {
      {"above the horizon", 800, 400, 100, 150, 200, 50, {800, 100, 100, 0, 200, 50}},
      {"across it, more below", 800, 400, 0, 180, 800, 60, {800, 80, 0, 20, 800, 60}},
      {"below it", 800, 400, 700, 250, 100, 100, {800, 300, 700, 200, 100, 100}},
      {"the whole sphere", 800, 400, 0, 0, 800, 400, {800, 400, 0, 0, 800, 400}},
  };
  for (const Case& c : cases) {
    SpherePlacement p;
    ASSERT_TRUE(PlaceOnSphere(c.fullW, c.fullH, c.left, c.top, c.w, c.h, kLimit, p)) << c.name;
    EXPECT_EQ(p.width, c.want.width) << c.name;
    EXPECT_EQ(p.height, c.want.height) << c.name;
    EXPECT_EQ(p.left, c.want.left) << c.name;
    EXPECT_EQ(p.top, c.want.top) << c.name;
  }
}

TEST(SpherePlacement, RefusesWhatIsNoPartOfASphere) {
  struct Case {
    const char* name;
    std::int64_t fullW, fullH, left, top, limit;
  } cases[] = {
      {"sticks out on the right", 800, 400, 700, 0, kLimit},
      {"sticks out below", 800, 400, 0, 390, kLimit},
      {"negative place", 800, 400, -1, 0, kLimit},
      {"whole smaller than the part", 100, 400, 0, 0, kLimit},
      {"too many pixels", 800, 400, 0, 0, 1000},
      {"absurdly wide", std::int64_t{1} << 40, std::int64_t{1} << 40, 0, 0, kLimit},
  };
  for (const Case& c : cases) {
    SpherePlacement p;
    EXPECT_FALSE(PlaceOnSphere(c.fullW, c.fullH, c.left, c.top, 200, 50, c.limit, p)) << c.name;
  }
}

TEST(SpherePlacement, PicturesRowsLandBottomUpWithBlackAround) {
  SpherePlacement p;
  ASSERT_TRUE(PlaceOnSphere(8, 4, 2, 1, 3, 1, kLimit, p));  // one row just above the horizon
  ASSERT_EQ(p.height, 2);
  const std::vector<std::uint32_t> picture = {1, 2, 3};
  std::vector<std::uint32_t> panorama(16, 0xAAAAAAAA);
  PlacePicture(p, picture.data(), panorama.data());
  // Bottom-up: row 1 is the top row, where the picture is.
  EXPECT_EQ(panorama, (std::vector<std::uint32_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 0, 0, 0}));
}

}  // namespace
}  // namespace vq
