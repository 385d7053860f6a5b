#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "media/movie/movie_file.h"
#include "tests/converter/ring_movies.h"
#include "tests/converter/test_dirs.h"
#include "tests/support/command_output.h"
#include "tests/support/kept_movie.h"

namespace {

namespace fs = std::filesystem;

class ConvertCommand : public ::testing::Test {
 protected:
  void SetUp() override { m_dir = vq::testing::MakeTestDir("vq_convert_cmd"); }
  void TearDown() override { fs::remove_all(m_dir); }

  int Run(const std::string& args, std::string& err) { return vq::testing::RunVq(m_dir, "convert " + args, err); }

  fs::path m_dir;
};

TEST_F(ConvertCommand, ConvertsWithProgressAndAppendsTheExtension) {
  vq::testing::WriteRingMovie(m_dir / "ring.avi", 160, 120, 12, 25, 1);
  std::string err;
  ASSERT_EQ(Run("ring.avi pano --codec rawvideo --sharpen --geometry 115,35,390,380,40", err), 0) << err;
  EXPECT_NE(err.find("12/12 frames"), std::string::npos) << err;
  EXPECT_NE(err.find("fps"), std::string::npos) << err;
  EXPECT_NE(err.find("Successful termination: AVI file converted successfully"), std::string::npos) << err;
  auto out = vq::avi::AviFile::Open(m_dir / "pano.avi");
  ASSERT_TRUE(out);
  vq::avi::AviStream* video = out->GetStream(vq::avi::kStreamTypeVideo, 0);
  ASSERT_TRUE(video);
  EXPECT_EQ(video->Length(), 12);
  // Inner radius 40 scales to round(160 / 600 · 40) = 11 rows: 52 − 11 = 41.
  EXPECT_EQ(video->Info().frame.bottom, 41);
}

TEST_F(ConvertCommand, FailuresExitNonZeroWithAMessage) {
  vq::testing::WriteRingMovie(m_dir / "ring.avi", 64, 48, 2, 25, 1);
  std::ofstream(m_dir / "kept.avi") << "keep me";
  struct Case {
    const char* args;
    int status;
    const char* says;
  };
  const Case cases[] = {
      {"missing.avi kept.avi", 1, "Error Monitoring: AVI file not found!"},
      {"ring.avi ring.avi --codec rawvideo", 1, "input movie itself"},
      {"ring.avi kept.avi --geometry 115,35,390,380,500", 1, "inner circle"},
      {"ring.avi out.avi --codec no-such-codec", 2, "no codec named"},
      {"ring.avi out.avi --bitrate 800 --quality 50", 2, "not both"},
      {"ring.avi out.avi --quality 101", 2, "0 to 100"},
      {"ring.avi", 2, "usage: vq convert"},
      {"ring.avi out.mp4 --codec rawvideo", 2, "a .mp4 file cannot hold uncompressed frames"},
      {"ring.avi out.mov --codec ffv1", 2, "a .mov file cannot hold frames of ffv1"},
  };
  for (const Case& c : cases) {
    std::string err;
    EXPECT_EQ(Run(c.args, err), c.status) << c.args;
    EXPECT_NE(err.find(c.says), std::string::npos) << c.args << ": " << err;
  }
  std::ifstream kept(m_dir / "kept.avi");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep me");
  EXPECT_FALSE(fs::exists(m_dir / "out.avi"));
  EXPECT_FALSE(fs::exists(m_dir / "out.mp4"));
  EXPECT_FALSE(fs::exists(m_dir / "out.mov"));
}

// Ctrl-C, SIGTERM and SIGHUP, and a write that fails as on a full disk: the
// frames so far are a movie that plays, with no sound beyond its pictures,
// at OUT when no file was there, else beside the untouched old one; or, when
// even that cannot be finished, nothing but the old file. The message says
// which, and the status says why.
TEST_F(ConvertCommand, StoppedAndFailedJobsKeepWhatTheyHaveByOneRule) {
  // 40 s of pictures and sound: long enough to be stopped mid-way.
  ASSERT_EQ(std::system(("cd '" + m_dir.string() +
                         "' && ffmpeg -v error -f lavfi -i testsrc=size=320x240:rate=25:duration=40 -f lavfi -i "
                         "sine=frequency=440:sample_rate=8000:duration=40 -c:v mjpeg -q:v 8 -c:a pcm_s16le ring.avi")
                            .c_str()),
            0);
  const std::string args = "ring.avi out.avi --keep-audio --geometry 115,35,390,380,40";
  enum class Ending { Signal, FileLimit };
  struct Case {
    const char* name;
    Ending ending;
    int signal;
    bool oldOut;
    int status;
    const char* says;
  };
  const Case cases[] = {
      {"Ctrl-C", Ending::Signal, SIGINT, false, 130, "Stopped by Ctrl-C (SIGINT) after "},
      {"SIGTERM over an old file", Ending::Signal, SIGTERM, true, 143, "Stopped by SIGTERM after "},
      {"SIGHUP", Ending::Signal, SIGHUP, false, 129, "Stopped by SIGHUP after "},
      {"full disk", Ending::FileLimit, 0, false, 1, "could not be finished as a movie"},
      {"full disk over an old file", Ending::FileLimit, 0, true, 1, "so the unfinished file was removed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* name : {"out.avi", "out-partial.avi"}) fs::remove(m_dir / name);
    if (c.oldOut) std::ofstream(m_dir / "out.avi") << "old";
    std::string err;
    const int status = c.ending == Ending::Signal ? vq::testing::RunVqAndSignal(m_dir, "convert " + args, c.signal, 200'000, err)
                                                  : vq::testing::RunVqWithFileLimit(m_dir, "convert " + args, 300, err);
    EXPECT_EQ(status, c.status) << err;
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    EXPECT_EQ(err.find("converted successfully"), std::string::npos) << err;
    if (c.oldOut) {
      std::ifstream old(m_dir / "out.avi");
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(old), {}), "old");
    }
    const fs::path kept = m_dir / (c.oldOut ? "out-partial.avi" : "out.avi");
    if (c.ending == Ending::FileLimit) {
      EXPECT_FALSE(fs::exists(kept));
    } else {
      const vq::test_support::KeptMovie movie = vq::test_support::ReadKeptMovie(kept);
      EXPECT_GT(movie.frames, 0);
      EXPECT_LT(movie.frames, 1000);
      vq::test_support::ExpectPlaysWithSoundWithinPictures(movie);
      EXPECT_NE(err.find(kept.filename().string() + " holds the first " + std::to_string(movie.frames) + " of 1000 frames"),
                std::string::npos)
          << err;
      if (c.oldOut) {
        EXPECT_NE(err.find("out.avi is as it was"), std::string::npos) << err;
      }
    }
    for (const auto& entry : fs::directory_iterator(m_dir))
      EXPECT_NE(entry.path().extension(), ".tmp") << "left behind: " << entry.path();
  }
}

// A job killed outright leaves its temporary file; the next job writing into
// that folder removes it.
TEST_F(ConvertCommand, TheNextJobRemovesWhatAKilledOneLeft) {
  ASSERT_EQ(std::system(("cd '" + m_dir.string() +
                         "' && ffmpeg -v error -f lavfi -i testsrc=size=320x240:rate=25:duration=40 -c:v mjpeg "
                         "-q:v 8 ring.avi")
                            .c_str()),
            0);
  vq::testing::WriteRingMovie(m_dir / "short.avi", 64, 48, 2, 25, 1);
  std::string err;
  ASSERT_EQ(vq::testing::RunVqAndSignal(m_dir, "convert ring.avi out.avi --geometry 115,35,390,380,40", SIGKILL,
                                        100'000, err),
            128 + SIGKILL);
  const auto temporaries = [&] {
    int n = 0;
    for (const auto& entry : fs::directory_iterator(m_dir)) n += entry.path().extension() == ".tmp";
    return n;
  };
  EXPECT_EQ(temporaries(), 1);
  ASSERT_EQ(Run("short.avi other.avi --geometry 115,35,390,380,40", err), 0) << err;
  EXPECT_EQ(temporaries(), 0);
}

// Without --codec each container gets what its players expect; every
// panorama movie in MP4 or Matroska says it is one, as other tools read it
// (AVI has no field for it; FFmpeg 5's MOV muxer writes none). FFmpeg's own
// log lines show only with --verbose, and then whole.
TEST_F(ConvertCommand, PanoramaMoviesCarryTheirProjectionAndFfmpegSpeaksOnlyWhenAsked) {
  if (!vq::avi::FindCompressor("libx264")) GTEST_SKIP() << "no libx264 encoder on this machine";
  vq::testing::WriteRingMovie(m_dir / "ring.avi", 160, 120, 3, 25, 1);
  const std::string geometry = " --geometry 115,35,390,380,40";
  struct Case {
    const char* name;
    const char* codec;
  } cases[] = {{"pano.mp4", "h264"}, {"pano.mkv", "h264"}, {"pano.avi", "mjpeg"}};
  for (const Case& c : cases) {
    std::string err;
    ASSERT_EQ(Run(std::string("ring.avi ") + c.name + geometry, err), 0) << err;
    EXPECT_EQ(err.find("[libx264 @"), std::string::npos) << err;
    const std::string probe = vq::test_support::CommandOutput("ffprobe -v error -select_streams v:0 -show_streams '" +
                                                              (m_dir / c.name).string() + "'");
    EXPECT_NE(probe.find(std::string("codec_name=") + c.codec), std::string::npos) << c.name;
    const bool avi = std::string_view(c.name).ends_with(".avi");
    EXPECT_EQ(probe.find("side_data_type=Spherical Mapping") != std::string::npos, !avi) << c.name << probe;
    if (!avi) {
      EXPECT_NE(probe.find("projection=tiled equirectangular"), std::string::npos) << c.name << probe;
    }
  }
  EXPECT_NE(vq::test_support::CommandOutput("ffprobe '" + (m_dir / "pano.mp4").string() + "' 2>&1")
                .find("spherical: tiled equirectangular"),
            std::string::npos);

  std::string err;
  ASSERT_EQ(vq::testing::RunVq(m_dir, "--verbose convert ring.avi loud.mp4" + geometry, err), 0) << err;
  const auto line = err.find("detail: [libx264 @");
  ASSERT_NE(line, std::string::npos) << err;
  EXPECT_EQ(err.substr(line, err.find('\n', line) - line).find("detail:", 1), std::string::npos) << "one line each";
}

// The stream's line alone: side data (the spherical metadata) follows it.
std::string Probe(const fs::path& movie) {
  std::string line = vq::test_support::CommandOutput(
      "ffprobe -v error -select_streams v:0 -count_frames -show_entries "
      "stream=codec_name,width,height,avg_frame_rate,nb_read_frames -of csv=p=0 '" +
      movie.string() + "'");
  line = line.substr(0, line.find('\n'));
  while (line.ends_with(',')) line.pop_back();
  return line + "\n";
}

// A doughnut movie as a camera writes it (H.264 in MP4) converted into each
// container: what ffprobe reads, and the pictures against the AVI output of
// the same conversion.
TEST_F(ConvertCommand, TakesAnMp4AndWritesMp4MovAndMatroska) {
  vq::testing::WriteRingMovie(m_dir / "ring.avi", 160, 120, 12, 25, 1);
  if (std::system(("ffmpeg -v error -y -i '" + (m_dir / "ring.avi").string() +
                   "' -c:v libx264 -bf 2 -pix_fmt yuv420p '" + (m_dir / "ring.mp4").string() + "'")
                      .c_str()) != 0)
    GTEST_SKIP() << "ffmpeg cannot write H.264 here";
  const std::string geometry = " --geometry 115,35,390,380,40";
  // Each output against the AVI of the same conversion: FFV1 is lossless and
  // both are decoded alike, so they match exactly; MJPEG in AVI is decoded
  // with libjpeg-turbo, elsewhere with FFmpeg, which round and upsample
  // colour at edges differently.
  struct Case {
    const char* name;
    const char* codec;
    double meanDifference;
  } cases[] = {{"pano.mp4", "mjpeg", 8}, {"pano.MOV", "mjpeg", 8}, {"pano.mkv", "ffv1", 0}};
  for (const Case& c : cases) {
    std::string err;
    ASSERT_EQ(Run(std::string("ring.mp4 same.avi --codec ") + c.codec + geometry, err), 0) << err;
    ASSERT_EQ(Run(std::string("ring.mp4 ") + c.name + " --keep-audio --codec " + c.codec + geometry, err), 0) << err;
    EXPECT_EQ(Probe(m_dir / c.name), std::string(c.codec) + ",131,41,25/1,12\n") << c.name;
    auto reference = vq::avi::AviFile::Open(m_dir / "same.avi");
    auto out = vq::avi::AviFile::Open(m_dir / c.name);
    ASSERT_TRUE(reference && out) << c.name;
    auto referenceFetch = reference->GetStream(vq::avi::kStreamTypeVideo, 0)->OpenFrameFetch(nullptr);
    auto fetch = out->GetStream(vq::avi::kStreamTypeVideo, 0)->OpenFrameFetch(nullptr);
    ASSERT_TRUE(fetch && referenceFetch);
    for (int n = 0; n < 12; ++n) {
      const auto* ours = reinterpret_cast<const std::uint8_t*>(fetch->GetFrame(n));
      const auto* avi = reinterpret_cast<const std::uint8_t*>(referenceFetch->GetFrame(n));
      ASSERT_TRUE(ours && avi) << c.name << " frame " << n;
      double total = 0;
      for (int i = 0; i < 131 * 41 * 4; ++i)
        if (i % 4 != 3) total += std::abs(ours[40 + i] - avi[40 + i]);
      EXPECT_LE(total / (131 * 41 * 3), c.meanDifference) << c.name << " frame " << n;
    }
  }
}

// MP4 takes no PCM: the sound is encoded to AAC, from 24-bit samples too
// (which swresample has no packed format for), and plays back as it was.
TEST_F(ConvertCommand, KeepsTwentyFourBitSoundInAnMp4AsAac) {
  const fs::path ring = m_dir / "ring24.avi", pano = m_dir / "pano.mp4";
  ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i testsrc2=size=160x120:rate=25:duration=2 -f lavfi -i "
                         "'sine=frequency=440:sample_rate=44100:duration=2' -c:v mjpeg -c:a pcm_s24le '" +
                         ring.string() + "'")
                            .c_str()),
            0);
  std::string err;
  ASSERT_EQ(Run("ring24.avi pano.mp4 --keep-audio --codec mjpeg --geometry 115,35,390,380,40", err), 0) << err;
  EXPECT_EQ(vq::test_support::CommandOutput("ffprobe -v error -select_streams a:0 -show_entries "
                                            "stream=codec_name,sample_rate -of csv=p=0 '" + pano.string() + "'"),
            "aac,44100\n");
  const auto samples = [&](const fs::path& movie) {
    const fs::path raw = m_dir / (movie.filename().string() + ".raw");
    EXPECT_EQ(std::system(("ffmpeg -v error -y -i '" + movie.string() + "' -f s16le -ac 1 '" + raw.string() + "'")
                              .c_str()),
              0);
    std::ifstream in(raw, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    std::vector<std::int16_t> v(bytes.size() / 2);
    std::memcpy(v.data(), bytes.data(), v.size() * 2);
    return v;
  };
  const auto before = samples(ring), after = samples(pano);
  ASSERT_EQ(before.size(), 88200u);
  ASSERT_GE(after.size(), before.size());  // AAC pads its last frame
  double error = 0, signal = 0;
  for (std::size_t i = 0; i < before.size(); ++i) {
    error += std::pow(double(after[i]) - before[i], 2);
    signal += std::pow(double(before[i]), 2);
  }
  EXPECT_LT(std::sqrt(error / signal), 0.1) << "the sound is not the same sound";
}

}  // namespace
