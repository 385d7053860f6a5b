/*
 * Encodes pictures with EncodeJpeg and checks the resulting baseline JPEG through the jpegtest
 * helpers. Parse splits a file into marker segments and entropy data, Find picks a segment by
 * marker and table id, and Decode and Psnr measure how close the decoded picture stays. The tests
 * pin the segment order and headers, quantization scaling, padding to whole 8 × 8 blocks, byte
 * stuffing, equivalence of 16, 24 and 32 bit input, and the empty result for input the encoder
 * refuses.
 */
#include <climits>

#include "jpeg/jpeg_encoder.h"
#include "jpeg/tables.h"
#include "jpeg_test_support.h"

namespace vq {
namespace {

using namespace jpegtest;

// bpp defaults to 32, the layout of Picture::bgrx.
std::vector<std::uint8_t> Encode(const Picture& p, int quality, int bpp = 32) {
  return EncodeJpeg(p.bgrx.data(), p.width, p.height, bpp, quality);
}

std::vector<std::uint8_t> Bytes(std::initializer_list<int> v) { return {v.begin(), v.end()}; }

TEST(JpegEncoderTest, WritesTheSegmentsInTheirOrderAndLayout) {
  const Picture picture = Photo(40, 21);
  const ParsedJpeg f = Parse(Encode(picture, 75));
  ASSERT_EQ(f.error, "");
  std::vector<int> markers;
  for (const Segment& s : f.segments) markers.push_back(s.marker);
  // The order is SOI, APP0, COM, two DQT, SOF0, four DHT and SOS, then EOI after the entropy data.
  EXPECT_EQ(markers, (std::vector<int>{0xD8, 0xE0, 0xFE, 0xDB, 0xDB, 0xC0, 0xC4, 0xC4, 0xC4, 0xC4, 0xDA}));
  EXPECT_TRUE(f.endsWithEoi);

  // JFIF identifier with its terminating zero, version 1.1, no units, 1 × 1 density and no
  // thumbnail.
  EXPECT_EQ(f.segments[1].body, Bytes({'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0}));
  const std::string comment(f.segments[2].body.begin(), f.segments[2].body.end());
  // The comment must be two nonempty lines joined by one CRLF, with no trailing line break.
  const auto crlf = comment.find("\r\n");
  ASSERT_NE(crlf, std::string::npos);
  EXPECT_GT(crlf, 0u);
  EXPECT_LT(crlf + 2, comment.size());
  EXPECT_EQ(comment.find_first_of("\r\n", crlf + 2), std::string::npos) << "two lines only";

  for (int t = 0; t < 2; ++t) {
    const Segment& dqt = f.segments[3 + t];
    // Each DQT carries one table: a byte holding 8-bit precision and the table id, then 64 entries
    // in zigzag order.
    ASSERT_EQ(dqt.body.size(), 65u);
    EXPECT_EQ(dqt.body[0], t);
  }
  EXPECT_EQ(f.segments[3].body[1], 8);  // luminance 16 at quality 75
  EXPECT_EQ(f.segments[4].body[1], 9);  // chrominance 17: (17 × 50 + 50) / 100
  // Precision 8, height 21, width 40, and three components with ids 1 to 3. Each is sampled 1 × 1,
  // with no subsampling, and uses quantization table 0 for luminance or 1 for both chrominance
  // components.
  EXPECT_EQ(f.segments[5].body, Bytes({8, 0, 21, 0, 40, 3, 1, 0x11, 0, 2, 0x11, 1, 3, 0x11, 1}));

  // The class sits in the high nibble (0 for DC, 1 for AC) and the table id in the low nibble,
  // giving DC0, AC0, DC1, AC1.
  const int classes[] = {0x00, 0x10, 0x01, 0x11};
  for (int t = 0; t < 4; ++t) {
    const Segment& dht = f.segments[6 + t];
    ASSERT_GE(dht.body.size(), 17u);
    EXPECT_EQ(dht.body[0], classes[t]);
    std::size_t count = 0;
    // Sixteen counts of codes per length 1 to 16, followed by exactly that many symbol values.
    for (int n = 1; n <= 16; ++n) count += dht.body[n];
    EXPECT_EQ(dht.body.size(), 17 + count);
  }
  // Three components with DC/AC selectors 0/0, 1/1 and 1/1, then spectral range 0 to 63 and no
  // successive approximation: the baseline layout.
  EXPECT_EQ(f.segments[10].body, Bytes({3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0}));
}

TEST(JpegEncoderTest, QualityOutsideFiftyToHundredMeansSeventyFive) {
  const Picture picture = Photo(24, 16);
  const auto reference = Encode(picture, 75);
  ASSERT_FALSE(reference.empty());
  // Every value outside 50..100, including the int extremes, must give exactly the bytes of
  // quality 75. Quality 74 gives different bytes, so the check is not vacuous.
  for (int q : {49, 101, 0, -5, INT_MIN, INT_MAX}) EXPECT_EQ(Encode(picture, q), reference) << q;
  EXPECT_NE(Encode(picture, 74), reference);
}

TEST(JpegEncoderTest, ScalesQuantizationEntriesWithTiesToEven) {
  using jpeg::kBaseChrominance;
  using jpeg::kBaseLuminance;
  struct Case {
    int quality;
    bool luminance;
    int zigzag;
    int expected;
  };
  // Luminance zigzag 0, 1, 5 hold 16, 11, 10; chrominance 63 holds 99.
  const Case cases[] = {
      {50, true, 0, 16},  {50, true, 1, 12},   {50, false, 63, 100},  // odd bases round up
      {75, true, 0, 8},   {75, true, 1, 6},    {75, true, 5, 6},      // 8.5 → 8, 5.5 → 6
      {51, true, 0, 16},  {90, true, 0, 4},    {99, false, 63, 2},    //
      {99, true, 1, 1},   {100, false, 63, 1}, {100, true, 0, 1},     // never below 1
  };
  // Tables are indexed in zigzag order; the last row of cases requires entries to stay at least 1
  // at the highest qualities.
  for (const Case& c : cases) {
    const auto table = jpeg::ScaleQuantTable(c.luminance ? kBaseLuminance : kBaseChrominance, c.quality);
    EXPECT_EQ(table[c.zigzag], c.expected) << "quality " << c.quality << " index " << c.zigzag;
  }
}

TEST(JpegEncoderTest, QualityHundredUsesTablesOfOnesAndIsNearlyLossless) {
  const Picture picture = Photo(64, 48);
  const auto file = Encode(picture, 100);
  const ParsedJpeg f = Parse(file);
  ASSERT_EQ(f.error, "");
  for (int t = 0; t < 2; ++t) {
    // Find with a table id picks DQT 0 and then 1; after the id byte, all 64 entries must be 1.
    const Segment* dqt = Find(f, 0xDB, t);
    ASSERT_NE(dqt, nullptr);
    EXPECT_EQ(std::vector<std::uint8_t>(dqt->body.begin() + 1, dqt->body.end()),
              std::vector<std::uint8_t>(64, 1));
  }
  Picture decoded;
  ASSERT_TRUE(Decode(file, decoded));
  EXPECT_GT(Psnr(picture, decoded), 45.0);
}

TEST(JpegEncoderTest, DecodedPhotoStaysCloseToTheInput) {
  const Picture picture = Photo(320, 240);
  const struct {
    int quality;
    double minPsnr;
  } cases[] = {{50, 33.0}, {75, 35.0}, {100, 45.0}};
  for (const auto& c : cases) {
    Picture decoded;
    ASSERT_TRUE(Decode(Encode(picture, c.quality), decoded)) << c.quality;
    const double psnr = Psnr(picture, decoded);
    // Records each PSNR in the test report, so quality drift shows before a threshold fails.
    RecordProperty("psnr_q" + std::to_string(c.quality), std::to_string(psnr));
    EXPECT_GT(psnr, c.minPsnr) << "quality " << c.quality;
  }
}

// The padding of a canvas rounded up to whole blocks is black and coded like
// content: the data equals that of the padded picture given outright.
TEST(JpegEncoderTest, PaddingIsBlackAndCodedLikeContent) {
  for (const auto& [w, h] : {std::pair{1, 1}, {17, 9}, {23, 15}, {8, 8}}) {
    const Picture picture = Photo(w, h);
    // Sizes round up to multiples of 8: 17 × 9 becomes 24 × 16, and 1 × 1 becomes 8 × 8.
    const int w8 = (w + 7) / 8 * 8, h8 = (h + 7) / 8 * 8;
    Picture padded = Flat(w8, h8, 0, 0, 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) std::copy_n(picture.At(x, y), 4, padded.At(x, y));

    const ParsedJpeg f = Parse(Encode(picture, 90));
    const ParsedJpeg reference = Parse(Encode(padded, 90));
    ASSERT_EQ(f.error, "");
    const Segment* sof = Find(f, 0xC0);
    ASSERT_NE(sof, nullptr);
    // The SOF header still states the true size, while the entropy data must match the padded
    // picture's.
    EXPECT_EQ((sof->body[1] << 8) | sof->body[2], h);
    EXPECT_EQ((sof->body[3] << 8) | sof->body[4], w);
    EXPECT_EQ(f.entropy, reference.entropy) << w << " x " << h;
  }
}

TEST(JpegEncoderTest, TinyAndOddPicturesDecodeToTheirContent) {
  for (const auto& [w, h] : {std::pair{1, 1}, {17, 9}, {3, 30}}) {
    const Picture picture = Photo(w, h);
    Picture decoded;
    ASSERT_TRUE(Decode(Encode(picture, 100), decoded)) << w << " x " << h;
    ASSERT_EQ(decoded.width, w);
    ASSERT_EQ(decoded.height, h);
    EXPECT_GT(Psnr(picture, decoded), 40.0) << w << " x " << h;
  }
}

TEST(JpegEncoderTest, BottomRightBlockIsCodedFromItsOwnContent) {
  // 17 × 9: the bottom-right block holds one picture pixel and black padding;
  // 24 × 16: a whole block of its own colour.
  struct Case {
    int w, h, blockX, blockY;
  };
  // In 17 × 9 the block at (16, 8) holds only the pixel (16, 8); in 24 × 16 that block is 8 × 8 of
  // the new colour.
  for (const Case c : {Case{17, 9, 16, 8}, Case{24, 16, 16, 8}}) {
    Picture picture = Flat(c.w, c.h, 90, 90, 90);
    for (int y = c.blockY; y < c.h; ++y)
      for (int x = c.blockX; x < c.w; ++x) {
        std::uint8_t* px = picture.At(x, y);
        px[0] = 30, px[1] = 40, px[2] = 230;
      }
    Picture decoded;
    ASSERT_TRUE(Decode(Encode(picture, 100), decoded));
    EXPECT_GT(Psnr(picture, decoded), 40.0) << c.w << " x " << c.h;
    const std::uint8_t* corner = decoded.At(c.w - 1, c.h - 1);
    // Bytes are in BGRX order, so byte 2 is the red 230 and byte 0 the blue 30.
    EXPECT_NEAR(corner[2], 230, 6);
    EXPECT_NEAR(corner[0], 30, 6);
  }
}

// Every component of a flat picture has DC differences of 0 after its first
// block and only end-of-block AC symbols; the tables still have valid codes.
TEST(JpegEncoderTest, FlatPictureGetsValidMinimalTables) {
  for (const auto& [r, g, b] : {std::tuple{128, 128, 128}, {200, 100, 50}, {0, 0, 0}}) {
    const Picture picture = Flat(40, 24, r, g, b);
    const auto file = Encode(picture, 75);
    const ParsedJpeg f = Parse(file);
    ASSERT_EQ(f.error, "");
    for (int t = 0; t < 4; ++t) {
      const Segment* dht = Find(f, 0xC4, t);
      ASSERT_NE(dht, nullptr);
      const std::vector<std::uint8_t> values(dht->body.begin() + 17, dht->body.end());
      // The high nibble of the class byte is 1 for AC tables.
      if (dht->body[0] >> 4) {
        EXPECT_EQ(values, Bytes({0x00})) << "AC table " << t;
        EXPECT_EQ(dht->body[1], 1) << "one code of length 1";
      } else {
        ASSERT_FALSE(values.empty());
        ASSERT_LE(values.size(), 2u) << "DC: the first block's category and 0";
        EXPECT_TRUE(std::ranges::find(values, 0) != values.end());
      }
    }
    if (r == 128 && g == 128 && b == 128) {
      // All coefficients 0: each of the 15 × 3 blocks is a 1-bit DC code and
      // a 1-bit EOB, all zeros; the last byte is completed with one-bits.
      std::vector<std::uint8_t> expected(11, 0x00);
      // 40 × 24 is 5 × 3 blocks per component, so 45 blocks of 2 bits each. The 90 bits fill 11
      // zero bytes and 2 bits of a twelfth byte, whose remaining 6 bits are one-bits: 0x3F.
      expected.push_back(0x3F);
      EXPECT_EQ(f.entropy, expected);
    }
    Picture decoded;
    ASSERT_TRUE(Decode(file, decoded));
    EXPECT_GT(Psnr(picture, decoded), 40.0);
  }
}

TEST(JpegEncoderTest, StuffsAZeroAfterEveryFFInTheEntropyData) {
  const auto file = Encode(Noise(64, 64, 7), 100);
  const ParsedJpeg f = Parse(file);
  ASSERT_EQ(f.error, "");
  ASSERT_TRUE(f.endsWithEoi) << "a marker stands between SOS and EOI";
  int stuffed = 0;
  // Each 0xFF must be followed by 0x00; ++i skips the stuffed byte so it is not read again as
  // data.
  for (std::size_t i = 0; i < f.entropy.size(); ++i)
    if (f.entropy[i] == 0xFF) {
      ASSERT_LT(i + 1, f.entropy.size());
      EXPECT_EQ(f.entropy[i + 1], 0);
      ++stuffed;
      ++i;
    }
  EXPECT_GT(stuffed, 0) << "the fixture should produce 0xFF bytes";
  Picture decoded;
  EXPECT_TRUE(Decode(file, decoded));
}

TEST(JpegEncoderTest, SixteenTwentyFourAndThirtyTwoBitInputGiveTheSameFile) {
  // Quantize555 keeps only values a 16-bit pixel can hold, so the 16-bit rows carry the same
  // picture.
  const Picture picture = Quantize555(Photo(13, 11));  // odd width: padded rows
  const auto reference = Encode(picture, 80, 32);
  ASSERT_FALSE(reference.empty());
  EXPECT_EQ(Encode(picture, 80, 0), reference) << "0 bits per pixel means 32";
  const auto rows24 = ToRows24(picture);
  EXPECT_EQ(EncodeJpeg(rows24.data(), picture.width, picture.height, 24, 80), reference);
  const auto rows16 = ToRows16(picture);
  EXPECT_EQ(EncodeJpeg(rows16.data(), picture.width, picture.height, 16, 80), reference);
}

// Rows are read exactly as wide as they are (the buffers here end where the
// last row does, so a sanitizer build catches any read past them).
TEST(JpegEncoderTest, EncodesEveryGeometryFromExactlySizedRows) {
  for (int bpp : {16, 24, 32})
    for (int w : {1, 2, 3, 5, 8, 9, 15, 16, 31})
      for (int h : {1, 7, 8, 13}) {
        // Rows are padded to a multiple of 4 bytes: w = 3 at 24 bits gives (72 + 31) / 32 × 4 = 12
        // bytes.
        const std::size_t rowBytes = (static_cast<std::size_t>(w) * bpp + 31) / 32 * 4;
        std::vector<std::uint8_t> rows(rowBytes * h);
        // A fill that depends on the width keeps the content nonuniform.
        for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<std::uint8_t>(i * 37 + w);
        Picture decoded;
        ASSERT_TRUE(Decode(EncodeJpeg(rows.data(), w, h, bpp, 85), decoded)) << w << "x" << h << "x" << bpp;
        EXPECT_EQ(decoded.width, w);
        EXPECT_EQ(decoded.height, h);
      }
}

TEST(JpegEncoderTest, RefusesPicturesItCannotEncode) {
  const Picture picture = Photo(8, 8);
  const void* px = picture.bgrx.data();
  struct Case {
    const char* what;
    const void* pixels;
    int w, h, bpp;
  };
  const Case cases[] = {
      {"null pixels", nullptr, 8, 8, 32},  {"zero width", px, 0, 8, 32},
      {"zero height", px, 8, 0, 32},       {"negative width", px, -8, 8, 32},
      {"negative height", px, 8, -8, 32},  {"8 bits", px, 8, 8, 8},
      {"1 bit", px, 8, 8, 1},              {"15 bits", px, 8, 8, 15},
      {"48 bits", px, 8, 8, 48},           {"-32 bits", px, 8, 8, -32},
      {"width over 65535", px, 65536, 1, 32}, {"height over 65535", px, 1, 70000, 32},
      {"canvas too large", px, 65535, 65535, 24},  // refused before any pixel is read
  };
  // Each refused input must yield an empty vector rather than a partial file.
  for (const Case& c : cases) EXPECT_TRUE(EncodeJpeg(c.pixels, c.w, c.h, c.bpp, 75).empty()) << c.what;
}

}  // namespace
}  // namespace vq
