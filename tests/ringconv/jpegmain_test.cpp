// The ringconv executable exports JPEGMAIN by name, and a caller that finds
// it there gets a JPEG file that djpeg decodes.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/converter/test_dirs.h"

namespace {

namespace fs = std::filesystem;

int Shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(RingconvExecutable, ExportsJpegMainThatWritesADecodablePicture) {
  const fs::path dir = vq::testing::MakeTestDir("vq_jpegmain");
  ASSERT_EQ(Shell("nm -D --defined-only '" VQ_RINGCONV "' > '" + (dir / "symbols.txt").string() + "'"), 0);
  EXPECT_NE(Read(dir / "symbols.txt").find(" T JPEGMAIN\n"), std::string::npos) << "exported by name";

  // The probe calls it from inside the program before its main() starts; an
  // AddressSanitizer build tolerates the preloaded library ahead of its runtime.
  const fs::path jpeg = dir / "probe.jpg";
  const int code = Shell("ASAN_OPTIONS=verify_asan_link_order=0 VQ_JPEGMAIN_PROBE='" + jpeg.string() +
                         "' LD_PRELOAD='" VQ_PROBE "' '" VQ_RINGCONV "'");
  ASSERT_EQ(code, 0) << "3: JPEGMAIN not found through the dynamic symbols";
  ASSERT_TRUE(fs::exists(jpeg));

  ASSERT_EQ(Shell("djpeg -pnm '" + jpeg.string() + "' > '" + (dir / "probe.ppm").string() + "'"), 0);
  const std::string ppm = Read(dir / "probe.ppm");
  const std::string header = "P6\n37 21\n255\n";
  ASSERT_EQ(ppm.compare(0, header.size(), header), 0) << ppm.substr(0, 20);
  const auto pixel = [&](int x, int y) {
    const std::size_t at = header.size() + (std::size_t(y) * 37 + std::size_t(x)) * 3;
    return std::array<int, 3>{static_cast<unsigned char>(ppm[at]), static_cast<unsigned char>(ppm[at + 1]),
                              static_cast<unsigned char>(ppm[at + 2])};
  };
  for (int y : {0, 10, 20}) {
    const auto left = pixel(4, y), right = pixel(32, y);
    EXPECT_GT(left[0], 235) << y;
    EXPECT_LT(left[2], 20) << y;
    EXPECT_LT(right[0], 20) << y;
    EXPECT_GT(right[2], 235) << y;
  }
  fs::remove_all(dir);
}

}  // namespace
