// A movie's sound, written into an AVI file and read back through the AVI
// layer, played on SDL's disk driver: the capture holds the written samples
// in order, and the play position gives the movie's frame number.
#include <gtest/gtest.h>

#include <cstdio>

#include "media/movie/movie_file.h"
#include "media/sound/movie_sound_source.h"
#include "media/sound/sound_player.h"
#include "sound_capture_support.h"
#include "sound_movie_support.h"
#include "sound_test_support.h"

namespace vq {
namespace {

using namespace std::chrono_literals;
using testing::Span;

constexpr int kFramesPerSecond = 25;
constexpr int kFrames = 75;

TEST(SoundMovie, PlaysTheMoviesSoundAndItsPositionGivesTheFrame) {
  ASSERT_TRUE(testing::kDiskDriver);
  struct Case {
    int channels, rate;
  };
  for (const Case c : {Case{1, 8000}, Case{2, 11025}}) {
    SCOPED_TRACE(std::to_string(c.channels) + " channels at " + std::to_string(c.rate));
    const testing::TempMovie movie("movie");
    ASSERT_EQ(testing::WriteCountingMovie(movie.path, kFrames, c.channels, c.rate), "");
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
    const std::int32_t bufferSamples = player.bufferSize().samples;
    player.Start();

    // The movie clock: frame = the video position at the sound's time, plus
    // the frame a seek continued from.
    std::int32_t frameOffset = 0;
    const auto frame = [&] { return video->TimeToSample(static_cast<std::int32_t>(player.PositionMs())) + frameOffset; };
    ASSERT_TRUE(ui.PumpUntil([&] { return frame() >= 10; }));

    // A drag of the position bar to frame 40.
    player.Freeze(true);
    player.SeekTo(video->SampleToTime(40));
    frameOffset = 40;
    EXPECT_EQ(frame(), 40);
    player.Freeze(false);
    ASSERT_TRUE(ui.PumpUntil([&] { return frame() >= 50; }));

    player.Close();
    ui.Pump();
    const std::vector<Span> spans = testing::CapturedSpans(c.channels);
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(spans[0].first, 0);
    EXPECT_GE(spans[0].length, c.rate * 10 / kFramesPerSecond - bufferSamples);
    EXPECT_EQ(spans[1].first, c.rate * 40 / kFramesPerSecond - bufferSamples / 2);
    EXPECT_GE(spans[1].length, c.rate * 10 / kFramesPerSecond - bufferSamples);
    std::remove(testing::kCaptureFile.c_str());
  }
}

}  // namespace
}  // namespace vq
