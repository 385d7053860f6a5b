/*
 * Tests the render subcommand end to end. SetUp writes a striped 1600x800 JPEG into a temporary
 * directory for this process, and TearDown deletes that directory. Each test runs the binary
 * through std::system with its own arguments. It then reads the written BMP back and checks the
 * centre colour, the frame size and depth, or byte equality between runs. Expected gives the
 * colour a column should show, and ExpectNear compares colours with room for JPEG loss.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "jpeg/jpeg_encoder.h"
#include "media/still/bmp.h"

namespace vq {
namespace {

namespace fs = std::filesystem;

// Eight stripes of 200 columns with distinct colours; the lower half of the
// picture (the ground) is darker than the upper half.
constexpr std::uint32_t kStripes[8] = {0xE00000, 0x00E000, 0x0000E0, 0xE0E000,
                                       0xE000E0, 0x00E0E0, 0xE0E0E0, 0x808000};

// column / 200 picks one of the eight stripes for columns 0 to 1599. For ground, shifting right by
// one halves every byte, and the mask clears the bit that each byte's low bit pushes into the byte
// below it. For example, 0xE0E000 becomes 0x707000.
std::uint32_t Expected(std::int32_t column, bool ground) {
  const std::uint32_t c = kStripes[column / 200];
  return ground ? (c >> 1) & 0x7F7F7F : c;
}

class RenderCommand : public testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps test processes that run at the same time out of each
    // other's files.
    dir_ = fs::temp_directory_path() / ("vq_render_test_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    std::vector<std::uint32_t> pixels(1600 * 800);
    // Buffer rows with r < 400 get the darker ground colours.
    for (std::int32_t r = 0; r < 800; ++r)
      for (std::int32_t c = 0; c < 1600; ++c) pixels[static_cast<std::size_t>(r) * 1600 + c] = Expected(c, r < 400);
    std::string error;
    ASSERT_TRUE(WriteJpegFile(In(), pixels.data(), 1600, 800, 32, 95, error)) << error;
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path In() const { return dir_ / "pano.jpg"; }
  fs::path Out(const char* name) const { return dir_ / name; }

  static int Run(const std::string& args) {
    // Output is thrown away, so only the exit code matters. A process that did not exit normally,
    // such as one killed by a signal, reports -1, which no case expects.
    const int status = std::system((std::string(VQ_BINARY) + " render " + args + " >/dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // The colour at the frame centre (image-plane offsets 0, 0) of a rendered BMP.
  static std::uint32_t Centre(const fs::path& bmpPath, std::int32_t bits = 32) {
    BmpImage bmp;
    std::string error;
    EXPECT_TRUE(ReadBmp(bmpPath, bmp, error)) << error;
    EXPECT_EQ(bmp.bitsPerPixel, bits);
    const auto pixels = ToBgrx(bmp);
    // Centre column (width - 1) >> 1 and row height >> 1. For a 320x240 frame that is column 159,
    // row 120. If decoding fails, the EXPECTs above record the failure and 0 is returned.
    const std::int32_t c = (bmp.width - 1) >> 1, r = bmp.height >> 1;
    return pixels.empty() ? 0 : pixels[static_cast<std::size_t>(r) * bmp.width + c] & 0xFFFFFF;
  }

  fs::path dir_;
};

// Each of the three colour bytes is checked on its own with a tolerance of 24, which absorbs JPEG
// loss and filtering at stripe colours.
void ExpectNear(std::uint32_t got, std::uint32_t want) {
  for (int shift = 0; shift < 24; shift += 8)
    EXPECT_NEAR(static_cast<int>((got >> shift) & 255), static_cast<int>((want >> shift) & 255), 24)
        << std::hex << got << " vs " << want;
}

TEST_F(RenderCommand, ViewFollowsPanAndTilt) {
  // Pan 0 looks at the picture's centre column, each degree is 1600/360
  // columns, positive tilt looks down at the ground.
  struct Case {
    const char* options;
    std::int32_t column;
    bool ground;
  };
  // Column = 800 + pan · 1600/360, wrapped. Pan 22.5 gives 900, stripe 4. Pan 157.5 gives 1500.
  // Pan -157.5 gives 100. Pan 202.5 gives 1700, which wraps to 100. Negative tilt looks up into
  // the sky.
  for (const Case& c : {Case{"--pan 22.5 --tilt -10 --quality draft", 900, false},
                        Case{"--pan -67.5 --tilt -10", 500, false}, Case{"--pan 157.5 --tilt 30", 1500, true},
                        Case{"--pan -157.5 --tilt -30", 100, false},
                        Case{"--pan 202.5 --tilt 10 --fov 40 --quality mixed", 100, true}}) {
    const fs::path out = Out("view.bmp");
    ASSERT_EQ(Run(In().string() + " " + out.string() + " " + c.options), 0) << c.options;
    ExpectNear(Centre(out), Expected(c.column, c.ground));
  }
}

TEST_F(RenderCommand, WithoutViewOptionsShowsTheInitialView) {
  ASSERT_EQ(Run(In().string() + " " + Out("initial.bmp").string()), 0);
  // The default view must match pan -90, tilt 0 byte for byte. The pan -89 run shows the
  // comparison is fine enough to notice a one-degree change.
  ASSERT_EQ(Run(In().string() + " " + Out("explicit.bmp").string() + " --pan -90 --tilt 0"), 0);
  ASSERT_EQ(Run(In().string() + " " + Out("other.bmp").string() + " --pan -89"), 0);
  const auto bytes = [](const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_EQ(bytes(Out("initial.bmp")), bytes(Out("explicit.bmp")));
  EXPECT_NE(bytes(Out("initial.bmp")), bytes(Out("other.bmp")));
}

TEST_F(RenderCommand, FrameSizeDepthAndFormat) {
  // The panoview program's frame is expected to be 320x240. --bpp 24 must carry through to the BMP
  // header.
  ASSERT_EQ(Run(In().string() + " " + Out("a.bmp").string() + " --program panoview --bpp 24 --pan 22.5"), 0);
  BmpImage bmp;
  std::string error;
  ASSERT_TRUE(ReadBmp(Out("a.bmp"), bmp, error)) << error;
  EXPECT_EQ(bmp.width, 320);
  EXPECT_EQ(bmp.height, 240);
  EXPECT_EQ(bmp.bitsPerPixel, 24);
  // A .jpg output name must produce a JPEG file. Only a non-trivial size is checked, not the
  // contents.
  ASSERT_EQ(Run(In().string() + " " + Out("b.jpg").string() + " --frames 3 --sharpen --fog"), 0);
  EXPECT_GT(fs::file_size(Out("b.jpg")), 100u);
}

// One render thread writes the file that every core writes.
TEST_F(RenderCommand, OneThreadWritesTheSameFile) {
  // An odd frame size means rows may not split evenly across threads. The size bound below checks
  // that 32-bit pixel data was written, not just a header.
  const std::string view = " --pan 40 --tilt 20 --size 641x359 --sharpen --frames 2";
  ASSERT_EQ(Run(In().string() + " " + Out("one.bmp").string() + view + " --threads 1"), 0);
  ASSERT_EQ(Run(In().string() + " " + Out("all.bmp").string() + view + " --threads 3"), 0);
  std::ifstream one(Out("one.bmp"), std::ios::binary), all(Out("all.bmp"), std::ios::binary);
  const std::string a((std::istreambuf_iterator<char>(one)), {}), b((std::istreambuf_iterator<char>(all)), {});
  EXPECT_GT(a.size(), 641u * 359u * 4u);
  // Identical bytes show that the thread count does not change the result.
  EXPECT_TRUE(a == b);
}

TEST_F(RenderCommand, EffectsReachTheFile) {
  ASSERT_EQ(Run(In().string() + " " + Out("plain.bmp").string() + " --pan 22.5"), 0);
  ASSERT_EQ(Run(In().string() + " " + Out("inv.bmp").string() + " --pan 22.5 --inverse"), 0);
  // --inverse complements each colour channel, so the centre of the inverted file is the bitwise
  // complement of the plain one in the low 24 bits.
  EXPECT_EQ(Centre(Out("inv.bmp")), ~Centre(Out("plain.bmp")) & 0xFFFFFF);
}

TEST_F(RenderCommand, FailuresExitNonZeroAndWriteNothing) {
  struct Case {
    std::string args;
    int status;
  };
  const std::string out = Out("never.bmp").string();
  const fs::path broken = Out("broken.jpg");
  { std::ofstream(broken) << "not a picture"; }
  // Bad or conflicting options, a missing argument list and an unsupported output extension exit
  // with 2. An input that is missing or cannot be decoded exits with 1. In every case the output
  // file must not appear.
  for (const Case& c : {Case{In().string() + " " + out + " --tilt 91", 2}, Case{In().string() + " " + out + " --fov 0", 2},
                        Case{In().string() + " " + out + " --quality best", 2}, Case{In().string() + " " + out + " --frames 0", 2},
                        Case{In().string() + " " + out + " --inverse --fog", 2}, Case{In().string() + " " + out + " --bogus", 2},
                        Case{In().string() + " " + out + " --threads 0", 2}, Case{In().string() + " " + out + " --threads 9", 2},
                        Case{In().string() + " " + Out("x.png").string(), 2}, Case{"", 2},
                        Case{Out("missing.jpg").string() + " " + out, 1}, Case{broken.string() + " " + out, 1}}) {
    EXPECT_EQ(Run(c.args), c.status) << c.args;
    EXPECT_FALSE(fs::exists(out)) << c.args;
  }
}

TEST_F(RenderCommand, ProjectionsAndSize) {
  // The little planet looks straight down: ground in the middle, sky at the corners.
  const fs::path planet = Out("planet.bmp");
  // The stereographic projection with no view options opens looking straight down.
  ASSERT_EQ(Run(In().string() + " " + planet.string() + " --projection stereographic --size 300x200"), 0);
  BmpImage bmp;
  std::string error;
  ASSERT_TRUE(ReadBmp(planet, bmp, error)) << error;
  EXPECT_EQ(bmp.width, 300);
  EXPECT_EQ(bmp.height, 200);
  const auto pixels = ToBgrx(bmp);
  // Ground stripes are halved values of 0xE0 or less, so no channel is above 0x70. Every sky
  // stripe has a channel of at least 0x80, so 0x78 separates the two.
  const auto brightest = [](std::uint32_t p) { return std::max({p & 255, (p >> 8) & 255, (p >> 16) & 255}); };
  // Ground colours reach at most 0x70 in any channel, sky colours at least 0x80.
  EXPECT_LT(brightest(Centre(planet)), 0x78u);
  // The four corners: the first and last pixel of the first row, then the first and last pixel of
  // the last row.
  for (const std::size_t corner : {std::size_t{0}, std::size_t{299}, std::size_t{199 * 300}, std::size_t{200 * 300 - 1}})
    EXPECT_GT(brightest(pixels[corner]), 0x78u) << corner;
  // Every projection looks ahead where the view points.
  for (const char* projection : {"flat", "stereographic", "fisheye", "pannini"}) {
    const fs::path out = Out("ahead.bmp");
    // Pan 22.5 with tilt -10 puts column 900's sky stripe at the centre, whatever the projection.
    ASSERT_EQ(Run(In().string() + " " + out.string() + " --pan 22.5 --tilt -10 --projection " + projection), 0);
    ExpectNear(Centre(out), Expected(900, false));
  }
}

TEST_F(RenderCommand, ProjectionOptionErrorsSayWhatIsWrong) {
  struct Case {
    std::string options, message;
  };
  const std::string out = Out("never.bmp").string();
  for (const Case& c :
       {Case{"--projection mercator", "--projection must be flat, stereographic, fisheye or pannini"},
        Case{"--projection fisheye --fov 361", "--fov must be above 0 and at most 360 degrees for the fisheye projection"},
        Case{"--fov 331 --projection stereographic", "at most 330 degrees for the stereographic projection"},
        Case{"--projection pannini --fov 281", "at most 280 degrees for the pannini projection"},
        Case{"--projection flat --fov 151", "--fov must be above 0 and at most 150 degrees"},
        Case{"--projection pannini --tilt 91", "--tilt must lie between -90 and 90 degrees for the pannini projection"},
        Case{"--projection stereographic --tilt -181", "between -180 and 180 degrees for the stereographic"},
        Case{"--size 16385x100", "--size needs WIDTHxHEIGHT, each 2 to 16384"},
        Case{"--size 640", "--size needs WIDTHxHEIGHT"}}) {
    const fs::path err = Out("stderr.txt");
    // stderr goes to a file so the message text can be searched. Each expected message only has to
    // appear somewhere in the output.
    const int status = std::system((std::string(VQ_BINARY) + " render " + In().string() + " " + out + " " +
                                    c.options + " >/dev/null 2>" + err.string())
                                       .c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << c.options;
    std::ifstream in(err);
    const std::string text(std::istreambuf_iterator<char>(in), {});
    EXPECT_NE(text.find(c.message), std::string::npos) << c.options << ": " << text;
    EXPECT_FALSE(fs::exists(out)) << c.options;
  }
}

}  // namespace
}  // namespace vq
