/*
 * Registers a three-byte resource under a mixed-case name and type, then checks that lookup
 * ignores case and rejects a wrong type or a partial name.
 */
#include <gtest/gtest.h>

#include "media/resources.h"

namespace {

const unsigned char kBytes[] = {1, 2, 3};
const vq::ResourceRegistration kTestResource{"Sample1", "vJpg", kBytes, sizeof kBytes};

TEST(Resources, LookupIgnoresCaseOfNameAndType) {
  const auto found = vq::FindResource("SAMPLE1", "VJPG");
  ASSERT_EQ(found.size(), 3u);
  // The same address as kBytes: lookup returns the registered bytes themselves, not a copy.
  EXPECT_EQ(found.data(), kBytes);
  EXPECT_TRUE(vq::FindResource("sample1", "bmp").empty());
  EXPECT_TRUE(vq::FindResource("sample", "vjpg").empty());
}

}  // namespace
