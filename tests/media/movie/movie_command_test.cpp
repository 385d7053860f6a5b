// The movie subcommands of `vq`, run as a user runs them.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "media/still/bmp.h"
#include "tests/media/movie/avi_test_movies.h"

namespace vq {
namespace {

using avi::testing::MovieSpec;
using avi::testing::PcmSound;
using avi::testing::TempMovie;
using avi::testing::TestFrame;
using avi::testing::WriteMovie;

// status stays -1 when popen fails or the child does not exit normally, so it never equals any of
// the exit codes 0, 1 or 2 the tests expect.
struct Result {
  int status = -1;
  std::string out;
};

// Runs `vq ARGS`, standard error folded into the output.
Result Vq(const std::string& args) {
  Result r;
  // The shell runs the command line, so paths with spaces must be quoted inside `args`, as several
  // tests do with single quotes.
  FILE* p = popen((std::string(VQ_BINARY) + " " + args + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) r.out += buf;
  const int status = pclose(p);
  // A child ended by a signal counts as -1, not as its signal number.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

TEST(VqInfo, DescribesStreamsAndReportsBadFiles) {
  const auto path = TempMovie("cmd_info");
  MovieSpec m;
  m.encoder = "mjpeg";
  // 30000/1001 is about 29.97, which is how the expected text prints it, with the fraction after
  // it.
  m.rate = 30000;
  m.scale = 1001;
  m.frames = 4;
  // Two 16-bit channels give blockAlign 4, so 300 samples are 1200 bytes; WriteMovie writes them
  // as three pieces of 100 samples.
  m.sound = PcmSound(2, 16, 44100, 300);
  ASSERT_EQ(WriteMovie(path, m), "");
  const Result r = Vq("info " + path.string());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "video: MJPG, 4 frames, 29.97 frames per second (30000/1001), 64x32\n"
            "sound: stereo 44100khz, 16-bit PCM, 300 samples\n"
            "decoder: ok\n");
  std::filesystem::remove(path);

  // This name is never written, so the file does not exist and info must fail with status 1.
  const Result missing = Vq("info " + TempMovie("cmd_missing").string());
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.out.find("Avi file is incorrect or codec error"), std::string::npos);
  // With no movie named, a status of 2 is expected, apart from the 1 of a bad file.
  EXPECT_EQ(Vq("info").status, 2);
}

TEST(VqInfo, DescribesMoviesOfOtherContainers) {
  const std::string base = TempMovie("cmd_info_other").string();
  struct Case {
    std::string ext, options, container, video, spherical, sound;
  } cases[] = {
      {".mp4", "-c:v libx264 -bf 2 -c:a aac", "QuickTime / MOV", "h264, 30 frames, 15 frames per second (15/1), 48x32",
       "projection: none\n", "sound: aac, mono 22050khz, played as 16-bit PCM, 44100 samples"},
      {".mkv", "-c:v mpeg4 -an", "Matroska / WebM", "mpeg4, 30 frames, 15 frames per second (15/1), 48x32",
       "projection: none\n", "sound: off"},
      // A 3D movie: the left eye (the top half) is what is shown.
      {".mkv", "-c:v mpeg4 -an -metadata:s:v:0 stereo_mode=top_bottom", "Matroska / WebM",
       "mpeg4, 30 frames, 15 frames per second (15/1), 48x16",
       "projection: none\npose: yaw 0, pitch 0, roll 0 degrees\nstereo: top-bottom (left eye shown)\n", "sound: off"},
  };
  for (const Case& c : cases) {
    const std::string movie = base + c.ext;
    // Every case gets the same 48x32, 15 fps, two-second picture and a 22050 Hz sine; "-an" drops
    // the sound, hence "sound: off".
    const std::string make = "ffmpeg -v error -y -f lavfi -i testsrc2=size=48x32:rate=15:duration=2 -f lavfi -i "
                             "sine=sample_rate=22050:duration=2 " + c.options + " '" + movie + "'";
    // An ffmpeg build without the encoder makes that case check nothing rather than fail.
    if (std::system(make.c_str()) != 0) continue;  // no such encoder here
    const Result r = Vq("info '" + movie + "'");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "container: " + c.container + "\nvideo: " + c.video + "\nduration: 2.000 seconds\n" +
                         c.spherical + c.sound + "\ndecoder: ok\n");
    std::filesystem::remove(movie);
  }
}

// A phone's photosphere: a JPEG (made by FFmpeg) with the GPano fields in
// its XMP, as an APP1 segment after the start marker.
TEST(VqInfo, PrintsThePhotosphereFieldsOfAJpeg) {
  const std::filesystem::path jpeg = TempMovie("cmd_sphere").replace_extension(".jpg");
  ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i color=green:s=64x16 -frames:v 1 '" + jpeg.string() + "'")
                            .c_str()),
            0);
  std::string bytes;
  {
    std::ifstream in(jpeg, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  // The count 29 keeps the literal's terminating zero byte, which separates the namespace from the
  // XML.
  const std::string body = std::string("http://ns.adobe.com/xap/1.0/", 29) +
                           "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
                           "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description "
                           "xmlns:GPano='http://ns.google.com/photos/1.0/panorama/' "
                           "GPano:ProjectionType='equirectangular' GPano:FullPanoWidthPixels='256' "
                           "GPano:CroppedAreaLeftPixels='32' GPano:InitialViewHeadingDegrees='45'/>"
                           "</rdf:RDF></x:xmpmeta>";
  // A JPEG segment length counts its own two length bytes but not the FF E1 marker before them.
  const std::size_t length = body.size() + 2;
  // Offset 2 is just after the two-byte start marker; the length goes high byte first.
  bytes.insert(2, std::string{'\xFF', '\xE1', static_cast<char>(length >> 8), static_cast<char>(length & 0xFF)} + body);
  std::ofstream(jpeg, std::ios::binary) << bytes;
  const Result r = Vq("info '" + jpeg.string() + "'");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "still: JPEG, 64x16\ndata: whole\nprojection: equirectangular\nfull panorama width: 256\n"
            "cropped area left: 32\n"
            "initial view heading: 45\n");
  std::filesystem::remove(jpeg);
}

TEST(VqFrame, WritesTheFetchedFrameAsABitmap) {
  const auto path = TempMovie("cmd_frame");
  const auto bmp = std::filesystem::temp_directory_path() / ("vq_cmd_frame_" + std::to_string(::getpid()) + ".bmp");
  MovieSpec m;
  m.frames = 6;
  ASSERT_EQ(WriteMovie(path, m), "");
  // Frames are numbered from 0, so 4 is the fifth of six.
  ASSERT_EQ(Vq("frame " + path.string() + " 4 " + bmp.string()).status, 0);
  BmpImage image;
  std::string error;
  ASSERT_TRUE(ReadBmp(bmp, image, error)) << error;
  const auto pixels = ToBgrx(image);
  const auto expected = TestFrame(64, 32, 4);
  ASSERT_EQ(pixels.size(), expected.size());
  // The fourth byte of each pixel is masked off; rawvideo is lossless, so the colour bytes must
  // match exactly.
  for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(pixels[i] & 0xFFFFFF, expected[i]) << i;

  struct Case {
    std::string n;
    int status;
  } cases[] = {{"6", 1}, {"-1", 2}, {"two", 2}, {"3x", 2}};
  for (const Case& c : cases) EXPECT_EQ(Vq("frame " + path.string() + " " + c.n + " " + bmp.string()).status, c.status) << c.n;
  std::filesystem::remove(path);
  std::filesystem::remove(bmp);
}

TEST(VqCodecs, ListsUncompressedFirst) {
  const Result r = Vq("codecs");
  EXPECT_EQ(r.status, 0);
  // rfind from position 0 tests that the output starts with the rawvideo line, so uncompressed is
  // listed first.
  EXPECT_EQ(r.out.rfind("rawvideo       BI_RGB ", 0), 0u) << r.out;
  // The leading newline makes mjpeg start its own line rather than appear inside another.
  EXPECT_NE(r.out.find("\nmjpeg          MJPG "), std::string::npos);
}

}  // namespace
}  // namespace vq
