/*
 * Checks how the converter gets its ring geometry: parsing the five-number option text, and the
 * order ResolveRingGeometry follows, namely given geometry, then a named settings file, then the
 * settings file in the current folder, then the defaults. The second test makes its own folder
 * current, since the settings file without a path is looked for there.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "converter/ring_options.h"
#include "converter/settings.h"
#include "tests/converter/test_dirs.h"

namespace {

namespace fs = std::filesystem;
using vq::RingGeometry;

TEST(RingOptions, ParsesFiveWholeNumbers) {
  RingGeometry g;
  EXPECT_TRUE(vq::ParseRingGeometry("115,35,390,380,35", g));
  EXPECT_EQ(g, vq::DefaultRingGeometry());
  EXPECT_TRUE(vq::ParseRingGeometry("-4,0,2147483647,-2147483648,7", g));
  // The lowest int is written as −2147483647 − 1 because 2147483648 on its own is not an int
  // literal.
  EXPECT_EQ(g, (RingGeometry{-4, 0, 2147483647, -2147483647 - 1, 7}));
  // Rejected: empty text, too few or too many fields, a trailing comma, a space, a letter, a value
  // past the int range and a fraction.
  for (const char* bad : {"", "1,2,3,4", "1,2,3,4,5,6", "1,2,3,4,5,", "1, 2,3,4,5", "1,2,3,4,x",
                          "1,2,3,4,2147483648", "1.5,2,3,4,5"}) {
    RingGeometry untouched{9, 9, 9, 9, 9};
    EXPECT_FALSE(vq::ParseRingGeometry(bad, untouched)) << bad;
    // A failed parse leaves the output as it was.
    EXPECT_EQ(untouched, (RingGeometry{9, 9, 9, 9, 9})) << bad;
  }
}

TEST(RingOptions, GivenGeometryThenNamedFileThenCurrentDirectoryThenDefaults) {
  const fs::path dir = vq::testing::MakeTestDir("vq_ring_options");
  const fs::path before = fs::current_path();
  fs::current_path(dir);
  const RingGeometry inCwd{1, 2, 300, 300, 4};
  const RingGeometry named{5, 6, 200, 200, 8};
  // Saved without a path, so into the current folder, which is now `dir`.
  ASSERT_TRUE(vq::SaveSettings(inCwd));
  ASSERT_TRUE(vq::SaveSettings(named, dir / "named.ini"));
  // A file in another format, for the foreign-file error.
  std::ofstream(dir / "foreign.ini") << "not ours, not long enough anyway\n";

  RingGeometry g;
  std::string error;
  EXPECT_TRUE(vq::ResolveRingGeometry(RingGeometry{7, 7, 7, 7, 7}, std::nullopt, g, error));
  EXPECT_EQ(g, (RingGeometry{7, 7, 7, 7, 7}));
  EXPECT_TRUE(vq::ResolveRingGeometry(std::nullopt, dir / "named.ini", g, error));
  EXPECT_EQ(g, named);
  EXPECT_TRUE(vq::ResolveRingGeometry(std::nullopt, std::nullopt, g, error));
  EXPECT_EQ(g, inCwd);
  // A file the user names must be there and be ours.
  EXPECT_FALSE(vq::ResolveRingGeometry(std::nullopt, dir / "missing.ini", g, error));
  EXPECT_NE(error.find("not found"), std::string::npos) << error;
  EXPECT_FALSE(vq::ResolveRingGeometry(std::nullopt, dir / "foreign.ini", g, error));
  EXPECT_NE(error.find("Not a converter settings file"), std::string::npos) << error;

  // With the current folder's file gone and nothing given, only the defaults remain.
  fs::remove(dir / vq::kSettingsFileName);
  EXPECT_TRUE(vq::ResolveRingGeometry(std::nullopt, std::nullopt, g, error));
  EXPECT_EQ(g, vq::DefaultRingGeometry());

  // The working folder is restored before `dir` is removed.
  fs::current_path(before);
  fs::remove_all(dir);
}

}  // namespace
