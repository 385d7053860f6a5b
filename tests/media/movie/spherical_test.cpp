// 360 movies as other tools make them: a stereo pair (made by the FFmpeg
// command line, its stereo mode set there), a cropped equirectangular picture
// and a cubemap (made through FFmpeg's muxers with the spherical side data).
// The viewers see the left eye, the cropped picture at its place on the
// sphere with black elsewhere, and a clear word for the cubemap.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "media/message.h"
#include "media/movie/movie_file.h"
#include "media/movie/movie_source.h"
#include "tests/media/movie/avi_test_movies.h"

namespace vq::avi {
namespace {

using testing::TempMovie;
using testing::WriteSpherical;

using testing::Removed;

constexpr std::uint32_t kRed = 0xFF0000, kBlue = 0x0000FF, kGreen = 0x00FF00;

bool Near(std::uint32_t pixel, std::uint32_t colour) {
  for (int shift : {0, 8, 16}) {
    const int a = static_cast<int>((pixel >> shift) & 0xFF), b = static_cast<int>((colour >> shift) & 0xFF);
    if (std::abs(a - b) > 40) return false;
  }
  return true;
}

// The picture the viewers get of frame 0, top-down.
struct Shown {
  int width = 0, height = 0;
  std::vector<std::uint32_t> px;
  std::uint32_t At(int x, int y) const { return px[static_cast<std::size_t>(height - 1 - y) * width + x] & 0xFFFFFF; }
};

Shown ShowFrame(const std::filesystem::path& path, SphericalLayout* layout = nullptr) {
  Shown s;
  auto file = AviFile::Open(path);
  EXPECT_TRUE(file) << path;
  if (!file) return s;
  if (layout) *layout = file->Description().spherical;
  AviStream* v = file->GetStream(kStreamTypeVideo, 0);
  s.width = v->Info().frame.right;
  s.height = v->Info().frame.bottom;
  const BitmapInfoHeader wanted = Bgrx32Header(s.width, s.height);
  std::string why;
  auto fetch = v->OpenFrameFetch(&wanted, &why);
  EXPECT_TRUE(fetch) << why;
  const BitmapInfoHeader* got = fetch ? fetch->GetFrame(0) : nullptr;
  EXPECT_TRUE(got);
  if (!got) return s;
  EXPECT_EQ(got->width, s.width);
  EXPECT_EQ(got->height, s.height);
  const auto* p = reinterpret_cast<const std::uint32_t*>(got + 1);
  s.px.assign(p, p + static_cast<std::size_t>(s.width) * s.height);
  return s;
}

TEST(SphericalMovie, StereoPairsShowTheLeftEye) {
  struct Case {
    const char* name;
    const char* stack;  // ffmpeg filter: the left eye red, the right eye blue
    const char* mode;
  } cases[] = {{"tb", "vstack", "top_bottom"}, {"lr", "hstack", "left_right"}};
  for (const Case& c : cases) {
    Removed movie{TempMovie(std::string("stereo_") + c.name).replace_extension(".mkv")};
    const std::string make = std::string("ffmpeg -v error -y -filter_complex "
                                         "'color=red:s=64x32,format=yuv420p[l];color=blue:s=64x32,format=yuv420p[r];"
                                         "[l][r]") +
                             c.stack + "' -frames:v 2 -c:v mjpeg -metadata:s:v:0 stereo_mode=" + c.mode + " '" +
                             movie.path.string() + "'";
    if (std::system(make.c_str()) != 0) GTEST_SKIP() << "ffmpeg cannot write Matroska here";
    SphericalLayout layout;
    const Shown s = ShowFrame(movie.path, &layout);
    EXPECT_EQ(layout.stereo, c.name == std::string("tb") ? StereoLayout::TopBottom : StereoLayout::LeftRight);
    ASSERT_EQ(s.width, 64) << c.name;
    ASSERT_EQ(s.height, 32) << c.name;
    for (int y : {0, 31})
      for (int x : {0, 63}) EXPECT_TRUE(Near(s.At(x, y), kRed)) << c.name << " at " << x << "," << y;
  }
}

// A picture of 90 degrees across and 45 down, its top left 90 degrees from the
// whole picture's left edge and 45 below its top.
TEST(SphericalMovie, CroppedEquirectangularIsPlacedOnTheSphere) {
  Removed movie{TempMovie("cropped").replace_extension(".mp4")};
  SphericalLayout layout;
  layout.projection = Projection::Equirectangular;
  // Of the whole 360 × 180 picture: a quarter left out on the left, half on
  // the right; a quarter above, half below. The stored 90 × 30 picture is
  // thus the part at (90, 30) of a 360 × 120 whole.
  layout.boundLeft = 1u << 30;
  layout.boundRight = 1u << 31;
  layout.boundTop = 1u << 30;
  layout.boundBottom = 1u << 31;
  ASSERT_EQ(WriteSpherical(movie.path, 90, 30, layout, [](int x, int) { return x < 45 ? kGreen : kBlue; }), "");
  SphericalLayout read;
  const Shown s = ShowFrame(movie.path, &read);
  EXPECT_EQ(read.boundLeft, layout.boundLeft);
  EXPECT_EQ(read.boundBottom, layout.boundBottom);
  // The horizon is row 60 of the whole; the picture spans rows 30..59, so
  // the panorama takes 30 rows each side of the horizon: rows 30..89 of the
  // whole, the picture on top.
  ASSERT_EQ(s.width, 360);
  ASSERT_EQ(s.height, 60);
  EXPECT_TRUE(Near(s.At(95, 5), kGreen));
  EXPECT_TRUE(Near(s.At(170, 25), kBlue));
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{85, 5}, {185, 5}, {0, 0}, {359, 59}, {120, 35}})
    EXPECT_EQ(s.At(x, y), 0u) << "black at " << x << "," << y;
}

// The suite's own panoramas carry bounds that trim top and bottom alike:
// they are shown exactly as stored.
TEST(SphericalMovie, OurOwnPanoramasStayAsTheyAre) {
  Removed movie{TempMovie("own").replace_extension(".mkv")};
  ASSERT_EQ(WriteSpherical(movie.path, 96, 20, PanoramaLayout(96, 20), [](int, int) { return kGreen; }), "");
  const Shown s = ShowFrame(movie.path);
  EXPECT_EQ(s.width, 96);
  EXPECT_EQ(s.height, 20);
}

// A cubemap, and a mesh (FFmpeg writes none: an equirectangular box renamed
// as the RFC's mshp, which FFmpeg 5 passes over in silence).
TEST(SphericalMovie, CubemapsAndMeshesGetAClearMessage) {
  struct Case {
    const char* name;
    Projection written;
    bool renameToMesh;
    Projection read;
  } cases[] = {{"cubemap", Projection::Cubemap, false, Projection::Cubemap},
               {"mesh", Projection::Equirectangular, true, Projection::Mesh}};
  for (const Case& c : cases) {
    Removed movie{TempMovie(c.name).replace_extension(".mp4")};
    SphericalLayout layout;
    layout.projection = c.written;
    ASSERT_EQ(WriteSpherical(movie.path, 96, 64, layout, [](int, int) { return kGreen; }), "");
    if (c.renameToMesh) {
      std::fstream f(movie.path, std::ios::in | std::ios::out | std::ios::binary);
      std::string bytes{std::istreambuf_iterator<char>(f), {}};
      const auto at = bytes.find("equi");
      ASSERT_NE(at, std::string::npos);
      f.seekp(static_cast<std::streamoff>(at));
      f.write("mshp", 4);
    }
    std::vector<Message> seen;
    const MessageSink previous = SetMessageSink([&](const Message& m) { seen.push_back(m); });
    AviSource source;
    ASSERT_TRUE(source.Open(movie.path, "Error")) << c.name;
    EXPECT_EQ(source.file->Description().spherical.projection, c.read) << c.name;
    EXPECT_FALSE(source.OpenDecoder("Error")) << c.name;
    SetMessageSink(previous);
    ASSERT_EQ(seen.size(), 1u) << c.name;
    EXPECT_NE(seen[0].text.find(std::string("stored ") + (c.renameToMesh ? "on a mesh" : "as a cubemap")),
              std::string::npos)
        << seen[0].text;
  }
}

}  // namespace
}  // namespace vq::avi
