#include "media/still/still_loader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "still_jpeg_fixture.h"

namespace vq {
namespace {

using test::CmykJpeg;
using test::EncodeJpeg;
using test::RecordedMessages;
using test::TempPath;
using test::UniformJpeg;

std::uint8_t Blue(std::uint32_t p) { return p & 0xFF; }
std::uint8_t Green(std::uint32_t p) { return (p >> 8) & 0xFF; }
std::uint8_t Red(std::uint32_t p) { return (p >> 16) & 0xFF; }

void ExpectNotPanoramaMessage(const RecordedMessages& messages) {
  ASSERT_EQ(messages.all().size(), 1u);
  EXPECT_EQ(messages.all()[0].text,
            "Not a true panorama format.\r\nPlease use true image file format");
  EXPECT_EQ(messages.all()[0].title, "VQ Error Monitoring");
  EXPECT_EQ(messages.all()[0].icon, MessageIcon::Warning);
}

void ExpectBlackFallback(const StillLoader& loader, const Engine& engine) {
  EXPECT_EQ(loader.width(), 1200);
  EXPECT_EQ(loader.height(), 300);
  EXPECT_EQ(engine.image.width, 1200);
  EXPECT_EQ(engine.image.height, 300);
  EXPECT_EQ(engine.image.rowStride, 4800);
  ASSERT_EQ(loader.block().size(), 1204u * 304u);
  EXPECT_EQ(engine.image.pixels, loader.block().data());
  EXPECT_TRUE(engine.prepared);
  EXPECT_TRUE(std::ranges::all_of(loader.block(), [](std::uint32_t p) { return p == 0; }));
}

// Top half red, bottom half blue; green rises from the left edge to the right.
std::uint32_t HalvesWithGreenRamp(int width, int height, int x, int yFromTop) {
  const std::uint32_t green = static_cast<std::uint32_t>(x * 255 / (width - 1)) << 8;
  return (yFromTop < height / 2 ? 0xFF0000u : 0x0000FFu) | green;
}

struct DecodeCase {
  const char* name;
  int width;
  int height;
  int flags;
  int subsampling;
};

class StillDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(StillDecode, StoresBottomRowFirstInBgrxWithStride4W) {
  const DecodeCase c = GetParam();
  const auto jpeg = EncodeJpeg(
      c.width, c.height,
      [&](int x, int y) { return HalvesWithGreenRamp(c.width, c.height, x, y); }, c.flags,
      c.subsampling);
  Engine engine(PanorecProfile());
  StillLoader loader(engine);

  const StillDecodeResult r = loader.LoadJpegBytes(jpeg);

  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.width, c.width);
  EXPECT_EQ(r.height, c.height);
  EXPECT_EQ(engine.image.width, c.width);
  EXPECT_EQ(engine.image.height, c.height);
  EXPECT_EQ(engine.image.rowStride, 4 * c.width);
  ASSERT_EQ(loader.block().size(), static_cast<std::size_t>(c.width + 4) * (c.height + 4));
  ASSERT_EQ(engine.image.pixels, loader.block().data());
  EXPECT_FALSE(engine.prepared);  // the caller prepares once the picture is in

  const std::uint32_t* px = engine.image.pixels;
  const std::size_t w = static_cast<std::size_t>(c.width);
  const std::uint32_t bottomLeft = px[0];
  const std::uint32_t bottomRight = px[w - 1];
  const std::uint32_t topLeft = px[(c.height - 1) * w];
  EXPECT_GT(Blue(bottomLeft), 200);
  EXPECT_LT(Red(bottomLeft), 60);
  EXPECT_GT(Red(topLeft), 200);
  EXPECT_LT(Blue(topLeft), 60);
  EXPECT_LT(Green(bottomLeft), 40);
  EXPECT_GT(Green(bottomRight), 215);
}

INSTANTIATE_TEST_SUITE_P(
    Jpegs, StillDecode,
    ::testing::Values(DecodeCase{"Progressive1600x800", 1600, 800, TJFLAG_PROGRESSIVE, TJSAMP_444},
                      DecodeCase{"Baseline420Odd", 203, 99, 0, TJSAMP_420},
                      DecodeCase{"ProgressiveTwoRows", 64, 2, TJFLAG_PROGRESSIVE, TJSAMP_444}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StillDecode, GreyscaleJpegFillsAllThreeChannels) {
  const auto jpeg = EncodeJpeg(32, 16, [](int, int) { return 0x909090u; }, 0, TJSAMP_GRAY);
  Engine engine(PanorecProfile());
  StillLoader loader(engine);
  ASSERT_TRUE(loader.LoadJpegBytes(jpeg).ok);
  const std::uint32_t p = engine.image.pixels[5 * 32 + 7];
  EXPECT_NEAR(Blue(p), 0x90, 2);
  EXPECT_EQ(Blue(p), Green(p));
  EXPECT_EQ(Green(p), Red(p));
}

// A JPEG whose frame header claims another size than it was encoded with.
std::vector<std::uint8_t> WithClaimedSize(std::vector<std::uint8_t> jpeg, int width, int height) {
  for (std::size_t i = 0; i + 8 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
      jpeg[i + 5] = static_cast<std::uint8_t>(height >> 8);
      jpeg[i + 6] = static_cast<std::uint8_t>(height);
      jpeg[i + 7] = static_cast<std::uint8_t>(width >> 8);
      jpeg[i + 8] = static_cast<std::uint8_t>(width);
      return jpeg;
    }
  ADD_FAILURE() << "no frame header";
  return jpeg;
}

std::vector<std::uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

struct RefusedCase {
  const char* name;
  std::vector<std::uint8_t> bytes;
  StillProblem problem;
  const char* says;  // words of the message, after the file's name
};

std::vector<RefusedCase> RefusedPictures() {
  const auto small = UniformJpeg(16, 16);
  using P = StillProblem;
  return {
      {"Empty", {}, P::NotJpeg, " is not a JPEG picture."},
      {"Text", Bytes("This is a text file, not a picture.\n"), P::NotJpeg, " is not a JPEG picture."},
      {"HeaderOnly", {small.begin(), small.begin() + 20}, P::Undecodable, " does not decode as a JPEG picture ("},
      {"OneByOne", UniformJpeg(1, 1), P::TooSmall, " is too small (1 × 1): a panorama needs at least 2 × 2 pixels."},
      {"HeightOne", UniformJpeg(64, 1), P::TooSmall, " is too small (64 × 1)"},
      {"Claims60000x60000", WithClaimedSize(small, 60000, 60000), P::TooLarge, " is too large (60000 × 60000): "},
      {"ClaimsJustOverCap", WithClaimedSize(small, 16385, 8192), P::TooLarge, " is too large (16385 × 8192): "},
  };
}

class StillRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(StillRefused, LoadJpegBytesKeepsThePreviousPictureAndSaysWhy) {
  Engine engine(PanorecProfile());
  StillLoader loader(engine);
  ASSERT_TRUE(loader.LoadJpegBytes(UniformJpeg(48, 24)).ok);
  const std::uint32_t* before = engine.image.pixels;

  const StillDecodeResult r = loader.LoadJpegBytes(GetParam().bytes);

  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.decode.problem, GetParam().problem);
  EXPECT_EQ(r.width, 48);
  EXPECT_EQ(r.height, 24);
  EXPECT_EQ(engine.image.pixels, before);
  EXPECT_EQ(engine.image.width, 48);
  EXPECT_EQ(engine.image.height, 24);
}

TEST_P(StillRefused, LoadStillFileShowsBlackFallbackAndSaysWhy) {
  TempPath file("picture.jpg");
  file.Write(GetParam().bytes);
  Engine engine(PanorecProfile());
  StillLoader loader(engine);
  RecordedMessages messages;

  EXPECT_EQ(loader.LoadStillFile(file.str()), 0);

  ExpectBlackFallback(loader, engine);
  EXPECT_FALSE(loader.shown());
  ASSERT_EQ(messages.all().size(), 1u);
  const Message& m = messages.all()[0];
  EXPECT_EQ(m.text.rfind(file.str() + GetParam().says, 0), 0u) << m.text;
  EXPECT_EQ(m.text, loader.refusal());
  EXPECT_EQ(m.title, "VQ Error Monitoring");
  EXPECT_EQ(m.icon, MessageIcon::Warning);
}

INSTANTIATE_TEST_SUITE_P(Bytes, StillRefused, ::testing::ValuesIn(RefusedPictures()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StillBlockPixels, AddsSlackAndRefusesSizesOutOfRange) {
  struct Case {
    std::int64_t width, height;
    std::size_t expected;
  };
  const Case cases[] = {
      {1600, 800, 1604u * 804u},
      {1, 1, 25u},
      {16384, 8192, 16388u * 8196u},
      {16385, 8192, 0},
      {60000, 60000, 0},
      {65535, 65535, 0},
      {0, 800, 0},
      {1600, -1, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(StillBlockPixels(c.width, c.height), c.expected) << c.width << "x" << c.height;
}

struct ProfileCase {
  const char* name;
  bool multipleOf4;
  int width;
  int height;
  bool shown;
};

class StillProfile : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(StillProfile, SizeRuleDecidesBetweenPictureAndFallback) {
  const ProfileCase c = GetParam();
  TempPath file("picture.jpg");
  file.Write(UniformJpeg(c.width, c.height, TJFLAG_PROGRESSIVE));
  Engine engine(c.multipleOf4 ? PanoviewProfile() : PanorecProfile());
  StillLoader loader(engine);
  RecordedMessages messages;

  EXPECT_EQ(loader.LoadStillFile(file.str()), 0);

  if (c.shown) {
    EXPECT_EQ(engine.image.width, c.width);
    EXPECT_EQ(engine.image.height, c.height);
    EXPECT_TRUE(engine.prepared);
    EXPECT_TRUE(messages.all().empty());
  } else {
    ExpectBlackFallback(loader, engine);
    ExpectNotPanoramaMessage(messages);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, StillProfile,
    ::testing::Values(ProfileCase{"Panorec1601x800", false, 1601, 800, true},
                      ProfileCase{"Panoview1601x800", true, 1601, 800, false},
                      ProfileCase{"Panoview1600x802", true, 1600, 802, false},
                      ProfileCase{"Panoview1600x800", true, 1600, 800, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StillFile, NameOfOnlySpacesReturnsOneAndChangesNothing) {
  Engine engine(PanorecProfile());
  StillLoader loader(engine);
  ASSERT_TRUE(loader.LoadJpegBytes(UniformJpeg(48, 24)).ok);
  const std::uint32_t* before = engine.image.pixels;
  RecordedMessages messages;

  for (const char* name : {"", " ", "     "}) {
    EXPECT_EQ(loader.LoadStillFile(name), 1) << '"' << name << '"';
    EXPECT_EQ(engine.image.pixels, before);
    EXPECT_EQ(engine.image.width, 48);
  }
  EXPECT_TRUE(messages.all().empty());
}

TEST(StillFile, SurroundingSpacesAreIgnored) {
  TempPath file("picture.jpg");
  file.Write(UniformJpeg(40, 20));
  Engine engine(PanorecProfile());
  StillLoader loader(engine);
  RecordedMessages messages;

  EXPECT_EQ(loader.LoadStillFile("  " + file.str() + "   "), 0);

  EXPECT_EQ(engine.image.width, 40);
  EXPECT_TRUE(messages.all().empty());
}

TEST(StillFile, ANameWithSpacesThatExistsIsItselfAndExactNamesAreNotTrimmed) {
  TempPath padded("trail.jpg ");
  padded.Write(UniformJpeg(40, 20));
  TempPath decoy("decoy.jpg");
  decoy.Write(UniformJpeg(64, 32));
  Engine engine(PanorecProfile());
  StillLoader loader(engine);
  RecordedMessages messages;

  // A dialog's name that exists as given is that file.
  ASSERT_EQ(loader.LoadStillFile(padded.str()), 0);
  EXPECT_EQ(engine.image.width, 40);
  // An exact name (vq) never becomes another file by trimming.
  ASSERT_EQ(loader.LoadStillFile(decoy.str() + " ", NameRule::Exact), 0);
  EXPECT_NE(engine.image.width, 64);
  EXPECT_FALSE(messages.all().empty());
  ASSERT_EQ(loader.LoadStillFile(padded.str(), NameRule::Exact), 0);
  EXPECT_EQ(engine.image.width, 40);
}

TEST(StillFile, UnreadablePathsTakeTheFallbackAndSayWhy) {
  TempPath missing("missing.jpg");
  TempPath folder("folder.jpg");
  std::filesystem::create_directory(folder.path());
  const struct {
    std::string name;
    std::string says;
  } cases[] = {
      {missing.str(), missing.str() + ": No such file"},
      {folder.str(), folder.str() + ": is a folder"},
      {std::string("a\0b.jpg", 7), "NUL character"},
  };
  for (const auto& c : cases) {
    Engine engine(PanorecProfile());
    StillLoader loader(engine);
    RecordedMessages messages;
    EXPECT_EQ(loader.LoadStillFile(c.name), 0);
    ExpectBlackFallback(loader, engine);
    ASSERT_EQ(messages.all().size(), 1u);
    EXPECT_NE(messages.all()[0].text.find(c.says), std::string::npos) << messages.all()[0].text;
    EXPECT_EQ(messages.all()[0].text.find("Not a true panorama"), std::string::npos);
  }
}

TEST(StillFile, FallbackAfterAPictureReplacesIt) {
  TempPath good("good.jpg");
  TempPath bad("bad.jpg");
  good.Write(UniformJpeg(64, 32));
  bad.Write(Bytes("not a picture"));
  Engine engine(PanorecProfile());
  StillLoader loader(engine);
  RecordedMessages messages;

  ASSERT_EQ(loader.LoadStillFile(good.str()), 0);
  ASSERT_EQ(engine.image.width, 64);
  ASSERT_EQ(loader.LoadStillFile(bad.str()), 0);
  ExpectBlackFallback(loader, engine);
  ASSERT_EQ(loader.LoadStillFile(good.str()), 0);
  EXPECT_EQ(engine.image.width, 64);
  EXPECT_EQ(engine.image.height, 32);
  EXPECT_EQ(messages.all().size(), 1u);
}

// A JPEG with `marker` (two bytes and what follows) written over the
// entropy-coded data at `fraction` of the way through it.
std::vector<std::uint8_t> WithBytesInScan(std::vector<std::uint8_t> jpeg, double fraction,
                                          const std::vector<std::uint8_t>& bytes) {
  std::size_t sos = 0;
  for (std::size_t i = 0; i + 1 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) sos = i;
  const std::size_t at = sos + static_cast<std::size_t>(static_cast<double>(jpeg.size() - sos) * fraction);
  std::copy(bytes.begin(), bytes.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(at));
  return jpeg;
}

struct DamagedCase {
  const char* name;
  std::vector<std::uint8_t> bytes;
  const char* says;  // libjpeg's words in the warning
  bool bottomGrey;   // the damage reaches the bottom rows, which come out grey
};

// 256 × 128: white left half, black right half; data damaged past its top rows.
std::vector<DamagedCase> DamagedPictures() {
  const auto halves = [](int flags) {
    return EncodeJpeg(256, 128, [](int x, int) { return x < 128 ? 0xFFFFFFu : 0u; }, flags);
  };
  auto cut = halves(0);
  cut.resize(cut.size() * 2 / 3);
  auto cutProgressive = halves(TJFLAG_PROGRESSIVE);
  cutProgressive.resize(cutProgressive.size() * 9 / 10);
  // A second frame header where the data should end: libjpeg fills the rest
  // of the scan and then stops with an error, every row already written.
  auto fatalAfterRows = halves(0);
  const auto sof = std::ranges::search(fatalAfterRows, std::vector<std::uint8_t>{0xFF, 0xC0});
  const std::vector<std::uint8_t> sofSegment(sof.begin(), sof.begin() + 2 + (sof.begin()[2] << 8 | sof.begin()[3]));
  fatalAfterRows.resize(fatalAfterRows.size() * 2 / 3);
  fatalAfterRows.insert(fatalAfterRows.end(), sofSegment.begin(), sofSegment.end());
  return {
      {"CutShort", cut, "Premature end of JPEG file", true},
      {"ProgressiveCutInATable", cutProgressive, "Bogus Huffman table definition", false},
      {"StrayMarkerInData", WithBytesInScan(halves(0), 0.6, {0xFF, 0xD3}), "Corrupt JPEG data", true},
      {"FatalErrorAfterRows", fatalAfterRows, "Invalid JPEG file structure: two SOF markers", true},
  };
}

class StillDamaged : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(StillDamaged, IsShownAsFarAsItDecodesAndSaidOutsideAMessageBox) {
  TempPath file("damaged.jpg");
  file.Write(GetParam().bytes);
  Engine engine(PanorecProfile());
  StillLoader loader(engine);
  RecordedMessages messages;

  EXPECT_EQ(loader.LoadStillFile(file.str()), 0);

  EXPECT_TRUE(loader.shown());
  EXPECT_TRUE(messages.all().empty());  // the viewers put it in their status
  EXPECT_EQ(loader.decoded().problem, StillProblem::Damaged);
  EXPECT_EQ(loader.damage().rfind(file.str() + " is damaged (", 0), 0u) << loader.damage();
  EXPECT_NE(loader.damage().find(GetParam().says), std::string::npos) << loader.damage();
  EXPECT_NE(loader.damage().find("used as far as it decodes"), std::string::npos);
  ASSERT_EQ(engine.image.width, 256);
  ASSERT_EQ(engine.image.height, 128);
  const std::uint32_t* top = engine.image.pixels + 127 * 256;  // decoded before the damage
  EXPECT_GT(Red(top[10]), 240);
  EXPECT_LT(Red(top[250]), 15);
  if (GetParam().bottomGrey) {
    const std::uint32_t bottom = engine.image.pixels[10];
    EXPECT_NEAR(Red(bottom), 128, 2);
    EXPECT_NEAR(Green(bottom), 128, 2);
    EXPECT_NEAR(Blue(bottom), 128, 2);
  }
}

INSTANTIATE_TEST_SUITE_P(Bytes, StillDamaged, ::testing::ValuesIn(DamagedPictures()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StillDamaged, StrictWordingRefusesInsteadOfShowing) {
  JpegDecode d;
  d.problem = StillProblem::Damaged;
  d.detail = "Premature end of JPEG file";
  EXPECT_EQ(StillProblemText("a.jpg", d), "a.jpg is damaged (Premature end of JPEG file); it is used as far as it decodes.");
  EXPECT_EQ(StillProblemText("a.jpg", d, true), "a.jpg is damaged (Premature end of JPEG file); refused (--strict).");
}

TEST(StillDamaged, WholePictureHasNoDamage) {
  TempPath file("whole.jpg");
  file.Write(UniformJpeg(64, 32));
  Engine engine(PanorecProfile());
  StillLoader loader(engine);
  ASSERT_EQ(loader.LoadStillFile(file.str()), 0);
  EXPECT_TRUE(loader.shown());
  EXPECT_TRUE(loader.damage().empty());
  EXPECT_TRUE(loader.refusal().empty());
}

TEST(StillDecode, CmykPicturesComeOutInTheirColours) {
  const struct {
    const char* name;
    std::uint8_t stored[4];  // C, M, Y, K as stored (inverted)
    std::uint32_t rgb;                   // 0xRRGGBB
  } cases[] = {
      {"paper", {255, 255, 255, 255}, 0xFFFFFF},
      {"red: magenta and yellow", {255, 0, 0, 255}, 0xFF0000},
      {"blue: cyan and magenta", {0, 0, 255, 255}, 0x0000FF},
      {"half black over yellow", {255, 255, 0, 128}, 0x808000},
      {"full black", {255, 255, 255, 0}, 0x000000},
  };
  for (const auto& c : cases) {
    Engine engine(PanorecProfile());
    StillLoader loader(engine);
    const StillDecodeResult r = loader.LoadJpegBytes(CmykJpeg(16, 8, c.stored));
    ASSERT_TRUE(r.ok) << c.name;
    EXPECT_TRUE(r.decode.cmyk) << c.name;
    EXPECT_EQ(r.decode.problem, StillProblem::None) << c.name;
    const std::uint32_t p = engine.image.pixels[3 * 16 + 5];
    EXPECT_NEAR(Red(p), (c.rgb >> 16) & 0xFF, 3) << c.name;
    EXPECT_NEAR(Green(p), (c.rgb >> 8) & 0xFF, 3) << c.name;
    EXPECT_NEAR(Blue(p), c.rgb & 0xFF, 3) << c.name;
  }
}

TEST(StillSample, ProgramWithoutTheSampleShowsTheFallback) {
  Engine engine(PanoviewProfile());
  StillLoader loader(engine);
  RecordedMessages messages;

  loader.LoadSamplePicture();

  ExpectBlackFallback(loader, engine);
  ExpectNotPanoramaMessage(messages);
}

}  // namespace
}  // namespace vq
