#include <gtest/gtest.h>

#include "media/sound/audio_format.h"
#include "media/sound/sound_player.h"
#include "media/sound/sound_wav.h"

namespace vq {
namespace {

TEST(SoundBufferSize, TenthOfASecondPerChannelInWholeBlocks) {
  struct Case {
    std::uint16_t channels;
    std::uint32_t rate;
    std::uint16_t bits;
    std::int32_t bytes, samples;
  };
  const Case cases[] = {
      {2, 44100, 16, 35280, 8820},
      {1, 22050, 16, 4410, 2205},
      // 1102.5 and a little: the stored 0.1 is above a tenth, so it rounds up.
      {1, 11025, 8, 1103, 1103},
      // 2205.0000329 rounds to 2205, then cut to whole 2-byte blocks.
      {1, 11025, 16, 2204, 1102},
  };
  for (const Case& c : cases) {
    const SoundBufferSize size = SoundBufferSizeFor(MakePcmFormat(c.channels, c.rate, c.bits));
    EXPECT_EQ(size.bytes, c.bytes) << c.channels << "ch " << c.rate << " " << c.bits << "bit";
    EXPECT_EQ(size.samples, c.samples) << c.channels << "ch " << c.rate << " " << c.bits << "bit";
  }
  EXPECT_EQ(SoundBufferSizeFor(WaveFormat{}).bytes, 0);
}

TEST(WaveFormatRecord, RoundTripsAndRejectsCutRecords) {
  WaveFormat f = MakePcmFormat(2, 44100, 16);
  f.extra = {7, 8};
  const std::vector<std::uint8_t> bytes = SerializeWaveFormat(f);
  ASSERT_EQ(bytes.size(), 20u);
  const auto back = ParseWaveFormat(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->channels, 2);
  EXPECT_EQ(back->samplesPerSec, 44100u);
  EXPECT_EQ(back->avgBytesPerSec, 176400u);
  EXPECT_EQ(back->blockAlign, 4);
  EXPECT_EQ(back->bitsPerSample, 16);
  EXPECT_EQ(back->extra, f.extra);

  EXPECT_TRUE(ParseWaveFormat(std::span(bytes).first(16)));   // 16-byte PCM record
  EXPECT_FALSE(ParseWaveFormat(std::span(bytes).first(19)));  // extra bytes cut off
  EXPECT_FALSE(ParseWaveFormat(std::span(bytes).first(15)));
}

TEST(WaveFormatRecord, PlayableFormats) {
  for (std::uint16_t ch : {1, 2})
    for (std::uint16_t bits : {8, 16})
      for (std::uint32_t rate : {8000u, 11025u, 22050u, 44100u, 48000u})
        EXPECT_EQ(UnplayableReason(MakePcmFormat(ch, rate, bits)), "") << ch << " " << bits << " " << rate;

  WaveFormat compressed = MakePcmFormat(1, 22050, 16);
  compressed.formatTag = 0x55;
  WaveFormat bad_align = MakePcmFormat(2, 22050, 16);
  bad_align.blockAlign = 2;
  for (const WaveFormat& f : {compressed, MakePcmFormat(1, 22050, 24), MakePcmFormat(6, 48000, 16), bad_align,
                              MakePcmFormat(1, 0, 16), WaveFormat{}})
    EXPECT_NE(UnplayableReason(f), "");
}

TEST(WaveFile, FindsChunksAndSurvivesDamage) {
  const std::vector<std::uint8_t> pcm = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  std::vector<std::uint8_t> file = MakeWaveFile(MakePcmFormat(1, 8000, 16), pcm);
  const auto wave = ParseWaveFile(file);
  ASSERT_TRUE(wave);
  EXPECT_EQ(wave->format.samplesPerSec, 8000u);
  EXPECT_EQ(std::vector<std::uint8_t>(wave->samples.begin(), wave->samples.end()), pcm);

  // A data chunk cut short keeps its whole frames.
  const auto cut = ParseWaveFile(std::span(file).first(file.size() - 3));
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->samples.size(), 6u);

  std::vector<std::uint8_t> huge_fmt = file;
  huge_fmt[16] = 0xFF;  // "fmt " size far beyond the file
  huge_fmt[19] = 0x7F;
  std::vector<std::uint8_t> not_wave = file;
  not_wave[8] = 'X';
  const std::vector<std::uint8_t> no_data(file.begin(), file.begin() + 36);
  // An odd-sized last chunk without its pad byte, and no format: the scan
  // must stop at the end of the bytes (found by fuzzing).
  const std::vector<std::uint8_t> odd_last = {'R', 'I', 'F', 'F', 13, 0, 0, 0, 'W', 'A', 'V', 'E',
                                              'd', 'a', 't', 'a', 1, 0, 0, 0, 7};
  for (const auto& damaged : {huge_fmt, not_wave, no_data, odd_last, std::vector<std::uint8_t>{}})
    EXPECT_FALSE(ParseWaveFile(damaged));
}

}  // namespace
}  // namespace vq
