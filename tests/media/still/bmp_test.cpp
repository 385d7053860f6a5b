/*
 * Writes and reads BMP files in per-process temporary files: round trips at 24 and 32 bits,
 * widening of 16-bit pixels, refusal of broken headers with a reason, and failed writes that leave
 * no file behind.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "media/still/bmp.h"

namespace {

namespace fs = std::filesystem;

// Per process, so that two runs at once do not share files.
fs::path TempPath(const char* name) {
  return fs::temp_directory_path() / ("vq_bmp_" + std::to_string(getpid()) + "_" + name);
}

TEST(Bmp, RoundTripKeepsPixelsAndOrientation) {
  // 3 × 2 so 24-bit rows need padding (9 bytes -> 12).
  const std::vector<std::uint32_t> px = {0x010203, 0x040506, 0x070809,
                                         0x0A0B0C, 0x0D0E0F, 0xFFFEFD};
  // Both depths share one path, removed at the end of each pass.
  for (int bpp : {24, 32}) {
    const fs::path path = TempPath("roundtrip.bmp");
    std::string error;
    ASSERT_TRUE(vq::WriteBmp(path, px.data(), 3, 2, bpp, error)) << error;
    vq::BmpImage bmp;
    ASSERT_TRUE(vq::ReadBmp(path, bmp, error)) << error;
    EXPECT_EQ(bmp.width, 3);
    EXPECT_EQ(bmp.height, 2);
    EXPECT_EQ(bmp.bitsPerPixel, bpp);
    EXPECT_EQ(vq::ToBgrx(bmp), px) << bpp << " bits";
    // WriteBmp's temporary .part file must not outlive a successful write.
    EXPECT_FALSE(fs::exists(path.string() + ".part"));
    fs::remove(path);
  }
}

TEST(Bmp, SixteenBitChannelsWidenToEightBits) {
  // One 5-5-5 pixel: red 31, green 16, blue 1.
  std::vector<std::uint8_t> file(54 + 4, 0);
  // Header offsets: 10 pixel data offset, 14 info header size, 18 width, 22 height, 26 planes, 28
  // bits per pixel. The 4 bytes after the header hold the one 2-byte pixel padded to a 4-byte row.
  file[0] = 'B', file[1] = 'M', file[10] = 54, file[14] = 40, file[18] = 1, file[22] = 1,
  file[26] = 1, file[28] = 16;
  const std::uint16_t v = (31 << 10) | (16 << 5) | 1;
  file[54] = v & 0xFF, file[55] = v >> 8;
  const fs::path path = TempPath("16.bmp");
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                               static_cast<std::streamsize>(file.size()));
  vq::BmpImage bmp;
  std::string error;
  ASSERT_TRUE(vq::ReadBmp(path, bmp, error)) << error;
  // The expected channels match v << 3 | v >> 2: 31 → 255, 16 → 132, 1 → 8.
  EXPECT_EQ(vq::ToBgrx(bmp), std::vector<std::uint32_t>{(255u << 16) | (132u << 8) | 8u});
  fs::remove(path);
}

TEST(Bmp, BadFilesAreRefusedWithAReason) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  };
  // A 4 × 4 24-bit header with no pixels after it, so on its own it is the truncated case.
  std::vector<std::uint8_t> header(54, 0);
  header[0] = 'B', header[1] = 'M', header[10] = 54, header[14] = 40, header[18] = 4,
  header[22] = 4, header[26] = 1, header[28] = 24;
  auto hugeSize = header;
  // Width and height become 65535 each in their low bytes.
  hugeSize[18] = 0xFF, hugeSize[19] = 0xFF, hugeSize[22] = 0xFF, hugeSize[23] = 0xFF;
  auto eightBit = header;
  eightBit[28] = 8;
  const std::vector<Case> cases = {
      {"empty", {}},
      {"not a bitmap", std::vector<std::uint8_t>(100, 'x')},
      {"truncated pixel data", header},
      {"absurd size", hugeSize},
      {"palette picture", eightBit},
  };
  for (const Case& c : cases) {
    const fs::path path = TempPath("bad.bmp");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(c.bytes.data()),
                                                 static_cast<std::streamsize>(c.bytes.size()));
    vq::BmpImage bmp;
    std::string error;
    EXPECT_FALSE(vq::ReadBmp(path, bmp, error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
    fs::remove(path);
  }
  vq::BmpImage bmp;
  std::string error;
  // A file that does not exist also fails.
  EXPECT_FALSE(vq::ReadBmp(TempPath("no_such_file.bmp"), bmp, error));
}

TEST(Bmp, UnwritablePathFailsWithoutLeavingAFile) {
  const std::uint32_t px = 0;
  std::string error;
  EXPECT_FALSE(vq::WriteBmp("/nonexistent-dir/x.bmp", &px, 1, 1, 32, error));
  EXPECT_FALSE(error.empty());

  // The name is taken by a folder: the picture is written in full, then
  // cannot take the name, and its partial file must go again.
  const fs::path dir = TempPath("taken");
  fs::create_directories(dir / "inside");
  error.clear();
  EXPECT_FALSE(vq::WriteBmp(dir, &px, 1, 1, 32, error));
  EXPECT_FALSE(error.empty());
  std::vector<fs::path> left;
  // Any leftover whose name starts with the folder's name, such as a .part file, would show up
  // here; only the folder itself may.
  for (const auto& entry : fs::directory_iterator(fs::temp_directory_path()))
    if (entry.path().filename().string().starts_with(dir.filename().string())) left.push_back(entry.path());
  EXPECT_EQ(left, std::vector<fs::path>{dir});
  // The folder that held the name is left as it was.
  EXPECT_TRUE(fs::is_directory(dir / "inside"));
  fs::remove_all(dir);
}

}  // namespace
