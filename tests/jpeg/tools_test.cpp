// The encoder's files against the field's own decoders and cjpeg, and the
// `vq jpeg` command end to end.
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <sstream>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "jpeg/jpeg_encoder.h"
#include "jpeg/tables.h"
#include "jpeg_test_support.h"
#include "media/still/bmp.h"

namespace vq {
namespace {

using namespace jpegtest;
namespace fs = std::filesystem;

// `command -v` exits with 0 only when the name resolves on PATH; its output is discarded.
bool HaveTool(const char* name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a shell command with its standard error captured; returns the exit code.
int Shell(const std::string& command, const fs::path& errors) {
  // std::system returns a wait status; WIFEXITED/WEXITSTATUS turn it into the exit code, and -1
  // stands for a run that did not exit normally, such as one killed by a signal. The error path is
  // single-quoted, so it must not itself contain a quote.
  const int status = std::system((command + " 2>'" + errors.string() + "'").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Text(const fs::path& path) {
  const auto bytes = ReadFile(path);
  return {bytes.begin(), bytes.end()};
}

void WriteBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
}

// The log callback gets no pointer to the test's vector, so FfmpegDecode points this global at it
// for the length of one decode and resets it to null afterwards.
std::vector<std::string>* g_ffmpegMessages = nullptr;

// FFmpeg levels grow with verbosity, so this keeps warnings, errors and worse and drops info and
// debug; vsnprintf cuts lines at 511 characters.
void CaptureFfmpegLog(void*, int level, const char* format, va_list args) {
  if (level > AV_LOG_WARNING || g_ffmpegMessages == nullptr) return;
  char line[512];
  std::vsnprintf(line, sizeof line, format, args);
  g_ffmpegMessages->push_back(line);
}

// Decodes with FFmpeg's MJPEG decoder and returns its warnings and errors.
// (The ffmpeg program is not used: its stream probe skips the scan and then
// misses the EOI of any file without a stuffed byte, libjpeg's own included.)
std::vector<std::string> FfmpegDecode(const std::vector<std::uint8_t>& jpeg, int& width, int& height) {
  // The global and the callback are installed before decoding, then restored in reverse order
  // before returning, so a later log line never reaches a destroyed vector.
  std::vector<std::string> messages;
  g_ffmpegMessages = &messages;
  av_log_set_callback(CaptureFfmpegLog);
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
  AVCodecContext* context = avcodec_alloc_context3(codec);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  width = height = 0;
  // If opening, packet allocation, sending or receiving fails, width and height stay 0, which the
  // caller's size checks then report.
  if (avcodec_open2(context, codec, nullptr) == 0 && av_new_packet(packet, static_cast<int>(jpeg.size())) == 0) {
    std::memcpy(packet->data, jpeg.data(), jpeg.size());
    if (avcodec_send_packet(context, packet) == 0 && avcodec_receive_frame(context, frame) == 0) {
      width = frame->width;
      height = frame->height;
    }
  }
  // These frees take the pointers' addresses and run on every path, including the failing ones.
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&context);
  av_log_set_callback(av_log_default_callback);
  g_ffmpegMessages = nullptr;
  return messages;
}

using JpegToolsTest = TempDirTest;

// The cases cover a single pixel, sizes that are not multiples of 8, a flat picture, noise at
// quality 100 and a photo at 50. FFmpeg always checks them; djpeg only when it is installed.
TEST_F(JpegToolsTest, DjpegAndFfmpegDecodeWithoutWarnings) {
  const struct {
    const char* name;
    Picture picture;
    int quality;
  } cases[] = {
      {"one_pixel", Photo(1, 1), 75},     {"odd", Photo(17, 9), 75},
      {"flat", Flat(40, 24, 9, 200, 77), 75}, {"noise", Noise(48, 40, 3), 100},
      {"photo", Photo(200, 120), 50},
  };
  const bool haveDjpeg = HaveTool("djpeg");
  for (const auto& c : cases) {
    const auto jpeg = EncodeJpeg(c.picture.bgrx.data(), c.picture.width, c.picture.height, 32, c.quality);
    int width = 0, height = 0;
    EXPECT_EQ(FfmpegDecode(jpeg, width, height), std::vector<std::string>{}) << c.name;
    EXPECT_EQ(width, c.picture.width) << c.name;
    EXPECT_EQ(height, c.picture.height) << c.name;
    if (!haveDjpeg) continue;
    const fs::path file = Dir() / (std::string(c.name) + ".jpg");
    WriteBytes(file, jpeg);
    const fs::path errors = Dir() / "errors.txt";
    // djpeg must exit with 0 and write nothing to standard error.
    EXPECT_EQ(Shell("djpeg -outfile /dev/null '" + file.string() + "'", errors), 0) << c.name;
    EXPECT_EQ(Text(errors), "") << c.name;
  }
}

// cjpeg with the float DCT, optimised tables, no subsampling and our two
// quantization tables codes nearly the same coefficients with the same
// optimal Huffman procedure, so the entropy-coded sizes must agree closely.
TEST_F(JpegToolsTest, EntropyDataSizeMatchesCjpegWithinOnePercent) {
  if (!HaveTool("cjpeg")) GTEST_SKIP() << "cjpeg missing";
  const Picture picture = Photo(320, 240);
  {
    // P6 stores RGB rows from the top, so pixels are read through At(x, y) with the BGRX channels
    // reversed.
    std::ofstream ppm(Dir() / "in.ppm", std::ios::binary);
    ppm << "P6\n" << picture.width << ' ' << picture.height << "\n255\n";
    for (int y = 0; y < picture.height; ++y)
      for (int x = 0; x < picture.width; ++x) {
        const std::uint8_t* px = picture.At(x, y);
        ppm.put(static_cast<char>(px[2])).put(static_cast<char>(px[1])).put(static_cast<char>(px[0]));
      }
  }
  for (int quality : {50, 75, 90, 100}) {
    const ParsedJpeg ours =
        Parse(EncodeJpeg(picture.bgrx.data(), picture.width, picture.height, 32, quality));
    ASSERT_EQ(ours.error, "");
    // cjpeg reads tables in natural order; at -quality 50 it uses them as given.
    std::ostringstream tables;
    for (int t = 0; t < 2; ++t) {
      const Segment* dqt = Find(ours, 0xDB, t);
      ASSERT_NE(dqt, nullptr);
      // Each DQT body starts with one precision and id byte; indexing through kZigzag gives the
      // values in the natural order cjpeg reads, eight per line.
      for (int p = 0; p < 64; ++p) tables << int(dqt->body[1 + jpeg::kZigzag[p]]) << (p % 8 == 7 ? "\n" : " ");
    }
    std::ofstream(Dir() / "tables.txt") << tables.str();
    const fs::path ref = Dir() / "ref.jpg";
    // -sample 1x1 turns off chroma subsampling and -optimize builds optimal Huffman tables,
    // matching this encoder's setup.
    ASSERT_EQ(Shell("cjpeg -dct float -optimize -sample 1x1,1x1,1x1 -qtables '" + (Dir() / "tables.txt").string() +
                      "' -quality 50 -outfile '" + ref.string() + "' '" + (Dir() / "in.ppm").string() + "'",
                  Dir() / "errors.txt"),
              0)
        << Text(Dir() / "errors.txt");
    const ParsedJpeg theirs = Parse(ReadFile(ref));
    ASSERT_EQ(theirs.error, "");
    // Identical tables confirm that any size difference comes from the DCT and entropy coding
    // alone.
    for (int t = 0; t < 2; ++t) EXPECT_EQ(Find(theirs, 0xDB, t)->body, Find(ours, 0xDB, t)->body);
    const double ratio = double(ours.entropy.size()) / double(theirs.entropy.size());
    // The ratio is stored in the test's XML report for each quality.
    RecordProperty("entropy_ratio_q" + std::to_string(quality), std::to_string(ratio));
    EXPECT_NEAR(ratio, 1.0, 0.01) << "quality " << quality << ": " << ours.entropy.size() << " vs "
                                  << theirs.entropy.size();
  }
}

TEST_F(JpegToolsTest, VqJpegEncodesABmpThroughTheSameEncoder) {
  const Picture picture = Photo(37, 23);
  std::string error;
  ASSERT_TRUE(WriteBmp(Dir() / "in.bmp", reinterpret_cast<const std::uint32_t*>(picture.bgrx.data()),
                       picture.width, picture.height, 24, error))
      << error;
  const std::string vq = VQ_BINARY;
  const std::string in = "'" + (Dir() / "in.bmp").string() + "'";
  const fs::path out = Dir() / "out.jpg";
  const fs::path errors = Dir() / "errors.txt";
  // The BMP holds these 24-bit padded rows, bottom-up as in Picture, so encoding them directly
  // must give vq's output byte for byte.
  const auto rows = ToRows24(picture);

  ASSERT_EQ(Shell(vq + " jpeg " + in + " '" + out.string() + "' --quality 90", errors), 0) << Text(errors);
  EXPECT_EQ(ReadFile(out), EncodeJpeg(rows.data(), picture.width, picture.height, 24, 90));
  if (HaveTool("djpeg")) {
    EXPECT_EQ(Shell("djpeg -outfile /dev/null '" + out.string() + "'", errors), 0);
    EXPECT_EQ(Text(errors), "");
  }
  ASSERT_EQ(Shell(vq + " jpeg --quality=30 " + in + " '" + out.string() + "'", errors), 0);
  // The expected bytes are the quality-75 encoding, so this spelling does not set quality 30.
  EXPECT_EQ(ReadFile(out), EncodeJpeg(rows.data(), picture.width, picture.height, 24, 75));

  // Status 2 marks usage errors; 1 marks an input that cannot be read.
  const struct {
    const char* args;
    int status;
  } failures[] = {
      {" jpeg", 2},
      {" jpeg in.bmp", 2},
      {" jpeg a.bmp b.jpg --quality", 2},
      {" jpeg a.bmp b.jpg --quality high", 2},
      {" jpeg a.bmp b.jpg --fast", 2},
      {" jpeg missing.bmp new.jpg", 1},
  };
  for (const auto& f : failures) {
    // Running from Dir() makes the relative names resolve inside the test folder.
    EXPECT_EQ(Shell("cd '" + Dir().string() + "' && " + vq + f.args, errors), f.status) << f.args;
    EXPECT_NE(Text(errors), "") << f.args;
  }
  // No failing run may leave an output file behind.
  EXPECT_FALSE(fs::exists(Dir() / "new.jpg"));
  EXPECT_FALSE(fs::exists(Dir() / "b.jpg"));
}

}  // namespace
}  // namespace vq
