#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "media/resources.h"
#include "media/still/still_loader.h"
#include "still_jpeg_fixture.h"

namespace vq {
namespace {

int ChannelDistance(std::uint32_t a, std::uint32_t b) {
  int sum = 0;
  for (int shift = 0; shift < 24; shift += 8)
    sum += std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF));
  return sum;
}

TEST(StillSample, ResourceIsAProgressiveJpeg) {
  const auto bytes = FindResource("vq360s", "vjpg");
  ASSERT_GT(bytes.size(), 4u);
  EXPECT_EQ(bytes[0], 0xFF);
  EXPECT_EQ(bytes[1], 0xD8);
  const bool progressive =
      std::ranges::adjacent_find(bytes, [](std::uint8_t a, std::uint8_t b) {
        return a == 0xFF && b == 0xC2;
      }) != bytes.end();
  EXPECT_TRUE(progressive);
}

class StillSampleLoaded : public ::testing::TestWithParam<bool> {};

TEST_P(StillSampleLoaded, IsATwoToOnePanoramaBothViewersShow) {
  Engine engine(GetParam() ? PanoviewProfile() : PanorecProfile());
  StillLoader loader(engine);
  test::RecordedMessages messages;

  loader.LoadSamplePicture();

  EXPECT_TRUE(messages.all().empty());
  EXPECT_TRUE(engine.prepared);
  EXPECT_GE(engine.image.width, 1200);
  EXPECT_EQ(engine.image.width, 2 * engine.image.height);
  EXPECT_EQ(engine.image.width % 4, 0);
  EXPECT_EQ(engine.image.height % 4, 0);
  EXPECT_EQ(engine.image.pixels, loader.block().data());
}

INSTANTIATE_TEST_SUITE_P(Programs, StillSampleLoaded, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "panoview" : "panorec"; });

TEST(StillSample, SkyIsOnTopAndTheSeamIsContinuous) {
  Engine engine(PanorecProfile());
  StillLoader loader(engine);
  loader.LoadSamplePicture();
  const int w = engine.image.width;
  const int h = engine.image.height;
  ASSERT_GT(w, 0);
  const std::uint32_t* px = engine.image.pixels;

  // Rows are bottom-up: the last row in memory is the zenith, blue sky.
  long blueMinusRedTop = 0;
  long blueMinusRedBottom = 0;
  for (int x = 0; x < w; ++x) {
    const std::uint32_t top = px[static_cast<std::size_t>(h - 1) * w + x];
    const std::uint32_t bottom = px[x];
    blueMinusRedTop += static_cast<long>(top & 0xFF) - static_cast<long>((top >> 16) & 0xFF);
    blueMinusRedBottom += static_cast<long>(bottom & 0xFF) - static_cast<long>((bottom >> 16) & 0xFF);
  }
  EXPECT_GT(blueMinusRedTop / w, 60);
  EXPECT_LT(blueMinusRedBottom / w, 0);

  // Across the seam (last column to first) the picture changes about as
  // much as between any two neighbouring columns.
  long seam = 0;
  long neighbours = 0;
  for (int y = 0; y < h; ++y) {
    const std::uint32_t* row = px + static_cast<std::size_t>(y) * w;
    seam += ChannelDistance(row[w - 1], row[0]);
    for (int x = 1; x < w; ++x) neighbours += ChannelDistance(row[x - 1], row[x]);
  }
  EXPECT_LE(seam, 2 * neighbours / (w - 1));
}

}  // namespace
}  // namespace vq
