#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "media/avi_file.h"
#include "tests/converter/ring_movies.h"
#include "tests/converter/test_dirs.h"

namespace {

namespace fs = std::filesystem;

class ConvertCommand : public ::testing::Test {
 protected:
  void SetUp() override { m_dir = vq::testing::MakeTestDir("vq_convert_cmd"); }
  void TearDown() override { fs::remove_all(m_dir); }

  int Run(const std::string& args, std::string& err) { return vq::testing::RunVq(m_dir, "convert " + args, err); }

  fs::path m_dir;
};

TEST_F(ConvertCommand, ConvertsWithProgressAndAppendsTheExtension) {
  vq::testing::WriteRingMovie(m_dir / "ring.avi", 160, 120, 12, 25, 1);
  std::string err;
  ASSERT_EQ(Run("ring.avi pano --codec rawvideo --sharpen --geometry 115,35,390,380,40", err), 0) << err;
  EXPECT_NE(err.find("12/12 frames"), std::string::npos) << err;
  EXPECT_NE(err.find("fps"), std::string::npos) << err;
  EXPECT_NE(err.find("Successful termination: AVI file converted successfully"), std::string::npos) << err;
  auto out = vq::avi::AviFile::Open(m_dir / "pano.avi");
  ASSERT_TRUE(out);
  vq::avi::AviStream* video = out->GetStream(vq::avi::kStreamTypeVideo, 0);
  ASSERT_TRUE(video);
  EXPECT_EQ(video->Length(), 12);
  // Inner radius 40 scales to round(160 / 600 · 40) = 11 rows: 52 − 11 = 41.
  EXPECT_EQ(video->Info().frame.bottom, 41);
}

TEST_F(ConvertCommand, FailuresExitNonZeroWithAMessage) {
  vq::testing::WriteRingMovie(m_dir / "ring.avi", 64, 48, 2, 25, 1);
  std::ofstream(m_dir / "kept.avi") << "keep me";
  struct Case {
    const char* args;
    int status;
    const char* says;
  };
  const Case cases[] = {
      {"missing.avi kept.avi", 1, "Error Monitoring: AVI file not found!"},
      {"ring.avi ring.avi --codec rawvideo", 1, "input movie itself"},
      {"ring.avi kept.avi --geometry 115,35,390,380,500", 1, "inner circle"},
      {"ring.avi out.avi --codec no-such-codec", 2, "no codec named"},
      {"ring.avi out.avi --bitrate 800 --quality 50", 2, "not both"},
      {"ring.avi out.avi --quality 101", 2, "0 to 100"},
      {"ring.avi", 2, "usage: vq convert"},
  };
  for (const Case& c : cases) {
    std::string err;
    EXPECT_EQ(Run(c.args, err), c.status) << c.args;
    EXPECT_NE(err.find(c.says), std::string::npos) << c.args << ": " << err;
  }
  std::ifstream kept(m_dir / "kept.avi");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep me");
  EXPECT_FALSE(fs::exists(m_dir / "out.avi"));
}

}  // namespace
