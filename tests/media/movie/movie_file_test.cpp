// Movies in the containers cameras write today (MP4, MOV, Matroska, WebM),
// made by the FFmpeg command line and read back against FFmpeg's own
// decoding: pictures by number forward and after far jumps, frame counts as
// ffprobe counts decoded frames, sound samples.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "media/movie/ffmpeg_handles.h"
#include "media/movie/movie_file.h"
#include "media/movie/yuv_pixels.h"
#include "tests/media/movie/avi_test_movies.h"
#include "tests/support/command_output.h"

namespace vq::avi {
namespace {

constexpr int kW = 64, kH = 48, kRate = 25, kSoundRate = 48000;

std::string Output(const std::string& command) { return test_support::CommandOutput(command); }

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

struct MadeMovie {
  const char* name;
  const char* ext;
  const char* video;  // ffmpeg output options
  const char* sound;  // empty: no sound
};

class MovieFile : public ::testing::TestWithParam<MadeMovie> {
 protected:
  void SetUp() override {
    const MadeMovie& m = GetParam();
    base = testing::TempMovie(std::string("movie_") + m.name).string();
    movie = base + m.ext;
    // testsrc2 changes every picture; the sound is a sweep so that a shifted
    // sample shows.
    std::string make = "ffmpeg -v error -y -f lavfi -i testsrc2=size=64x48:rate=25:duration=3.2";
    if (*m.sound) make += " -f lavfi -i 'aevalsrc=0.5*sin(2*PI*(200+300*t)*t):s=48000:d=3.2'";
    make += std::string(" ") + m.video + (*m.sound ? std::string(" ") + m.sound : "") + " '" + movie + "'";
    if (std::system(make.c_str()) != 0) GTEST_SKIP() << "ffmpeg cannot write " << m.video << " here";
    // FFmpeg's pictures in display order, every one decoded, each put into
    // 32-bit pixels by the service's converter (itself checked against the
    // formulas): so a picture must be decoded exactly to compare equal.
    const std::string frames = base + ".frames";
    ASSERT_EQ(std::system(("ffmpeg -v error -y -i '" + movie +
                           "' -map 0:v:0 -fps_mode passthrough -pix_fmt yuv420p -f rawvideo '" + frames + "'")
                              .c_str()),
              0);
    const std::string raw = ReadAll(frames);
    std::filesystem::remove(frames);
    const std::size_t lumaBytes = std::size_t{kW} * kH, chromaBytes = lumaBytes / 4;
    ffmpeg::FramePtr picture(av_frame_alloc());
    picture->format = AV_PIX_FMT_YUV420P;
    picture->width = kW;
    picture->height = kH;
    picture->linesize[0] = kW;
    picture->linesize[1] = picture->linesize[2] = kW / 2;
    for (std::size_t at = 0; at + lumaBytes + 2 * chromaBytes <= raw.size(); at += lumaBytes + 2 * chromaBytes) {
      auto* planes = reinterpret_cast<std::uint8_t*>(const_cast<char*>(raw.data())) + at;
      picture->data[0] = planes;
      picture->data[1] = planes + lumaBytes;
      picture->data[2] = planes + lumaBytes + chromaBytes;
      std::string pixels(std::size_t{kW} * kH * 4, '\0');
      ffmpeg::HalfChromaToBgrx(*picture, 0, kH, reinterpret_cast<std::uint8_t*>(pixels.data()), kW * 4);
      reference.push_back(std::move(pixels));
    }
  }

  void TearDown() override {
    if (!movie.empty()) std::filesystem::remove(movie);
  }

  // Largest difference of a colour byte between our frame and FFmpeg's
  // picture `n` (ours bottom-up, FFmpeg's top-down).
  int Difference(const BitmapInfoHeader* h, std::size_t n) const {
    const auto* ours = reinterpret_cast<const std::uint8_t*>(h) + sizeof(BitmapInfoHeader);
    const auto* theirs = reinterpret_cast<const std::uint8_t*>(reference[n].data());
    int worst = 0;
    for (int row = 0; row < kH; ++row)
      for (int x = 0; x < kW * 4; ++x) {
        if (x % 4 == 3) continue;
        worst = std::max(worst, std::abs(ours[(kH - 1 - row) * kW * 4 + x] - theirs[row * kW * 4 + x]));
      }
    return worst;
  }

  std::string base, movie;
  std::vector<std::string> reference;
};

TEST_P(MovieFile, PicturesByNumberMatchFfmpegForwardAndAfterJumps) {
  std::string why;
  auto file = AviFile::Open(movie, &why);
  ASSERT_TRUE(file) << why;
  EXPECT_TRUE(IsMovieFile(movie));
  AviStream* video = file->GetStream(kStreamTypeVideo, 0);
  ASSERT_TRUE(video);
  EXPECT_EQ(video->Info().rate / video->Info().scale, static_cast<std::uint32_t>(kRate));
  const std::string counted = Output("ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                                     "stream=nb_read_frames -of csv=p=0 '" + movie + "'");
  ASSERT_EQ(video->Length(), std::stoi(counted));
  ASSERT_EQ(static_cast<std::size_t>(video->Length()), reference.size());
  EXPECT_EQ(file->Description().videoCodec.empty(), false);

  auto fetch = video->OpenFrameFetch(nullptr, &why);
  ASSERT_TRUE(fetch) << why;
  const int n = video->Length();
  for (int i = 0; i < n; ++i) {
    const BitmapInfoHeader* h = fetch->GetFrame(i);
    ASSERT_TRUE(h) << "frame " << i;
    ASSERT_EQ(Difference(h, static_cast<std::size_t>(i)), 0) << "frame " << i;
  }
  EXPECT_EQ(fetch->GetStats().seeks, 1);
  EXPECT_EQ(fetch->GetStats().framesDecoded, n);
  for (const int i : {n - 1, 3, n / 2, 1, n - 2, 0, n / 2 + 7, n / 2 + 6, 40, 13}) {
    const BitmapInfoHeader* h = fetch->GetFrame(i);
    ASSERT_TRUE(h) << "frame " << i;
    EXPECT_EQ(Difference(h, static_cast<std::size_t>(i)), 0) << "frame " << i << " after a jump";
  }
  EXPECT_EQ(fetch->GetFrame(n), nullptr);
  EXPECT_EQ(fetch->GetFrame(-1), nullptr);
}

TEST_P(MovieFile, SoundSamplesMatchFfmpegFromTheStartAndAfterAJump) {
  if (!*GetParam().sound) GTEST_SKIP() << "no sound in this movie";
  auto file = AviFile::Open(movie);
  ASSERT_TRUE(file);
  AviStream* sound = file->GetStream(kStreamTypeAudio, 0);
  ASSERT_TRUE(sound);
  WaveFormat wf;
  std::int32_t size = sizeof wf;
  ASSERT_TRUE(sound->ReadFormat(0, &wf, &size));
  ASSERT_EQ(wf.samplesPerSec, static_cast<std::uint32_t>(kSoundRate));
  ASSERT_EQ(wf.bitsPerSample, 16);
  const std::string pcm = Output("ffmpeg -v error -i '" + movie + "' -map 0:a:0 -f s16le -ac " +
                                 std::to_string(wf.channels) + " -");
  const std::int32_t theirs = static_cast<std::int32_t>(pcm.size() / wf.blockAlign);
  // Containers state the length to within a packet of sound.
  EXPECT_NEAR(sound->Length(), theirs, 2048);
  const auto* theirs16 = reinterpret_cast<const std::int16_t*>(pcm.data());
  // Sample 0 plays with frame 0: FFmpeg's first sample is ours at `offset`
  // (the time of its first decoded sound against the picture's start; a few
  // milliseconds where priming samples are dropped).
  const auto seconds = [&](const std::string& query) { return std::stod("0" + Output(query + " '" + movie + "'")); };
  const double videoStart = seconds("ffprobe -v error -select_streams v:0 -show_entries stream=start_time -of csv=p=0");
  const double soundStart = seconds("ffprobe -v error -select_streams a:0 -read_intervals %+#1 -show_entries "
                                    "frame=pts_time -of csv=p=0");
  const auto offset = static_cast<std::int32_t>(std::lround((soundStart - videoStart) * kSoundRate));
  EXPECT_LT(std::abs(offset), kSoundRate / 50);
  // Our samples from `from` against FFmpeg's placed `shift` samples later:
  // the largest difference, and the root-mean-square difference relative to
  // the signal's.
  const auto compare = [&](const std::vector<std::int16_t>& ours, std::int32_t from, int shift) {
    int worst = 0;
    double diff = 0, signal = 0;
    for (std::size_t i = 0; i < ours.size(); ++i) {
      const double t = theirs16[static_cast<std::size_t>(from - offset + shift) * wf.channels + i];
      worst = std::max(worst, static_cast<int>(std::abs(ours[i] - t)));
      diff += (ours[i] - t) * (ours[i] - t);
      signal += t * t;
    }
    return std::pair{worst, std::sqrt(diff / signal)};
  };
  auto read = [&](std::int32_t from, std::int32_t count) {
    std::vector<std::int16_t> ours(static_cast<std::size_t>(count) * wf.channels);
    std::int32_t bytes = 0, samples = 0;
    EXPECT_TRUE(sound->Read(from, count, ours.data(), count * wf.blockAlign, &bytes, &samples));
    EXPECT_EQ(samples, count) << "from " << from;
    return ours;
  };
  // A container that keeps whole milliseconds places the samples to within
  // one; a sweep moved by more than that differs by as much as the signal.
  const int slack = kSoundRate / 1000;
  const auto best = [&](const std::vector<std::int16_t>& ours, std::int32_t from) {
    std::pair<int, double> found{INT32_MAX, 1e9};
    for (int shift = -slack; shift <= slack; ++shift)
      if (from - offset + shift >= 0) found = std::min(found, compare(ours, from, shift));
    return found;
  };
  // From the start, as FFmpeg decodes it: the same samples to the rounding.
  const std::int32_t start = std::max(0, offset) + slack;
  EXPECT_LE(best(read(start, kSoundRate), start).first, 1);
  // After a jump the decoder starts afresh a little earlier, which lossy
  // codecs do not repeat bit for bit.
  for (const std::int32_t from : {kSoundRate * 2 + 333, 1000, kSoundRate + 17}) {
    const auto ours = read(from, 4000);
    EXPECT_LT(best(ours, from).second, 0.02) << "samples from " << from;
    EXPECT_GT(compare(ours, from, 4 * slack).second, 0.3) << "the sweep does not show a shifted position";
  }
}

// A movie cut short (its index written first, then the data stops) holds
// only the pictures whose data is there: it is that long, every one of them
// is decoded, and the end is not a frozen copy of the last one.
TEST(MovieFileCut, HoldsThePicturesItHasNotThoseItsIndexLists) {
  const std::string whole = testing::TempMovie("cut_whole").string() + ".mp4";
  const std::string cut = testing::TempMovie("cut_short").string() + ".mp4";
  ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i testsrc2=size=64x48:rate=25:duration=3.2 -c:v libx264 "
                         "-bf 3 -g 12 -pix_fmt yuv420p -movflags +faststart '" + whole + "'")
                            .c_str()),
            0);
  const std::string content = ReadAll(whole);
  std::ofstream(cut, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size() * 6 / 10));
  const int decodable = std::stoi(Output("ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                                         "stream=nb_read_frames -of csv=p=0 '" + cut + "' 2>/dev/null"));
  ASSERT_LT(decodable, 80);
  auto file = AviFile::Open(cut);
  ASSERT_TRUE(file);
  AviStream* video = file->GetStream(kStreamTypeVideo, 0);
  ASSERT_TRUE(video);
  const int n = video->Length();
  // Up to the reordering delay of the last pictures short of what FFmpeg decodes.
  EXPECT_LE(n, decodable);
  EXPECT_GE(n, decodable - 3);
  // Each picture is the uncut movie's picture of that number (which the
  // tests above hold against FFmpeg's decoding), the last ones included.
  auto full = AviFile::Open(whole);
  ASSERT_TRUE(full);
  auto fetch = video->OpenFrameFetch(nullptr);
  auto reference = full->GetStream(kStreamTypeVideo, 0)->OpenFrameFetch(nullptr);
  ASSERT_TRUE(fetch && reference);
  const std::size_t bytes = sizeof(BitmapInfoHeader) + std::size_t{kW} * kH * 4;
  for (const int i : {0, n / 2, n - 2, n - 1, 1}) {
    const auto* ours = reinterpret_cast<const char*>(fetch->GetFrame(i));
    const auto* theirs = reinterpret_cast<const char*>(reference->GetFrame(i));
    ASSERT_TRUE(ours && theirs) << "frame " << i;
    EXPECT_EQ(std::string(ours, bytes), std::string(theirs, bytes)) << "frame " << i;
  }
  std::filesystem::remove(whole);
  std::filesystem::remove(cut);
}

// A sample table that claims 4.4 million pictures in 4 KB (found by
// fuzzing): the movie holds no more pictures than its bytes can.
TEST(MovieFileClaims, NoMorePicturesThanTheFileCanHold) {
  const std::filesystem::path movie = VQ_FUZZ_CORPUS "/avi/regression-mov-claims-millions-of-frames.mov";
  auto file = AviFile::Open(movie);
  ASSERT_TRUE(file);
  AviStream* video = file->GetStream(kStreamTypeVideo, 0);
  ASSERT_TRUE(video);
  EXPECT_LE(static_cast<std::uintmax_t>(video->Length()), std::filesystem::file_size(movie) / 8);
}

// Sound position 0 is the time of frame 0, however the container numbers
// its clocks: MPEG-TS starts both streams at about 1.4 s, and sound made to
// start half a second after the picture must keep its distance (after a
// far jump too).
TEST(MovieFileSound, StartsWhereItStartsAgainstThePicture) {
  const struct {
    const char* name;
    const char* made;  // ffmpeg options between the picture input and the sound input
    const char* codecs;
    double soundFrom;  // seconds after frame 0
  } cases[] = {
      {"ts.ts", "", "-c:v libx264 -bf 2 -pix_fmt yuv420p -c:a aac", 0.0},
      {"late.mkv", "-itsoffset 0.5", "-c:v libx264 -pix_fmt yuv420p -c:a libopus", 0.5},
      {"late.mp4", "-itsoffset 0.5", "-c:v libx264 -pix_fmt yuv420p -c:a aac", 0.5},
  };
  for (const auto& c : cases) {
    const std::string movie = testing::TempMovie("sound_start").string() + "_" + c.name;
    const std::string make = std::string("ffmpeg -v error -y -f lavfi -i testsrc2=size=64x48:rate=25:duration=3 ") +
                             c.made + " -f lavfi -i 'sine=frequency=440:sample_rate=48000:duration=2' " + c.codecs +
                             " '" + movie + "'";
    if (std::system(make.c_str()) != 0) {
      std::printf("skipped %s: ffmpeg cannot write it here\n", c.name);
      continue;
    }
    auto file = AviFile::Open(movie);
    ASSERT_TRUE(file) << c.name;
    AviStream* sound = file->GetStream(kStreamTypeAudio, 0);
    ASSERT_TRUE(sound) << c.name;
    WaveFormat wf{};
    std::int32_t size = sizeof wf;
    ASSERT_TRUE(sound->ReadFormat(0, &wf, &size));
    // The first loud sample (the sine's level is 1/8 of full scale), read
    // from the start and again after a jump past it.
    const auto firstLoud = [&](std::int32_t from) {
      std::vector<std::int16_t> pcm(static_cast<std::size_t>(kSoundRate) * wf.channels);
      std::int32_t samples = 0;
      EXPECT_TRUE(sound->Read(from, kSoundRate, pcm.data(), kSoundRate * wf.blockAlign, nullptr, &samples));
      for (std::size_t i = 0; i < pcm.size(); ++i)
        if (std::abs(pcm[i]) > 1000) return from + static_cast<std::int32_t>(i / wf.channels);
      return INT32_MAX;
    };
    const double want = c.soundFrom * kSoundRate, slack = kSoundRate / 100.0;  // 10 ms: a sine's first quarter
    EXPECT_NEAR(firstLoud(0), want, slack) << c.name;
    EXPECT_NEAR(firstLoud(kSoundRate / 4), std::max(want, kSoundRate / 4.0), slack) << c.name << " after a jump";
    std::filesystem::remove(movie);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Containers, MovieFile,
    ::testing::Values(
        MadeMovie{"mp4_h264_bframes", ".mp4", "-c:v libx264 -bf 3 -g 12 -pix_fmt yuv420p", "-c:a aac -ac 2"},
        MadeMovie{"mov_mpeg4", ".mov", "-c:v mpeg4 -bf 2 -g 10 -q:v 4", "-c:a aac -ac 1"},
        MadeMovie{"mkv_h264", ".mkv", "-c:v libx264 -bf 2 -g 15 -pix_fmt yuv420p", "-c:a libopus"},
        MadeMovie{"webm_vp9", ".webm", "-c:v libvpx-vp9 -g 10 -deadline realtime -cpu-used 8", "-c:a libopus"},
        MadeMovie{"m4v_h264_silent", ".m4v", "-c:v libx264 -bf 2 -g 8 -pix_fmt yuv420p", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MovieFileProbe, StillsAndNonsenseAreNoMovies) {
  const std::string still = testing::TempMovie("probe_still").string() + ".jpg";
  const std::string hidden = testing::TempMovie("probe_named_mp4").string() + ".mp4";
  ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i testsrc2=size=64x48 -frames:v 1 '" + still + "'").c_str()),
            0);
  {
    std::ofstream(hidden) << "words, not a movie\n";
  }
  for (const auto& p : {still, hidden}) {
    EXPECT_FALSE(IsMovieFile(p)) << p;
    std::string why;
    EXPECT_EQ(AviFile::Open(p, &why), nullptr) << p;
    EXPECT_FALSE(why.empty());
    std::filesystem::remove(p);
  }
  EXPECT_FALSE(IsMovieFile(testing::TempMovie("probe_missing").string() + ".mp4"));
}

}  // namespace
}  // namespace vq::avi
