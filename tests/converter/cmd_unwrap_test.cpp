/*
 * Runs the `vq unwrap` command on a 600 × 440 test picture and compares its output with what the
 * library's PrepareRingUnwrap and UnwrapFrame produce for the same geometry. The fixture writes
 * ring.bmp into a fresh directory. Expected builds the reference panorama, and ReadBmpPixels reads
 * a result back as BGRX after checking its size. The tests cover the default geometry, a given
 * geometry with sharpening, a settings file found in the working directory, JPEG input and output,
 * and refused arguments that must leave no output file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "converter/settings.h"
#include "converter/unwrap.h"
#include "engine/engine.h"
#include "jpeg/jpeg_encoder.h"
#include "media/still/bmp.h"
#include "media/still/still_loader.h"
#include "tests/converter/test_dirs.h"

namespace {

namespace fs = std::filesystem;

int RunUnwrap(const fs::path& dir, const std::string& args, std::string& err) {
  return vq::testing::RunVq(dir, "unwrap " + args, err);
}

class UnwrapCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = vq::testing::MakeTestDir("vq_unwrap_cmd");
    // A 600 × 440 ring with colour changing across and down the picture, so
    // that any misplaced row or column shows.
    m_frame.resize(600 * 440);
    // Each pixel's low byte depends on x, the next byte on y and the third on x + y. A swapped or
    // shifted row or column therefore changes the pixel values.
    for (int y = 0; y < 440; ++y)
      for (int x = 0; x < 600; ++x)
        m_frame[y * 600 + x] = static_cast<std::uint32_t>((x * 7 % 256) | ((y * 3 % 256) << 8) |
                                                          (((x + y) % 256) << 16));
    std::string error;
    ASSERT_TRUE(vq::WriteBmp(m_dir / "ring.bmp", m_frame.data(), 600, 440, 32, error)) << error;
  }
  void TearDown() override { fs::remove_all(m_dir); }

  // The panorama the library makes of the ring frame.
  std::vector<std::uint32_t> Expected(const vq::RingGeometry& ring, bool sharpen) {
    vq::RingUnwrap state;
    std::string error;
    EXPECT_TRUE(vq::PrepareRingUnwrap(ring, 600, 440, state, error)) << error;
    vq::UnwrapFrame(state, m_frame.data(), sharpen);
    // The panorama buffer holds 4 bytes per pixel, so PanoramaBytes / 4 pixels are copied out.
    return {state.Panorama(), state.Panorama() + state.PanoramaBytes() / 4};
  }

  std::vector<std::uint32_t> ReadBmpPixels(const fs::path& path, int width, int height) {
    vq::BmpImage bmp;
    std::string error;
    EXPECT_TRUE(vq::ReadBmp(path, bmp, error)) << error;
    EXPECT_EQ(bmp.width, width);
    EXPECT_EQ(bmp.height, height);
    return vq::ToBgrx(bmp);
  }

  fs::path m_dir;
  std::vector<std::uint32_t> m_frame;
};

TEST_F(UnwrapCommand, WritesThePanoramaRowsOfTheUnwrapBuffer) {
  std::string err;
  ASSERT_EQ(RunUnwrap(m_dir, "ring.bmp pano.bmp", err), 0) << err;
  // With no geometry and no settings file, the default geometry is used, which makes a 478 × 155
  // panorama from a 600 × 440 frame.
  EXPECT_EQ(ReadBmpPixels(m_dir / "pano.bmp", 478, 155), Expected(vq::DefaultRingGeometry(), false));

  // The option is also accepted in the --geometry=value form. The expected size is taken from the
  // prepared unwrap state rather than written as fixed numbers.
  ASSERT_EQ(RunUnwrap(m_dir, "ring.bmp sharp.bmp --sharpen --geometry=101,41,380,370,20", err), 0) << err;
  const vq::RingGeometry given{101, 41, 380, 370, 20};
  vq::RingUnwrap state;
  std::string error;
  ASSERT_TRUE(vq::PrepareRingUnwrap(given, 600, 440, state, error));
  EXPECT_EQ(ReadBmpPixels(m_dir / "sharp.bmp", state.geometry.outW, state.geometry.outH),
            Expected(given, true));
}

TEST_F(UnwrapCommand, TakesTheSettingsFileOfTheCurrentDirectory) {
  const vq::RingGeometry saved{131, 51, 360, 340, 30};
  // The settings file is saved under its standard name in the directory where RunVq runs the
  // command, so it is picked up without a --settings option.
  ASSERT_TRUE(vq::SaveSettings(saved, m_dir / vq::kSettingsFileName));
  std::string err;
  ASSERT_EQ(RunUnwrap(m_dir, "ring.bmp pano.bmp", err), 0) << err;
  const vq::ConversionGeometry g = vq::DeriveGeometry(saved, 600, 440);
  EXPECT_EQ(ReadBmpPixels(m_dir / "pano.bmp", g.outW, g.outH), Expected(saved, false));
}

TEST_F(UnwrapCommand, ReadsAndWritesJpeg) {
  std::string error;
  ASSERT_TRUE(vq::WriteJpegFile(m_dir / "ring.jpg", m_frame.data(), 600, 440, 32, 90, error)) << error;
  std::string err;
  ASSERT_EQ(RunUnwrap(m_dir, "ring.jpg pano.JPG", err), 0) << err;
  std::ifstream in(m_dir / "pano.JPG", std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  // The JPEG output is decoded with the project's own loader. Only its size is checked, because
  // JPEG is lossy and the pixels would not match exactly.
  vq::Engine engine(vq::PanorecProfile());
  vq::StillLoader loader(engine);
  const vq::StillDecodeResult decoded = loader.LoadJpegBytes(bytes);
  ASSERT_TRUE(decoded.ok);
  EXPECT_EQ(decoded.width, 478);
  EXPECT_EQ(decoded.height, 155);
}

TEST_F(UnwrapCommand, RefusalsAreClearAndWriteNothing) {
  struct Case {
    const char* args;
    int status;
    const char* says;
  };
  // text.bmp has a .bmp name but text content, so the command must detect the format from the
  // content and not from the extension.
  std::ofstream(m_dir / "text.bmp") << "hello";
  const Case cases[] = {
      {"ring.bmp out.bmp --geometry 115,35,390,380,190", 1, "Error Monitoring: The inner circle"},
      {"ring.bmp out.bmp --geometry 115,35,2,380,1", 1, "too small"},
      {"missing.bmp out.bmp", 1, "Error Monitoring: missing.bmp: No such file"},
      {"text.bmp out.bmp", 1, "neither a BMP nor a JPEG"},
      {"ring.bmp out.bmp --settings nowhere.ini", 1, "Settings file not found"},
      {"ring.bmp out.bmp --geometry 1,2,3", 2, "five whole numbers"},
      {"ring.bmp out.bmp --geometry 115,35,390,380,35 --settings x.ini", 2, "not both"},
      {"ring.bmp", 2, "usage: vq unwrap"},
      {"ring.bmp out.bmp --geometry", 2, "needs a value"},
  };
  for (const Case& c : cases) {
    std::string err;
    EXPECT_EQ(RunUnwrap(m_dir, c.args, err), c.status) << c.args;
    EXPECT_NE(err.find(c.says), std::string::npos) << c.args << ": " << err;
    // Every refusal happens before output.bmp is written, whether it exits with status 1 (bad
    // input or settings) or 2 (bad arguments).
    EXPECT_FALSE(fs::exists(m_dir / "out.bmp")) << c.args;
  }
}

}  // namespace
