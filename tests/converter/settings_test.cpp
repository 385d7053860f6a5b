/*
 * Checks the binary settings file: its fixed 43-byte layout with the five ring values stored from
 * byte 23, a round trip, and what LoadSettings does with a foreign, short or missing file. Each
 * test uses its own file in the temporary folder and removes it afterwards.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "converter/settings.h"

namespace {

namespace fs = std::filesystem;
using vq::RingGeometry;
using vq::SettingsLoad;

class Settings : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep parallel runs and separate tests from sharing a file.
    m_path = fs::temp_directory_path() /
             ("vq_settings_" + std::to_string(::getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".ini");
  }
  void TearDown() override { fs::remove(m_path); }

  // Reads the whole file as raw bytes; empty when it cannot be opened.
  std::vector<char> Bytes() const {
    std::ifstream in(m_path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  void Write(const std::vector<char>& bytes) const {
    // Replaces the file with exactly these bytes.
    std::ofstream(m_path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  fs::path m_path;
};

TEST_F(Settings, RoundTripKeepsAllFiveValuesInTheFixedLayout) {
  // Extremes and a negative value check sign and byte order; 258 needs two bytes.
  const RingGeometry saved{-7, 2147483647, 0, -2147483647 - 1, 258};
  ASSERT_TRUE(vq::SaveSettings(saved, m_path));
  const auto bytes = Bytes();
  // 23 bytes before the values plus five 4-byte values: 23 + 20 = 43.
  ASSERT_EQ(bytes.size(), 43u);
  EXPECT_EQ(bytes[0], 1);
  EXPECT_EQ(bytes[1], 1);
  // Little-endian int32 from offset 23: X-pos −7, ..., inner radius 258 at 39.
  EXPECT_EQ(std::vector<char>(bytes.begin() + 23, bytes.begin() + 27),
            (std::vector<char>{'\xF9', '\xFF', '\xFF', '\xFF'}));
  // 258 = 0x102, stored low byte first as 2, 1, 0, 0.
  EXPECT_EQ(std::vector<char>(bytes.begin() + 39, bytes.end()), (std::vector<char>{2, 1, 0, 0}));

  RingGeometry loaded = vq::DefaultRingGeometry();
  EXPECT_EQ(vq::LoadSettings(loaded, m_path), SettingsLoad::Loaded);
  EXPECT_EQ(loaded, saved);

  // A second save replaces the file, it does not append.
  ASSERT_TRUE(vq::SaveSettings(vq::DefaultRingGeometry(), m_path));
  EXPECT_EQ(Bytes().size(), 43u);
}

TEST_F(Settings, ForeignFileGivesTheDefaultsAndIsLeftAlone) {
  const std::string text = "[ring]\nxpos=1\nypos=2\nxsize=3\nysize=4\ninner=5\n";
  Write({text.begin(), text.end()});
  RingGeometry g{1, 2, 3, 4, 5};
  EXPECT_EQ(vq::LoadSettings(g, m_path), SettingsLoad::WrongSignature);
  // A wrong signature resets the values to the defaults rather than keeping the caller's.
  EXPECT_EQ(g, vq::DefaultRingGeometry());
  // Loading only reads; the foreign file keeps its bytes.
  EXPECT_EQ(Bytes(), std::vector<char>(text.begin(), text.end()));

  // Shorter than the signature.
  Write({1, 1, 'V'});
  g = {1, 2, 3, 4, 5};
  EXPECT_EQ(vq::LoadSettings(g, m_path), SettingsLoad::WrongSignature);
  EXPECT_EQ(g, vq::DefaultRingGeometry());
}

TEST_F(Settings, ShortFileKeepsDefaultsForTheValuesItDoesNotHoldInFull) {
  ASSERT_TRUE(vq::SaveSettings({1, 2, 3, 4, 5}, m_path));
  auto bytes = Bytes();
  bytes.resize(23 + 4 + 4 + 2);  // X-pos, Y-pos and half of X-size
  Write(bytes);
  RingGeometry g{9, 9, 9, 9, 9};
  EXPECT_EQ(vq::LoadSettings(g, m_path), SettingsLoad::Loaded);
  // The two values held in full are read; the cut X-size and everything after it come from the
  // defaults, not from the 9s passed in.
  EXPECT_EQ(g, (RingGeometry{1, 2, 390, 380, 35}));
}

TEST_F(Settings, MissingFileChangesNothing) {
  RingGeometry g{1, 2, 3, 4, 5};
  // Unlike a wrong signature, a missing file leaves the caller's values alone.
  EXPECT_EQ(vq::LoadSettings(g, m_path), SettingsLoad::NoFile);
  EXPECT_EQ(g, (RingGeometry{1, 2, 3, 4, 5}));
}

}  // namespace
