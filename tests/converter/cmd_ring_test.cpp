// `vq ring`, and `--auto` of `vq unwrap` and `vq convert`: the ring found in a
// picture or a movie, told as a line `--geometry` takes back, and used.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "converter/ring_detect.h"
#include "converter/ring_options.h"
#include "converter/unwrap.h"
#include "media/movie/movie_file.h"
#include "media/still/bmp.h"
#include "tests/converter/synthetic_rings.h"
#include "tests/converter/test_dirs.h"

namespace {

namespace fs = std::filesystem;

// Each test works in a fresh directory with one synthetic ring. Its centre is deliberately off the
// picture's middle, and it has reflection and noise, so a detector that merely guessed the centre
// would fail ExpectTheRing.
class RingCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = vq::testing::MakeTestDir("vq_ring_cmd");
    m_ring.width = 320, m_ring.height = 240;
    m_ring.cx = 163, m_ring.cy = 118, m_ring.outer = 108, m_ring.inner = 34;
    m_ring.reflection = true, m_ring.noise = 8;
  }
  void TearDown() override { fs::remove_all(m_dir); }

  // Runs vq; `out` gets standard output, `err` standard error.
  int Run(const std::string& args, std::string& out, std::string& err) {
    // Standard output goes to a file in the test directory and is read back, because RunVq returns
    // only standard error.
    const int status = vq::testing::RunVq(m_dir, args + " > stdout.txt", err);
    std::ifstream in(m_dir / "stdout.txt");
    out.assign(std::istreambuf_iterator<char>(in), {});
    return status;
  }

  void WritePicture(const fs::path& name, const std::vector<std::uint32_t>& pixels) {
    std::string error;
    ASSERT_TRUE(vq::WriteBmp(m_dir / name, pixels.data(), m_ring.width, m_ring.height, 32, error)) << error;
  }

  // The geometry of a "geometry: --geometry ..." line, which must be the
  // first line of `out`.
  vq::RingGeometry PrintedGeometry(const std::string& out) {
    const std::string prefix = "geometry: --geometry ";
    vq::RingGeometry g;
    // rfind(prefix, 0) returns 0 only when out starts with the prefix. When it does not, the min
    // on the next line keeps substr within range, so the parse fails cleanly instead of throwing.
    EXPECT_EQ(out.rfind(prefix, 0), 0u) << out;
    const std::string rest = out.substr(std::min(prefix.size(), out.size()));
    EXPECT_TRUE(vq::ParseRingGeometry(rest.substr(0, rest.find('\n')), g)) << out;
    return g;
  }

  // The printed geometry stands for the generated ring: centre within 2
  // pixels, radii within 2 %.
  void ExpectTheRing(const vq::RingGeometry& g) {
    // The geometry is turned back into circles in picture pixels, so it can be compared with the
    // generated ring regardless of how it is scaled.
    const vq::RingCircles c = vq::CirclesFromGeometry(g, m_ring.width, m_ring.height);
    EXPECT_LE(std::hypot(c.cx - m_ring.cx, c.cy - m_ring.cy), 2.0f) << c.cx << ", " << c.cy;
    EXPECT_LE(std::fabs(c.outer - m_ring.outer), 0.02f * m_ring.outer) << c.outer;
    EXPECT_LE(std::fabs(c.inner - m_ring.inner), 0.02f * m_ring.inner) << c.inner;
  }

  fs::path m_dir;
  vq::testing::SyntheticRing m_ring;
};

TEST_F(RingCommand, TellsTheRingOfAPictureOrAMovie) {
  WritePicture("ring.bmp", vq::testing::MakeRingPicture(m_ring));
  std::string out, err;
  ASSERT_EQ(Run("ring ring.bmp", out, err), 0) << err;
  ExpectTheRing(PrintedGeometry(out));
  EXPECT_NE(out.find("\nconfidence: "), std::string::npos) << out;
  // A found ring prints exactly two lines: the geometry line and the confidence line.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2) << out;

  std::string why;
  ASSERT_TRUE(vq::testing::WriteSyntheticRingMovie(m_dir / "ring.avi", m_ring, 12, "mjpeg", why)) << why;
  ASSERT_EQ(Run("ring ring.avi", out, err), 0) << err;
  ExpectTheRing(PrintedGeometry(out));
}

TEST_F(RingCommand, NoRingIsSaidAndFails) {
  // An all-black 320 × 240 picture gives the detector no edges to find.
  WritePicture("black.bmp", std::vector<std::uint32_t>(320 * 240, 0));
  std::string out, err;
  EXPECT_EQ(Run("ring black.bmp", out, err), 1);
  // With no ring, only the confidence line is printed, and it reads 0.00.
  EXPECT_EQ(out, "confidence: 0.00\n");
  EXPECT_NE(err.find("vq ring: no ring found in black.bmp"), std::string::npos) << err;

  // A missing input fails before any detection, so nothing is printed on standard output.
  EXPECT_EQ(Run("ring missing.avi", out, err), 1);
  EXPECT_TRUE(out.empty()) << out;
  EXPECT_FALSE(err.empty());
  // Status 2 means a usage error (no input given), as opposed to 1, which means a failure while
  // running.
  EXPECT_EQ(Run("ring", out, err), 2);
}

TEST_F(RingCommand, UnwrapAutoUsesTheRingOrKeepsTheGivenGeometry) {
  WritePicture("ring.bmp", vq::testing::MakeRingPicture(m_ring));
  std::string out, err;
  ASSERT_EQ(Run("unwrap ring.bmp pano.bmp --auto", out, err), 0) << err;
  const vq::RingGeometry found = PrintedGeometry(out);
  ExpectTheRing(found);
  // The expected panorama size comes from the same derivation the command uses, applied to the
  // printed geometry.
  const vq::ConversionGeometry g = vq::DeriveGeometry(found, m_ring.width, m_ring.height);
  vq::BmpImage pano;
  std::string error;
  ASSERT_TRUE(vq::ReadBmp(m_dir / "pano.bmp", pano, error)) << error;
  EXPECT_EQ(pano.width, g.outW);
  EXPECT_EQ(pano.height, g.outH);
  // The printed line, pasted back, gives the same panorama.
  ASSERT_EQ(Run("unwrap ring.bmp again.bmp --geometry " + vq::FormatRingGeometry(found), out, err), 0) << err;
  std::ifstream a(m_dir / "pano.bmp", std::ios::binary), b(m_dir / "again.bmp", std::ios::binary);
  // The two files are compared byte for byte, so the printed geometry must reproduce the automatic
  // one exactly, with nothing lost to rounding in the text.
  EXPECT_TRUE(std::equal(std::istreambuf_iterator<char>(a), {}, std::istreambuf_iterator<char>(b), {}));

  // No ring: said on standard error, and the given geometry is used.
  WritePicture("black.bmp", std::vector<std::uint32_t>(320 * 240, 0));
  // When --auto finds nothing it falls back to the given --geometry. It still exits with 0 and
  // prints that geometry in the same line format.
  ASSERT_EQ(Run("unwrap black.bmp kept.bmp --auto --geometry 101,41,380,370,20", out, err), 0) << err;
  EXPECT_EQ(out, "geometry: --geometry 101,41,380,370,20\n");
  EXPECT_NE(err.find("no ring found in black.bmp"), std::string::npos) << err;
  EXPECT_NE(err.find("keeping 101,41,380,370,20"), std::string::npos) << err;
  // The kept geometry's output size is derived for the 320 × 240 picture. It differs from the
  // found ring's size, so this check tells which geometry was used.
  const vq::ConversionGeometry kept = vq::DeriveGeometry({101, 41, 380, 370, 20}, 320, 240);
  ASSERT_TRUE(vq::ReadBmp(m_dir / "kept.bmp", pano, error)) << error;
  EXPECT_EQ(pano.width, kept.outW);
  EXPECT_EQ(pano.height, kept.outH);
}

TEST_F(RingCommand, ConvertAutoFindsTheRingInTheMovie) {
  std::string why;
  ASSERT_TRUE(vq::testing::WriteSyntheticRingMovie(m_dir / "ring.avi", m_ring, 12, "mjpeg", why)) << why;
  std::string out, err;
  ASSERT_EQ(Run("convert ring.avi pano.avi --codec rawvideo --auto", out, err), 0) << err;
  const vq::RingGeometry found = PrintedGeometry(out);
  ExpectTheRing(found);
  auto movie = vq::avi::AviFile::Open(m_dir / "pano.avi");
  ASSERT_TRUE(movie);
  vq::avi::AviStream* video = movie->GetStream(vq::avi::kStreamTypeVideo, 0);
  ASSERT_TRUE(video);
  const vq::ConversionGeometry g = vq::DeriveGeometry(found, m_ring.width, m_ring.height);
  // The AVI frame rectangle's right and bottom give the panorama's width and height.
  EXPECT_EQ(video->Info().frame.right, g.outW);
  EXPECT_EQ(video->Info().frame.bottom, g.outH);

  // An unreadable input is told once, by the conversion.
  ASSERT_EQ(Run("convert missing.avi pano2.avi --auto", out, err), 1);
  EXPECT_TRUE(out.empty()) << out;
  EXPECT_NE(err.find("AVI file not found!"), std::string::npos) << err;
}

}  // namespace
