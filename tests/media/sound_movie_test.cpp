// A movie's sound, written into an AVI file and read back through the AVI
// layer, played on SDL's disk driver: the capture holds the written samples
// in order, and the play position gives the movie's frame number.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "media/avi_file.h"
#include "media/sound_avi_source.h"
#include "media/sound_player.h"
#include "sound_capture_support.h"
#include "sound_test_support.h"

namespace vq {
namespace {

using namespace std::chrono_literals;
using testing::Span;

// The movie lasts kFrames / kFramesPerSecond = 3 s, and the sound is sized from the same ratio.
constexpr int kFramesPerSecond = 25;
constexpr int kFrames = 75;

// Removes the movie file when it leaves scope, also when an ASSERT ends a loop pass early.
struct Movie {
  std::filesystem::path path;
  ~Movie() { std::filesystem::remove(path); }
};

// 3 s of 16 x 8 pictures at 25 per second with 3 s of counting sound.
std::string WriteMovie(const std::filesystem::path& path, int channels, int rate) {
  // Returns an empty string on success, otherwise the writer's reason; the caller compares against
  // "".
  std::string why;
  auto writer = avi::AviWriter::Create(path, &why);
  if (!writer) return why;
  avi::StreamInfo videoHeader;
  videoHeader.type = avi::kStreamTypeVideo;
  videoHeader.rate = kFramesPerSecond;
  avi::AviWriteStream* video = writer->CreateStream(videoHeader, &why);
  avi::StreamInfo soundHeader;
  soundHeader.type = avi::kStreamTypeAudio;
  avi::AviWriteStream* sound = writer->CreateStream(soundHeader, &why);
  if (!video || !sound) return why;

  avi::WaveFormat format;
  format.channels = static_cast<std::uint16_t>(channels);
  format.samplesPerSec = static_cast<std::uint32_t>(rate);
  format.bitsPerSample = 16;
  // 16-bit samples take 2 bytes per channel per frame, e.g. 4 bytes for stereo.
  format.blockAlign = static_cast<std::uint16_t>(2 * channels);
  format.avgBytesPerSec = format.samplesPerSec * format.blockAlign;
  if (!sound->SetFormat(0, &format, sizeof format, &why)) return why;
  // 3 s of sound: 8000 × 75 / 25 = 24000 samples, or 33075 at 11025.
  const int samples = rate * kFrames / kFramesPerSecond;
  testing::CountingSource counting(MakePcmFormat(static_cast<std::uint16_t>(channels), static_cast<std::uint32_t>(rate), 16),
                                   samples);
  std::vector<std::uint8_t> pcm(static_cast<std::size_t>(samples) * format.blockAlign);
  // The buffer is exactly samples × blockAlign bytes, so one Read fills it with the whole counting
  // stream.
  counting.Read(0, samples, pcm.data(), static_cast<std::int32_t>(pcm.size()));
  if (!sound->Write(0, samples, pcm.data(), static_cast<std::int32_t>(pcm.size()), avi::kKeyFrame, &why)) return why;

  // Uncompressed pictures: the sound is what matters here.
  const avi::BitmapInfoHeader bih = avi::Bgrx32Header(16, 8);
  if (!video->SetFormat(0, &bih, sizeof bih, &why)) return why;
  const std::vector<std::uint32_t> picture(16 * 8, 0x00406080u);
  // One key frame per video sample, frames 0..74.
  for (int i = 0; i < kFrames; ++i)
    if (!video->Write(i, 1, picture.data(), static_cast<std::int32_t>(picture.size() * 4), avi::kKeyFrame, &why))
      return why;
  return writer->Close(&why) ? std::string() : why;
}

TEST(SoundMovie, PlaysTheMoviesSoundAndItsPositionGivesTheFrame) {
  ASSERT_TRUE(testing::kDiskDriver);
  struct Case {
    int channels, rate;
  };
  for (const Case c : {Case{1, 8000}, Case{2, 11025}}) {
    SCOPED_TRACE(std::to_string(c.channels) + " channels at " + std::to_string(c.rate));
    const Movie movie{std::filesystem::temp_directory_path() /
                      ("vq_sound_movie_" + std::to_string(getpid()) + ".avi")};
    ASSERT_EQ(WriteMovie(movie.path, c.channels, c.rate), "");
    std::string why;
    auto file = avi::AviFile::Open(movie.path, &why);
    ASSERT_TRUE(file) << why;
    avi::AviStream* video = file->GetStream(avi::kStreamTypeVideo, 0);
    avi::AviStream* sound = file->GetStream(avi::kStreamTypeAudio, 0);
    ASSERT_TRUE(video && sound);

    testing::TaskQueue ui;
    SetOutputVolume(0xFFFFFFFFu);
    SoundPlayer player(ui.poster(), nullptr, {50ms, 10ms});
    ASSERT_TRUE(player.Prepare(MakeAviSoundSource(*sound), &why)) << why;
    EXPECT_EQ(player.format().samplesPerSec, static_cast<std::uint32_t>(c.rate));
    // The buffer size sets the slack in the span checks below.
    const std::int32_t bufferSamples = player.bufferSize().samples;
    player.Start();

    // The movie clock: frame = the video position at the sound's time, plus
    // the frame a seek continued from.
    std::int32_t frameOffset = 0;
    // Turns the sound's play time into a frame at the video stream's rate. The check just after
    // the seek needs this to read 0 + 40, so the position counts again from the seek.
    const auto frame = [&] { return video->TimeToSample(static_cast<std::int32_t>(player.PositionMs())) + frameOffset; };
    ASSERT_TRUE(ui.PumpUntil([&] { return frame() >= 10; }));

    // A drag of the position bar to frame 40.
    player.Freeze(true);
    // Seeks to the time of frame 40, 40 / 25 = 1.6 s.
    player.SeekTo(video->SampleToTime(40));
    frameOffset = 40;
    EXPECT_EQ(frame(), 40);
    player.Freeze(false);
    ASSERT_TRUE(ui.PumpUntil([&] { return frame() >= 50; }));

    player.Close();
    ui.Pump();
    // Two runs are expected: one from the start, one from the seek.
    const std::vector<Span> spans = testing::CapturedSpans(c.channels);
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(spans[0].first, 0);
    // At least the 10 frames waited for, less one buffer of slack: 3200 minus the buffer at 8000.
    EXPECT_GE(spans[0].length, c.rate * 10 / kFramesPerSecond - bufferSamples);
    // Play resumes half a buffer before frame 40's sample: with 800-sample buffers at 8000, 12800
    // − 400 = 12400.
    EXPECT_EQ(spans[1].first, c.rate * 40 / kFramesPerSecond - bufferSamples / 2);
    EXPECT_GE(spans[1].length, c.rate * 10 / kFramesPerSecond - bufferSamples);
    // Removed here so the next case starts without this case's capture.
    std::remove(testing::kCaptureFile.c_str());
  }
}

}  // namespace
}  // namespace vq
