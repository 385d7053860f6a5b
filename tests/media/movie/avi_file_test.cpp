// The AVI file service against movies written here: our writer's files read
// back through our reader and through ffprobe.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <numeric>
#include <sstream>
#include <thread>

#include "media/movie/movie_file.h"
#include "tests/media/movie/avi_test_movies.h"
#include "tests/support/command_output.h"

namespace vq::avi {
namespace {

using testing::MovieSpec;
using testing::PcmSound;
using testing::TempMovie;
using testing::TestFrame;
using testing::WriteMovie;

using testing::HasEncoder;
using testing::Removed;

const std::uint32_t* Pixels(const BitmapInfoHeader* h) {
  return reinterpret_cast<const std::uint32_t*>(reinterpret_cast<const std::uint8_t*>(h) + 40);
}

// Mean absolute difference per colour byte, ignoring the unused byte.
double MeanDiff(const std::uint32_t* a, const std::vector<std::uint32_t>& b) {
  double sum = 0;
  for (std::size_t i = 0; i < b.size(); ++i)
    for (int s = 0; s < 24; s += 8) sum += std::abs(static_cast<int>((a[i] >> s) & 0xFF) - static_cast<int>((b[i] >> s) & 0xFF));
  return sum / (b.size() * 3.0);
}

bool SameColours(const std::uint32_t* a, const std::vector<std::uint32_t>& b) {
  for (std::size_t i = 0; i < b.size(); ++i)
    if ((a[i] & 0xFFFFFF) != (b[i] & 0xFFFFFF)) return false;
  return true;
}

std::string Capture(const std::string& command) { return test_support::CommandOutput(command); }

// --- Round trips ------------------------------------------------------------

struct Codec {
  const char* encoder;
  bool lossless;
  std::uint32_t scale, rate;
};

class RoundTrip : public ::testing::TestWithParam<Codec> {};

TEST_P(RoundTrip, FramesRateAndOrientationSurvive) {
  const Codec c = GetParam();
  if (!HasEncoder(c.encoder)) GTEST_SKIP() << c.encoder << " not present";
  Removed file{TempMovie(std::string("rt_") + c.encoder + std::to_string(c.rate))};
  MovieSpec m;
  m.encoder = c.encoder;
  m.scale = c.scale;
  m.rate = c.rate;
  m.frames = 6;
  ASSERT_EQ(WriteMovie(file.path, m), "");

  auto f = AviFile::Open(file.path);
  ASSERT_TRUE(f);
  AviStream* v = f->GetStream(kStreamTypeVideo, 0);
  ASSERT_TRUE(v);
  EXPECT_EQ(f->GetStream(kStreamTypeAudio, 0), nullptr);
  EXPECT_EQ(v->Length(), 6);
  EXPECT_DOUBLE_EQ(double(v->Info().rate) / v->Info().scale, double(c.rate) / c.scale);
  EXPECT_EQ(v->Info().frame.right, 64);
  EXPECT_EQ(v->Info().frame.bottom, 32);
  if (std::string(c.encoder) != "rawvideo") {
    EXPECT_EQ(v->Info().handler, FindCompressor(c.encoder)->fourcc);
  }

  const BitmapInfoHeader want = Bgrx32Header(64, 32);
  auto fetch = v->OpenFrameFetch(&want);
  ASSERT_TRUE(fetch);
  const BitmapInfoHeader* buffer = fetch->Buffer();
  for (int n : {0, 1, 2, 5, 3}) {  // forward, then a jump back
    const BitmapInfoHeader* h = fetch->GetFrame(n);
    ASSERT_EQ(h, buffer) << "frame " << n;
    EXPECT_EQ(h->size, 40u);
    EXPECT_EQ(h->width, 64);
    EXPECT_EQ(h->height, 32);
    EXPECT_EQ(h->bitCount, 32);
    const auto expected = TestFrame(64, 32, n);
    if (c.lossless) {
      EXPECT_TRUE(SameColours(Pixels(h), expected)) << "frame " << n;
    } else {
      EXPECT_LT(MeanDiff(Pixels(h), expected), 10.0) << "frame " << n;
      // Bottom row is bright green in the source; a flip would put it on top.
      EXPECT_GT((Pixels(h)[10] >> 8) & 0xFF, 170u);
      EXPECT_LT((Pixels(h)[31 * 64 + 10] >> 8) & 0xFF, 160u);
    }
  }
  EXPECT_EQ(fetch->GetFrame(6), nullptr);
  EXPECT_EQ(fetch->GetFrame(-1), nullptr);

  // ffprobe reads the same movie.
  const std::string probe = Capture("ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                                "stream=width,height,r_frame_rate,nb_read_frames -of csv=p=0 '" +
                                file.path.string() + "'");
  const unsigned g = std::gcd(c.rate, c.scale);
  EXPECT_EQ(probe, "64,32," + std::to_string(c.rate / g) + "/" + std::to_string(c.scale / g) + ",6\n");
}

INSTANTIATE_TEST_SUITE_P(Codecs, RoundTrip,
                         ::testing::Values(Codec{"rawvideo", true, 1, 25}, Codec{"rawvideo", true, 1001, 30000},
                                           Codec{"ffv1", true, 2, 25}, Codec{"utvideo", true, 1, 25},
                                           Codec{"mjpeg", false, 1, 25}, Codec{"mpeg4", false, 1001, 30000}),
                         [](const auto& info) {
                           return std::string(info.param.encoder) + "_" + std::to_string(info.param.rate);
                         });

TEST(FrameFetch, JumpsAndSequentialFetchesAgreeForInterFrameCodecs) {
  if (!HasEncoder("mpeg4")) GTEST_SKIP();
  Removed file{TempMovie("gop")};
  MovieSpec m;
  m.encoder = "mpeg4";
  m.frames = 20;
  m.keyFrameEvery = 6;
  ASSERT_EQ(WriteMovie(file.path, m), "");
  auto f = AviFile::Open(file.path);
  ASSERT_TRUE(f);
  AviStream* v = f->GetStream(kStreamTypeVideo, 0);
  auto seq = v->OpenFrameFetch(nullptr);
  std::vector<std::vector<std::uint32_t>> frames;
  for (int n = 0; n < 20; ++n) {
    const BitmapInfoHeader* h = seq->GetFrame(n);
    ASSERT_TRUE(h);
    frames.emplace_back(Pixels(h), Pixels(h) + 64 * 32);
  }
  EXPECT_EQ(seq->GetStats().seeks, 0);  // in order from the start: the file is only read on
  EXPECT_EQ(seq->GetStats().framesDecoded, 20);

  // Key frames at 0, 6, 12, 18. Each step: the frame, and the seeks and
  // decoded frames it may cost at most.
  struct Step {
    int n, seeks, decoded;
  } steps[] = {{15, 1, 4},   // far: seek to 12, decode 12..15
               {16, 0, 1},   // next: read on
               {19, 0, 2},   // short gap across key frame 18: read past 17, decode 18, 19
               {8, 1, 3},    // back: seek to 6
               {2, 1, 3},    // back to the first group
               {13, 1, 2},   // forward past two key frames: seek to 12
               {13, 0, 0},   // the frame already there
               {14, 0, 1},
               {0, 1, 1}};
  auto jumpy = v->OpenFrameFetch(nullptr);
  for (const Step& s : steps) {
    const auto before = jumpy->GetStats();
    const BitmapInfoHeader* h = jumpy->GetFrame(s.n);
    ASSERT_TRUE(h);
    EXPECT_EQ(std::memcmp(Pixels(h), frames[s.n].data(), frames[s.n].size() * 4), 0) << "frame " << s.n;
    EXPECT_EQ(jumpy->GetStats().seeks - before.seeks, s.seeks) << "frame " << s.n;
    EXPECT_LE(jumpy->GetStats().framesDecoded - before.framesDecoded, s.decoded) << "frame " << s.n;
  }
}

TEST(FrameFetch, MovieWithoutIndexDecodesEveryFrameOnTheWay) {
  if (!HasEncoder("mpeg4")) GTEST_SKIP();
  Removed file{TempMovie("indexed")}, bare{TempMovie("noindex")};
  MovieSpec m;
  m.encoder = "mpeg4";
  m.frames = 20;
  m.keyFrameEvery = 6;
  ASSERT_EQ(WriteMovie(file.path, m), "");
  {  // the same movie with its index cut off, as a recording that was cut short leaves it
    std::ifstream in(file.path, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), {}};
    const auto idx = bytes.rfind("idx1");
    ASSERT_NE(idx, std::string::npos);
    std::ofstream(bare.path, std::ios::binary) << bytes.substr(0, idx);
  }
  auto whole = AviFile::Open(file.path);
  auto cut = AviFile::Open(bare.path);
  ASSERT_TRUE(whole && cut);
  auto good = whole->GetStream(kStreamTypeVideo, 0)->OpenFrameFetch(nullptr);
  auto fetch = cut->GetStream(kStreamTypeVideo, 0)->OpenFrameFetch(nullptr);
  ASSERT_TRUE(good && fetch);
  for (int n : {9, 10, 16, 3}) {
    const BitmapInfoHeader* h = fetch->GetFrame(n);
    ASSERT_TRUE(h) << "frame " << n;
    EXPECT_EQ(std::memcmp(Pixels(h), Pixels(good->GetFrame(n)), 64 * 32 * 4), 0) << "frame " << n;
  }
}

// --- Sound -------------------------------------------------------------------

struct Pcm {
  int channels, bits, rate;
};

class PcmRoundTrip : public ::testing::TestWithParam<Pcm> {};

TEST_P(PcmRoundTrip, SamplesComeBackExactAtAnyPosition) {
  const Pcm p = GetParam();
  Removed file{TempMovie("pcm" + std::to_string(p.channels) + "_" + std::to_string(p.bits))};
  MovieSpec m;
  m.frames = 3;
  m.sound = PcmSound(p.channels, p.bits, p.rate, 1050);
  ASSERT_EQ(WriteMovie(file.path, m), "");

  auto f = AviFile::Open(file.path);
  ASSERT_TRUE(f);
  AviStream* s = f->GetStream(kStreamTypeAudio, 0);
  ASSERT_TRUE(s);
  const int ba = p.channels * p.bits / 8;
  EXPECT_EQ(s->Start(), 0);
  EXPECT_EQ(s->Length(), 1050);
  EXPECT_EQ(s->Info().rate / s->Info().scale, std::uint32_t(p.rate));

  std::int32_t size = 0;
  ASSERT_TRUE(s->ReadFormat(0, nullptr, &size));
  EXPECT_EQ(size, 18);
  WaveFormat wf;
  ASSERT_TRUE(s->ReadFormat(0, &wf, &size));
  EXPECT_EQ(wf.formatTag, 1);
  EXPECT_EQ(wf.channels, p.channels);
  EXPECT_EQ(wf.bitsPerSample, p.bits);
  EXPECT_EQ(wf.blockAlign, ba);
  EXPECT_EQ(wf.samplesPerSec, std::uint32_t(p.rate));
  EXPECT_EQ(wf.extraSize, 0);

  const auto& src = m.sound->data;
  std::vector<std::uint8_t> buf(2000 * ba);
  // Sequential chunks, a jump back, a jump forward, the tail.
  struct Case {
    int start, count, expectCount;
  } cases[] = {{0, 100, 100}, {100, 100, 100}, {200, 333, 333}, {37, 10, 10}, {900, 100, 100}, {1000, 100, 50},
               {1050, 10, 0}};
  for (const Case& c : cases) {
    std::int32_t bytes = -1, samples = -1;
    ASSERT_TRUE(s->Read(c.start, c.count, buf.data(), static_cast<std::int32_t>(buf.size()), &bytes, &samples));
    ASSERT_EQ(samples, c.expectCount) << "at " << c.start;
    EXPECT_EQ(bytes, samples * ba);
    EXPECT_EQ(std::memcmp(buf.data(), src.data() + c.start * ba, bytes), 0) << "at " << c.start;
  }
  // Whole samples only, no more than the buffer holds.
  std::int32_t bytes = 0, samples = 0;
  ASSERT_TRUE(s->Read(10, 100, buf.data(), 5 * ba + ba - 1, &bytes, &samples));
  EXPECT_EQ(samples, 5);
  // Before the start: silence, then the first samples.
  ASSERT_TRUE(s->Read(-4, 8, buf.data(), static_cast<std::int32_t>(buf.size()), &bytes, &samples));
  ASSERT_EQ(samples, 8);
  const std::uint8_t silence = p.bits == 8 ? 0x80 : 0;
  for (int i = 0; i < 4 * ba; ++i) EXPECT_EQ(buf[i], silence);
  EXPECT_EQ(std::memcmp(buf.data() + 4 * ba, src.data(), 4 * ba), 0);
}

INSTANTIATE_TEST_SUITE_P(Formats, PcmRoundTrip,
                         ::testing::Values(Pcm{1, 8, 11025}, Pcm{2, 8, 22050}, Pcm{1, 16, 22050}, Pcm{2, 16, 44100}),
                         [](const auto& info) {
                           return std::to_string(info.param.channels) + "ch_" + std::to_string(info.param.bits) + "bit";
                         });

TEST(Sound, CompressedSoundIsPresentedAsSixteenBitPcmWithRandomAccess) {
  Removed file{TempMovie("adpcm")};
  const std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc=size=64x32:rate=25 -f lavfi -i "
                          "sine=frequency=440:sample_rate=22050 -t 2 -c:v mjpeg -c:a adpcm_ms -ac 2 '" +
                          file.path.string() + "' 2>&1";
  if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "ffmpeg cannot write ADPCM here";
  auto f = AviFile::Open(file.path);
  ASSERT_TRUE(f);
  AviStream* s = f->GetStream(kStreamTypeAudio, 0);
  ASSERT_TRUE(s);
  WaveFormat wf;
  std::int32_t size = 18;
  ASSERT_TRUE(s->ReadFormat(0, &wf, &size));
  EXPECT_EQ(wf.formatTag, 1);
  EXPECT_EQ(wf.bitsPerSample, 16);
  EXPECT_EQ(wf.channels, 2);
  EXPECT_EQ(wf.samplesPerSec, 22050u);
  EXPECT_NEAR(s->Length(), 44100, 2100);

  // The whole sound in order, then pieces out of order must match it.
  std::vector<std::int16_t> all(static_cast<std::size_t>(s->Length()) * 2);
  std::int32_t bytes = 0, samples = 0;
  ASSERT_TRUE(s->Read(0, s->Length(), all.data(), static_cast<std::int32_t>(all.size() * 2), &bytes, &samples));
  ASSERT_EQ(samples, s->Length());
  double energy = 0;
  for (std::int16_t v : all) energy += std::abs(v);
  EXPECT_GT(energy / all.size(), 1000.0);  // a real sine, not silence
  std::vector<std::int16_t> piece(600);
  for (int start : {30000, 5000, 5300, 41000}) {
    ASSERT_TRUE(s->Read(start, 300, piece.data(), 1200, &bytes, &samples));
    ASSERT_EQ(samples, 300);
    EXPECT_EQ(std::memcmp(piece.data(), all.data() + start * 2, 1200), 0) << "at " << start;
  }
}

TEST(Sound, ReadsWhileAnotherThreadFetchesFrames) {
  Removed file{TempMovie("threads")};
  MovieSpec m;
  m.frames = 30;
  m.sound = PcmSound(2, 16, 8000, 9600);
  ASSERT_EQ(WriteMovie(file.path, m), "");
  auto f = AviFile::Open(file.path);
  ASSERT_TRUE(f);
  AviStream* v = f->GetStream(kStreamTypeVideo, 0);
  AviStream* s = f->GetStream(kStreamTypeAudio, 0);
  ASSERT_TRUE(v && s);
  bool framesOk = true;
  std::thread video([&] {
    auto fetch = v->OpenFrameFetch(nullptr);
    for (int round = 0; round < 3; ++round)
      for (int n = 0; n < 30; ++n) framesOk = framesOk && fetch && SameColours(Pixels(fetch->GetFrame(n)), TestFrame(64, 32, n));
  });
  bool soundOk = true;
  std::vector<std::uint8_t> buf(400 * 4);
  for (int round = 0; round < 3; ++round)
    for (int p = 0; p < 9600; p += 400) {
      std::int32_t bytes = 0, samples = 0;
      soundOk = soundOk && s->Read(p, 400, buf.data(), 1600, &bytes, &samples) && samples == 400 &&
                std::memcmp(buf.data(), m.sound->data.data() + p * 4, 1600) == 0;
    }
  video.join();
  EXPECT_TRUE(framesOk);
  EXPECT_TRUE(soundOk);
}

// --- Errors --------------------------------------------------------------------

void WriteBytes(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

TEST(Open, RejectsWhatIsNotAnAvi) {
  Removed empty{TempMovie("empty")}, text{TempMovie("text")}, riff{TempMovie("riffwave")};
  WriteBytes(empty.path, "");
  WriteBytes(text.path, "this is not a movie, just some words in a file\n");
  WriteBytes(riff.path, std::string("RIFF\x24\0\0\0WAVEfmt ", 16) + std::string(28, '\0'));
  for (const auto* p : {&empty.path, &text.path, &riff.path}) {
    std::string why;
    EXPECT_EQ(AviFile::Open(*p, &why), nullptr) << *p;
    EXPECT_FALSE(why.empty());
  }
  EXPECT_EQ(AviFile::Open(TempMovie("does_not_exist")), nullptr);
}

TEST(Open, SoundOnlyMovieHasNoVideoStream) {
  Removed file{TempMovie("soundonly")};
  MovieSpec m;
  m.frames = -1;  // no video stream at all
  m.sound = PcmSound(1, 16, 8000, 400);
  ASSERT_EQ(WriteMovie(file.path, m), "");
  auto f = AviFile::Open(file.path);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->GetStream(kStreamTypeVideo, 0), nullptr);
  EXPECT_NE(f->GetStream(kStreamTypeAudio, 0), nullptr);
}

std::string ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(FrameFetch, UnknownCodecFailsAtOpenNotLater) {
  Removed file{TempMovie("unknown")};
  MovieSpec m;
  m.encoder = "mjpeg";
  ASSERT_EQ(WriteMovie(file.path, m), "");
  testing::ReplaceInFile(file.path, "MJPG", "QZ9X");
  auto f = AviFile::Open(file.path);
  ASSERT_TRUE(f);
  AviStream* v = f->GetStream(kStreamTypeVideo, 0);
  ASSERT_TRUE(v);
  EXPECT_EQ(FourCCToString(v->Info().handler), "QZ9X");
  std::string why;
  EXPECT_EQ(v->OpenFrameFetch(nullptr, &why), nullptr);
  EXPECT_NE(why.find("QZ9X"), std::string::npos) << why;
}

TEST(FrameFetch, RefusesFormatsItCannotDeliver) {
  Removed file{TempMovie("wanted")};
  ASSERT_EQ(WriteMovie(file.path, MovieSpec{}), "");
  auto f = AviFile::Open(file.path);
  AviStream* v = f->GetStream(kStreamTypeVideo, 0);
  BitmapInfoHeader h24 = Bgrx32Header(64, 32);
  h24.bitCount = 24;
  BitmapInfoHeader wrongSize = Bgrx32Header(32, 32), topDown = Bgrx32Header(64, -32);
  for (const BitmapInfoHeader* h : {&h24, &wrongSize, &topDown}) EXPECT_EQ(v->OpenFrameFetch(h), nullptr);
}

// Fetches every position below `count` in turn: each gives the buffer or
// null, and a null leaves the last good frame in the buffer. Returns how many
// frames were delivered.
int FetchEach(FrameFetcher& fetch, int count) {
  const auto* buffer = reinterpret_cast<const std::uint8_t*>(fetch.Buffer());
  const std::size_t bytes = 40 + 4 * static_cast<std::size_t>(fetch.Buffer()->width) * std::abs(fetch.Buffer()->height);
  int delivered = 0;
  for (int n = 0; n < count; ++n) {
    const std::vector<std::uint8_t> before(buffer, buffer + bytes);
    const BitmapInfoHeader* got = fetch.GetFrame(n);
    if (got == nullptr) {
      EXPECT_TRUE(std::equal(before.begin(), before.end(), buffer)) << "frame " << n << " failed but changed the buffer";
    } else {
      EXPECT_EQ(got, fetch.Buffer()) << "frame " << n;
      ++delivered;
    }
  }
  return delivered;
}

TEST(FrameFetch, ZeroFrameTruncatedAndCorruptMoviesFailQuietly) {
  // Zero frames: a format but nothing written. The fetcher opens; there is
  // nothing to fetch.
  Removed zero{TempMovie("zero")};
  MovieSpec m;
  m.frames = 0;
  ASSERT_EQ(WriteMovie(zero.path, m), "");
  auto f = AviFile::Open(zero.path);
  ASSERT_TRUE(f);
  AviStream* v = f->GetStream(kStreamTypeVideo, 0);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->Length(), 0);
  auto fetch = v->OpenFrameFetch(nullptr);
  ASSERT_TRUE(fetch);
  EXPECT_EQ(fetch->GetFrame(0), nullptr);

  // Truncated: the second half of a 20-frame movie is gone. What comes before
  // the cut still plays; fetching past it neither crashes nor hangs.
  Removed cut{TempMovie("cut")};
  m.frames = 20;
  m.encoder = "mjpeg";
  ASSERT_EQ(WriteMovie(cut.path, m), "");
  std::filesystem::resize_file(cut.path, std::filesystem::file_size(cut.path) / 2);
  std::string why;
  auto g = AviFile::Open(cut.path, &why);
  ASSERT_TRUE(g) << why;
  AviStream* cv = g->GetStream(kStreamTypeVideo, 0);
  ASSERT_TRUE(cv);
  auto cf = cv->OpenFrameFetch(nullptr, &why);
  ASSERT_TRUE(cf) << why;
  ASSERT_TRUE(cf->GetFrame(0));
  const BitmapInfoHeader* second = cf->GetFrame(1);
  ASSERT_TRUE(second);
  const double shown = MeanDiff(Pixels(second), TestFrame(64, 32, 1));
  EXPECT_LT(shown, MeanDiff(Pixels(second), TestFrame(64, 32, 0)));
  EXPECT_LT(shown, MeanDiff(Pixels(second), TestFrame(64, 32, 2)));
  EXPECT_LT(cv->Length(), 20);
  EXPECT_GE(FetchEach(*cf, cv->Length() + 2), 2);
  EXPECT_EQ(cf->GetFrame(19), nullptr);

  // Corrupt: most of the file overwritten with noise, the main header and the
  // index intact. It opens with the frames whose chunks are still there (no
  // more than the index lists); each fetch gives a picture or fails cleanly.
  Removed noisy{TempMovie("noise")};
  ASSERT_EQ(WriteMovie(noisy.path, m), "");
  std::string bytes = ReadAll(noisy.path);
  for (std::size_t i = 2000; i + 4000 < bytes.size(); i += 3) bytes[i] = static_cast<char>(i * 131);
  WriteBytes(noisy.path, bytes);
  auto h = AviFile::Open(noisy.path, &why);
  ASSERT_TRUE(h) << why;
  AviStream* nv = h->GetStream(kStreamTypeVideo, 0);
  ASSERT_TRUE(nv);
  EXPECT_GE(nv->Length(), 1);
  EXPECT_LE(nv->Length(), 20);
  auto nf = nv->OpenFrameFetch(nullptr, &why);
  ASSERT_TRUE(nf) << why;
  FetchEach(*nf, nv->Length());
}

// --- Writing -------------------------------------------------------------------

// Odd sides are the encoder's call: MJPEG and MPEG-4 code them; libx264 at
// 4:2:0 takes even sides only and gets the picture one pixel larger, its edge
// repeated; an encoder that refuses a size (Cinepak: sides a multiple of 4)
// says so when the format is set, naming the size and one it takes.
struct OddSize {
  const char* encoder;
  int width, height;
  bool accepted;
  const char* stored;  // the size in the file, or the one the refusal suggests
};

class OddSizes : public ::testing::TestWithParam<OddSize> {};

TEST_P(OddSizes, EncoderDecidesAtSetFormat) {
  const OddSize c = GetParam();
  if (!HasEncoder(c.encoder)) GTEST_SKIP() << c.encoder << " not present";
  const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
  Removed file{TempMovie(std::string("odd_") + c.encoder)};
  MovieSpec m;
  m.encoder = c.encoder;
  m.width = c.width;
  m.height = c.height;
  m.frames = 2;
  const std::string written = WriteMovie(file.path, m);
  auto f = AviFile::Open(file.path);
  ASSERT_TRUE(f);  // what stays is still an AVI
  if (!c.accepted) {
    EXPECT_TRUE(written.starts_with("format: ")) << written;
    EXPECT_NE(written.find(size), std::string::npos) << written;
    EXPECT_NE(written.find(std::string("it takes ") + c.stored), std::string::npos) << written;
    return;
  }
  ASSERT_EQ(written, "");
  AviStream* v = f->GetStream(kStreamTypeVideo, 0);
  ASSERT_TRUE(v);
  ASSERT_EQ(v->Length(), 2);
  auto fetch = v->OpenFrameFetch(nullptr);
  ASSERT_TRUE(fetch);
  const BitmapInfoHeader* h = fetch->GetFrame(1);
  ASSERT_TRUE(h);
  ASSERT_EQ(std::to_string(h->width) + "x" + std::to_string(h->height), c.stored);
  if (size == c.stored) {
    EXPECT_LT(MeanDiff(Pixels(h), TestFrame(c.width, c.height, 1)), 10.0);
    return;
  }
  // The picture stays at the top left; the added column repeats the last one
  // and the added row, below the picture (first in bottom-up order), the
  // bottom row.
  const std::vector<std::uint32_t> want = TestFrame(c.width, c.height, 1);
  const int W = h->width, H = h->height, extra = H - c.height;
  std::vector<std::uint32_t> padded;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      padded.push_back(want[static_cast<std::size_t>(std::max(y - extra, 0) * c.width + std::min(x, c.width - 1))]);
  EXPECT_LT(MeanDiff(Pixels(h), padded), 10.0);
  // Where the added row and column went: both bottom rows are the bright one,
  // both right columns full blue.
  const std::uint32_t* got = Pixels(h);
  for (int y = 0; y <= extra; ++y) EXPECT_GT((got[y * W + W / 2] >> 8) & 0xFF, 170u) << "row " << y;
  for (int x = W - 2; x < W; ++x) EXPECT_GT(got[(H / 2) * W + x] & 0xFF, 200u) << "column " << x;
}

INSTANTIATE_TEST_SUITE_P(Encoders, OddSizes,
                         ::testing::Values(OddSize{"mjpeg", 63, 31, true, "63x31"},
                                           OddSize{"mpeg4", 63, 31, true, "63x31"},
                                           OddSize{"libx264", 64, 31, true, "64x32"},
                                           OddSize{"libx264", 63, 32, true, "64x32"},
                                           OddSize{"cinepak", 62, 30, false, "64x32"}),
                         [](const auto& info) {
                           return std::string(info.param.encoder) + "_" + std::to_string(info.param.width) + "x" +
                                  std::to_string(info.param.height);
                         });

TEST(Writer, TakesTheFortyFourByteFormatAndAppendsRewoundPositions) {
  Removed file{TempMovie("fmt44")};
  std::string why;
  auto w = AviWriter::Create(file.path, &why);
  StreamInfo vh;
  vh.type = kStreamTypeVideo;
  vh.rate = 10;
  AviWriteStream* c = w->MakeCompressedStream(w->CreateStream(vh), CompressOptions{}, &why);
  ASSERT_TRUE(c) << why;
  std::uint8_t fmt[44] = {};
  const BitmapInfoHeader h = Bgrx32Header(8, 4);
  std::memcpy(fmt, &h, 40);
  ASSERT_TRUE(c->SetFormat(0, fmt, 44, &why)) << why;
  for (int i : {0, 1, 2, 0, 1}) {  // the recorder's counter restarts with the movie
    const auto px = TestFrame(8, 4, i);
    ASSERT_TRUE(c->Write(i, 1, px.data(), 128, kKeyFrame, &why)) << why;
  }
  ASSERT_TRUE(w->Close(&why));
  EXPECT_TRUE(w->Close());  // once finished, stays finished

  auto f = AviFile::Open(file.path);
  AviStream* v = f->GetStream(kStreamTypeVideo, 0);
  ASSERT_EQ(v->Length(), 5);
  auto fetch = v->OpenFrameFetch(nullptr);
  const int source[] = {0, 1, 2, 0, 1};
  for (int n = 0; n < 5; ++n) EXPECT_TRUE(SameColours(Pixels(fetch->GetFrame(n)), TestFrame(8, 4, source[n])));
}

// Tools that read the fourth byte as alpha see opaque pictures; the colours
// are as written.
TEST(Writer, UncompressedFramesAreOpaqueForFfmpeg) {
  Removed file{TempMovie("opaque")};
  MovieSpec m;
  m.width = 8;
  m.height = 4;
  m.frames = 2;
  ASSERT_EQ(WriteMovie(file.path, m), "");
  const std::string bgra = Capture("ffmpeg -v error -i '" + file.path.string() + "' -f rawvideo -pix_fmt bgra -");
  ASSERT_EQ(bgra.size(), 2u * 8 * 4 * 4);
  const std::vector<std::uint32_t> first = TestFrame(8, 4, 0);
  for (std::size_t i = 0; i < 8 * 4; ++i) {
    std::uint32_t p = 0;
    std::memcpy(&p, bgra.data() + 4 * i, 4);
    EXPECT_EQ(p >> 24, 0xFFu) << "pixel " << i;
    // FFmpeg gives rows top-down; ours are bottom-up.
    const std::size_t y = i / 8, x = i % 8;
    EXPECT_EQ(p & 0xFFFFFFu, first[(3 - y) * 8 + x]) << "pixel " << i;
  }
}

TEST(FrameFetch, DroppedFramesShowTheFrameBeforeThem) {
  for (const char* encoder : {"rawvideo", "mpeg4"}) {
    if (!HasEncoder(encoder)) continue;
    Removed file{TempMovie(std::string("gap_") + encoder)};
    std::string why;
    auto w = AviWriter::Create(file.path, &why);
    StreamInfo vh;
    vh.type = kStreamTypeVideo;
    vh.rate = 25;
    CompressOptions o;
    o.encoder = encoder;
    AviWriteStream* c = w->MakeCompressedStream(w->CreateStream(vh), o, &why);
    const BitmapInfoHeader h = Bgrx32Header(16, 16);
    ASSERT_TRUE(c && c->SetFormat(0, &h, 40, &why)) << why;
    for (int i : {0, 1, 5, 6}) {  // frames 2 to 4 were dropped
      const auto px = TestFrame(16, 16, i);
      ASSERT_TRUE(c->Write(i, 1, px.data(), 1024, kKeyFrame, &why)) << why;
    }
    ASSERT_TRUE(w->Close(&why)) << why;
    auto f = AviFile::Open(file.path);
    AviStream* v = f->GetStream(kStreamTypeVideo, 0);
    ASSERT_EQ(v->Length(), 7);
    auto fetch = v->OpenFrameFetch(nullptr);
    const int shows[] = {0, 1, 1, 1, 1, 5, 6};
    for (int n : {0, 1, 2, 3, 4, 5, 6, 3, 0, 4}) {
      const BitmapInfoHeader* got = fetch->GetFrame(n);
      ASSERT_TRUE(got) << encoder << " frame " << n;
      // The stored frame nearest to what came out is the one that should show.
      int nearest = -1;
      double best = 1e9;
      for (int stored : {0, 1, 5, 6})
        if (const double d = MeanDiff(Pixels(got), TestFrame(16, 16, stored)); d < best) {
          best = d;
          nearest = stored;
        }
      EXPECT_EQ(nearest, shows[n]) << encoder << " frame " << n;
    }
  }
}

TEST(Writer, RecorderOrderGivesInterleavedVideoAndExactSound) {
  if (!HasEncoder("mjpeg")) GTEST_SKIP();
  Removed file{TempMovie("rec")};
  MovieSpec m;
  m.encoder = "mjpeg";
  m.frames = 25;
  m.sound = PcmSound(2, 16, 8000, 8000);  // one second, written before the video
  ASSERT_EQ(WriteMovie(file.path, m), "");
  auto f = AviFile::Open(file.path);
  ASSERT_TRUE(f);
  AviStream* s = f->GetStream(kStreamTypeAudio, 0);
  ASSERT_TRUE(s);
  ASSERT_EQ(s->Length(), 8000);
  std::vector<std::uint8_t> all(32000);
  std::int32_t bytes = 0, samples = 0;
  ASSERT_TRUE(s->Read(0, 8000, all.data(), 32000, &bytes, &samples));
  EXPECT_EQ(all, m.sound->data);
  EXPECT_EQ(f->GetStream(kStreamTypeVideo, 0)->Length(), 25);
  const std::string probe = Capture("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 '" +
                                file.path.string() + "'");
  EXPECT_EQ(probe, "mjpeg\npcm_s16le\n");

  // Interleaved in the file: before each frame lies the sound up to its time
  // and at most about half a second beyond, never the whole sound first.
  struct Packet {
    int stream;
    double start, end;
    long long pos;
  };
  std::vector<Packet> packets;
  std::istringstream lines(Capture("ffprobe -v error -show_entries packet=stream_index,pts_time,duration_time,pos "
                                   "-of csv=p=0 '" + file.path.string() + "'"));
  for (std::string line; std::getline(lines, line);) {
    Packet p{};
    if (std::sscanf(line.c_str(), "%d,%lf,%lf,%lld", &p.stream, &p.start, &p.end, &p.pos) == 4) {
      p.end += p.start;
      packets.push_back(p);
    }
  }
  std::sort(packets.begin(), packets.end(), [](const Packet& a, const Packet& b) { return a.pos < b.pos; });
  ASSERT_EQ(std::count_if(packets.begin(), packets.end(), [](const Packet& p) { return p.stream == 0; }), 25);
  double soundEnd = 0;
  for (const Packet& p : packets) {
    if (p.stream == 1) {
      soundEnd = std::max(soundEnd, p.end);
    } else {
      EXPECT_GE(soundEnd, p.start + 0.04 - 1e-6) << "the sound of the frame at " << p.start << " s comes after it";
      EXPECT_LE(soundEnd, p.start + 0.6) << "the sound is stored far ahead of the frame at " << p.start << " s";
    }
  }
}

// A recording of a movie that starts over: the sound held before the first
// frame plays again from each new round of pictures, cut where the next round
// begins or filled with silence up to it, and the file's sound ends with its
// pictures, whether finished or cut short.
// A writer with a video stream of `fps` w × h frames a second through
// `encoder`, and a sound stream of `sound`'s format; with `soundFirst` the
// whole sound is written before the frames, in the recorder's chunks of 100.
struct SoundAndPictures {
  std::unique_ptr<AviWriter> writer;
  AviWriteStream* video = nullptr;
  AviWriteStream* sound = nullptr;
  std::string why;  // empty when all is ready
};

SoundAndPictures StartSoundAndPictures(const std::filesystem::path& path, std::uint32_t fps,
                                       const testing::SoundSpec& sound, bool soundFirst, int w = 8, int h = 4,
                                       const std::string& encoder = "rawvideo") {
  SoundAndPictures r;
  r.writer = AviWriter::Create(path, &r.why);
  if (!r.writer) return r;
  StreamInfo vh;
  vh.type = kStreamTypeVideo;
  vh.rate = fps;
  AviWriteStream* plain = r.writer->CreateStream(vh, &r.why);
  StreamInfo sh;
  sh.type = kStreamTypeAudio;
  r.sound = r.writer->CreateStream(sh, &r.why);
  if (!plain || !r.sound || !r.sound->SetFormat(0, &sound.format, sizeof sound.format, &r.why)) return r;
  const int ba = sound.format.blockAlign, total = static_cast<int>(sound.data.size()) / ba;
  for (int p = 0; soundFirst && p < total; p += 100) {
    const int n = std::min(100, total - p);
    if (!r.sound->Write(p, n, sound.data.data() + static_cast<std::size_t>(p) * ba, n * ba, kKeyFrame, &r.why)) return r;
  }
  CompressOptions o;
  o.encoder = encoder;
  r.video = r.writer->MakeCompressedStream(plain, o, &r.why);
  const BitmapInfoHeader bih = Bgrx32Header(w, h);
  if (r.video && !r.video->SetFormat(0, &bih, sizeof bih, &r.why)) r.video = nullptr;
  return r;
}

struct RoundsCase {
  const char* name;
  int bits, rate;          // of the mono sound
  int samples;             // of the movie's sound
  std::uint32_t fps;
  std::vector<int> rounds;  // frames of each round
  bool partial;
};

class SoundRounds : public ::testing::TestWithParam<RoundsCase> {};

TEST_P(SoundRounds, RepeatWithThePicturesAndEndWithThem) {
  const RoundsCase c = GetParam();
  Removed path{TempMovie(std::string("rounds_") + c.name)};
  const auto sound = PcmSound(1, c.bits, c.rate, c.samples);
  SoundAndPictures file = StartSoundAndPictures(path.path, c.fps, sound, true);
  ASSERT_TRUE(file.video) << file.why;
  AviWriter* w = file.writer.get();
  AviWriteStream* v = file.video;
  std::string why;

  // What should be heard: each round from the sound's start, up to the next.
  const auto sampleAt = [&](std::int64_t frames) {
    return static_cast<std::int64_t>(std::floor(static_cast<double>(frames) * c.rate / c.fps + 1e-6));
  };
  const std::uint8_t silence = c.bits == 8 ? 0x80 : 0;
  const std::size_t ba = sound.format.blockAlign;
  std::vector<std::uint8_t> expected;
  std::int64_t frames = 0;
  for (std::size_t r = 0; r < c.rounds.size(); ++r) {
    if (r > 0) {
      ASSERT_TRUE(w->RepeatSound(&why)) << why;
    }
    const std::int64_t begin = sampleAt(frames);
    for (int i = 0; i < c.rounds[r]; ++i) {  // the counter goes back to 0 with the movie
      const auto px = TestFrame(8, 4, i);
      ASSERT_TRUE(v->Write(i, 1, px.data(), 128, kKeyFrame, &why)) << why;
    }
    frames += c.rounds[r];
    const std::size_t length = static_cast<std::size_t>(sampleAt(frames) - begin) * ba;
    const std::size_t kept = std::min(length, sound.data.size());
    expected.insert(expected.end(), sound.data.begin(), sound.data.begin() + static_cast<std::ptrdiff_t>(kept));
    expected.insert(expected.end(), length - kept, silence);
  }
  std::filesystem::path placed;
  ASSERT_TRUE(c.partial ? w->ClosePartial(&placed, &why) : w->Close(&why)) << why;

  auto f = AviFile::Open(path.path);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->GetStream(kStreamTypeVideo, 0)->Length(), frames);
  AviStream* heard = f->GetStream(kStreamTypeAudio, 0);
  ASSERT_TRUE(heard);
  ASSERT_EQ(heard->Length(), sampleAt(frames)) << "the sound ends with the pictures";
  std::vector<std::uint8_t> got(expected.size());
  std::int32_t bytes = 0, samples = 0;
  ASSERT_TRUE(heard->Read(0, heard->Length(), got.data(), static_cast<std::int32_t>(got.size()), &bytes, &samples));
  for (std::size_t i = 0; i < got.size(); ++i)
    ASSERT_EQ(got[i], expected[i]) << "sample " << i / ba << " of " << got.size() / ba;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SoundRounds,
    ::testing::Values(RoundsCase{"longer_sound_cut_at_each_round", 16, 8000, 8000, 10, {6, 6, 3}, false},
                      RoundsCase{"shorter_sound_filled_with_silence", 8, 8000, 2400, 10, {5, 4}, false},
                      RoundsCase{"partial_samples_per_frame_cut_short", 16, 8000, 8000, 21, {10, 7, 12}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Writer, RepeatsOnlyTheSoundHeldBeforeTheFirstFrame) {
  Removed file{TempMovie("late_sound")};
  const auto sound = PcmSound(1, 16, 8000, 400);
  SoundAndPictures w = StartSoundAndPictures(file.path, 10, sound, false);
  ASSERT_TRUE(w.video) << w.why;
  std::string why;
  const auto px = TestFrame(8, 4, 0);
  ASSERT_TRUE(w.video->Write(0, 1, px.data(), 128, kKeyFrame, &why));
  ASSERT_TRUE(w.sound->Write(0, 400, sound.data.data(), 800, kKeyFrame, &why));
  EXPECT_FALSE(w.writer->RepeatSound(&why));
  EXPECT_EQ(why, "only the sound written before the first frame can start again");
  ASSERT_TRUE(w.writer->Close(&why)) << why;
}

// MP4 takes its sound through the AAC encoder, which takes nothing once
// drained: a sound longer than the pictures is written whole before that,
// and a repeated one ends with the pictures.
TEST(Writer, Mp4KeepsASoundLongerThanItsPicturesAndRepeatsOne) {
  if (!HasEncoder("mpeg4")) GTEST_SKIP() << "no mpeg4 encoder";
  for (const bool repeat : {false, true}) {
    SCOPED_TRACE(repeat ? "repeated" : "once");
    Removed file{TempMovie(repeat ? "mp4_repeat" : "mp4_once").replace_extension(".mp4")};
    const auto sound = PcmSound(1, 16, 22050, 22050);  // 1 s against 0.8 s of pictures
    SoundAndPictures w = StartSoundAndPictures(file.path, 10, sound, true, 16, 16, "mpeg4");
    ASSERT_TRUE(w.video) << w.why;
    std::string why;
    for (int i = 0; i < 8; ++i) {
      if (repeat && i == 5) {
        ASSERT_TRUE(w.writer->RepeatSound(&why)) << why;
      }
      const auto px = TestFrame(16, 16, i);
      ASSERT_TRUE(w.video->Write(i % 5, 1, px.data(), 1024, kKeyFrame, &why)) << why;
    }
    ASSERT_TRUE(w.writer->Close(&why)) << why;
    const double seconds = std::stod(Capture("ffprobe -v error -select_streams a:0 -show_entries stream=duration "
                                             "-of csv=p=0 '" + file.path.string() + "'"));
    EXPECT_NEAR(seconds, repeat ? 0.8 : 1.0, 0.06) << (repeat ? "rounds of 0.5 and 0.3 s" : "the whole sound");
  }
}

TEST(Writer, RefusesBadHeadersAndFormats) {
  Removed file{TempMovie("bad")};
  std::string why;
  auto w = AviWriter::Create(file.path, &why);
  StreamInfo noRate;
  noRate.type = kStreamTypeVideo;
  noRate.rate = 0;
  EXPECT_EQ(w->CreateStream(noRate, &why), nullptr);
  StreamInfo text;
  text.type = StringToFourCC("txts");
  EXPECT_EQ(w->CreateStream(text), nullptr);
  StreamInfo vh;
  vh.type = kStreamTypeVideo;
  vh.rate = 25;
  AviWriteStream* v = w->CreateStream(vh);
  ASSERT_TRUE(v);
  CompressOptions o;
  o.encoder = "no-such-encoder";
  EXPECT_EQ(w->MakeCompressedStream(v, o), nullptr);
  BitmapInfoHeader huge = Bgrx32Header(100000, 100000), rgb24 = Bgrx32Header(8, 8);
  rgb24.bitCount = 24;
  EXPECT_FALSE(v->SetFormat(0, &huge, 40));
  EXPECT_FALSE(v->SetFormat(0, &rgb24, 40));
  EXPECT_FALSE(v->SetFormat(0, &rgb24, 30));
  StreamInfo sh;
  sh.type = kStreamTypeAudio;
  AviWriteStream* s = w->CreateStream(sh);
  ASSERT_TRUE(s);
  WaveFormat mp3 = PcmSound(2, 16, 44100, 1).format;
  mp3.formatTag = 0x55;
  EXPECT_FALSE(s->SetFormat(0, &mp3, 18));
  EXPECT_TRUE(w->Close(&why)) << why;
  EXPECT_FALSE(AviWriter::Create("/nonexistent-dir/x.avi", &why));
}

// --- Compression options and small helpers -----------------------------------------

TEST(Compressors, UncompressedFirstThenPresentEncodersWithCodes) {
  const auto& list = ListCompressors();
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(list.front().name, "rawvideo");
  EXPECT_EQ(list.front().fourcc, 0u);
  const Compressor* mjpeg = FindCompressor("mjpeg");
  ASSERT_TRUE(mjpeg);
  EXPECT_EQ(FourCCToString(mjpeg->fourcc), "MJPG");
  for (const Compressor& c : list) EXPECT_EQ(c.name.find("vaapi"), std::string::npos) << c.name;
  EXPECT_EQ(FindCompressor("pcm_s16le"), nullptr);  // sound encoders are not offered
}

TEST(FourCC, TextAndCodes) {
  EXPECT_EQ(StringToFourCC("vids"), kStreamTypeVideo);
  EXPECT_EQ(StringToFourCC("auds"), kStreamTypeAudio);
  EXPECT_EQ(StringToFourCC("ab"), MakeFourCC('a', 'b', ' ', ' '));
  EXPECT_EQ(FourCCToString(MakeFourCC('M', 'J', 'P', 'G')), "MJPG");
  EXPECT_EQ(FourCCToString(MakeFourCC('a', '\0', 'b', '\x7F')), "a.b.");
}

class FixedStream final : public AviStream {
 public:
  FixedStream(std::uint32_t scale, std::uint32_t rate) {
    m_info.scale = scale;
    m_info.rate = rate;
  }
  const StreamInfo& Info() const override { return m_info; }
  bool ReadFormat(std::int32_t, void*, std::int32_t*) const override { return false; }
  bool Read(std::int32_t, std::int32_t, void*, std::int32_t, std::int32_t*, std::int32_t*) override { return false; }
  std::unique_ptr<FrameFetcher> OpenFrameFetch(const BitmapInfoHeader*, std::string*) override { return nullptr; }

 private:
  StreamInfo m_info;
};

TEST(TimeConversion, RoundsDownToSamplesAndUpToMilliseconds) {
  struct Case {
    std::uint32_t scale, rate;
    std::int32_t ms, sample, sampleBack;
  } cases[] = {
      {1, 25, 3560, 89, 89},           // 100-frame movie restarts here
      {1, 25, 39, 0, 0},               // frame 0 still showing
      {1001, 30000, 33, 0, 0},         // 29.97: frame 1 starts at 33.37 ms
      {1001, 30000, 34, 1, 1},
      {2, 25, 20000, 250, 250},        // 12.5 frames per second
      {4, 176400, 20000, 882000, 882000},  // 16-bit stereo sound at 44100
      {1, 25, -40, -1, -1},
  };
  for (const Case& c : cases) {
    FixedStream s(c.scale, c.rate);
    EXPECT_EQ(s.TimeToSample(c.ms), c.sample) << c.rate << "/" << c.scale << " at " << c.ms;
    EXPECT_EQ(s.TimeToSample(s.SampleToTime(c.sampleBack)), c.sampleBack);
  }
  FixedStream video(1001, 30000);
  EXPECT_EQ(video.SampleToTime(1), 34);
  EXPECT_EQ(video.SampleToTime(500), 16684);
  FixedStream broken(0, 0);
  EXPECT_EQ(broken.TimeToSample(1000), 0);
}

}  // namespace
}  // namespace vq::avi
