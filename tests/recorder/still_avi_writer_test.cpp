// StillAviWriter on its own: the file it writes, the sound copy, the
// indicator, and what happens when a recording cannot start.
#include "recorder/still_avi_writer.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <optional>

#include "media/movie/movie_source.h"
#include "media/message.h"
#include "tests/recorder/recording_support.h"

namespace vq::recorder {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// A sound stream's writes, as the AVI layer would get them.
class WriteLog : public avi::AviWriteStream {
 public:
  // One entry per Write call: the first sample, the sample count, the byte count and the flags.
  // The data pointer is not kept, so the tests check only how the sound is cut up.
  struct Call {
    std::int32_t start, samples, bytes;
    std::uint32_t flags;
  };
  std::vector<Call> calls;
  // Accepts any format and reports success, so the test looks only at the writes that follow.
  bool SetFormat(std::int32_t, const void*, std::int32_t, std::string*) override { return true; }
  bool Write(std::int32_t start, std::int32_t samples, const void*, std::int32_t bytes, std::uint32_t flags,
             std::string*) override {
    // Calls are kept in the order they arrive, and Write reports success each time, so the copy
    // never sees a failed write.
    calls.push_back({start, samples, bytes, flags});
    return true;
  }
};

// dwSuggestedBufferSize of the first video stream header, read from the file's bytes.
std::uint32_t SuggestedVideoBuffer(const std::string& bytes) {
  // Takes the first "strh" in the bytes. The four bytes 8 further on are the stream type, after
  // the 4-byte id and the 4-byte size. The result is 0 when there is no header or the first one is
  // not "vids".
  const auto at = bytes.find("strh");
  if (at == std::string::npos || bytes.compare(at + 8, 4, "vids") != 0) return 0;
  // After the chunk's id and size: type, handler, flags, priority and language,
  // initial frames, scale, rate, start, length; then the buffer size.
  std::uint32_t v = 0;
  // 4+4+4+2+2+4+4+4+4+4 = 36 bytes past the type. memcpy avoids an unaligned read and takes the
  // four bytes in host order.
  std::memcpy(&v, bytes.data() + at + 8 + 36, 4);
  return v;
}

// A source movie the tests write: 400 × 300 unless said otherwise.
struct Source {
  // Declared before `movie`, so the file is written before the movie opens it. Members are
  // destroyed in reverse order, so the movie closes before TempFile removes the file.
  TempFile file;
  AviSource movie;
  Source(const std::string& name, MovieSpec spec) : file(name) {
    // WriteMovie returns an empty string on success. EXPECT rather than ASSERT means a failure is
    // recorded but construction goes on.
    const std::string problem = WriteMovie(file.path, spec);
    EXPECT_EQ(problem, "");
    EXPECT_TRUE(movie.Open(file.path));
  }
};

// Sound is added only for a positive count: stereo, 16-bit, 22050 Hz PCM of that many samples, so
// 4 bytes a sample. The frame rate is whatever MovieSpec holds by default.
MovieSpec Spec(int frames, int soundSamples, int w = 400, int h = 300) {
  MovieSpec m;
  m.width = w;
  m.height = h;
  m.frames = frames;
  if (soundSamples > 0) m.sound = PcmSound(2, 16, 22050, soundSamples);
  return m;
}

// The rate comes from RecordRate on the source's frames per second; for the 25 fps sources here
// the tests expect 21. `sound` is the source's own stream, or null when it has none.
RecordingRequest Request(const fs::path& output, const Source& source, int w = 400, int h = 300) {
  RecordingRequest r;
  r.output = output;
  r.playing = source.file.path;
  r.width = w;
  r.height = h;
  r.rate = RecordRate(source.movie.framesPerSecond, 0);
  r.sound = source.movie.sound;
  return r;
}

// 1050 samples make ten chunks of 100 and one of 50, so 11 writes, starting at 0, 100, … 1000.
TEST(SoundCopy, ChunksOfAHundredSamplesTheLastWithTheRest) {
  Source src("sound1050", Spec(1, 1050, 16, 8));
  ASSERT_NE(src.movie.sound, nullptr);
  WriteLog out;
  ASSERT_TRUE(CopySoundInChunks(*src.movie.sound, out, nullptr));
  // ASSERT, because the loop below indexes by the same count the checks rely on.
  ASSERT_EQ(out.calls.size(), 11u);
  for (std::size_t i = 0; i < out.calls.size(); ++i) {
    const bool last = i + 1 == out.calls.size();
    EXPECT_EQ(out.calls[i].start, static_cast<std::int32_t>(i * 100));
    EXPECT_EQ(out.calls[i].samples, last ? 50 : 100);
    // 100 × 4 = 400 bytes, and the last chunk 50 × 4 = 200.
    EXPECT_EQ(out.calls[i].bytes, last ? 200 : 400) << "stereo 16-bit: 4 bytes a sample";
    EXPECT_EQ(out.calls[i].flags, avi::kKeyFrame);
  }
}

TEST(StillAviWriter, RecordsEveryFrameInOrderWithTheSoundAndTheRateRule) {
  // The 3 frames matter only as the source that is playing; the recording below has 12 frames, all
  // handed over by the test.
  Source src("src_sound", Spec(3, 1050));  // 25 frames per second
  TempFile out("with_sound");
  RecordingLog view;
  std::int32_t blink = 0;
  StillAviWriter writer(view, blink);
  RecordingRequest request = Request(out.path, src);
  ASSERT_EQ(writer.Start(request), StillAviWriter::StartResult::Started);
  // One uncompressed BGRX frame: 400 × 300 × 4 = 480,000 bytes.
  EXPECT_EQ(writer.FrameBytes(), 480'000);
  EXPECT_TRUE(view.shownRecording);
  std::vector<std::vector<std::uint32_t>> handed;
  // Each frame stays in `handed` until the end so it can be compared with what is read back.
  for (int i = 0; i < 12; ++i) {
    handed.push_back(TestFrame(400, 300, i + 100));
    ASSERT_TRUE(writer.HandOver(handed.back().data()));
  }
  ASSERT_TRUE(writer.Stop());
  EXPECT_EQ(writer.FramesWritten(), 12);

  auto file = avi::AviFile::Open(out.path);
  ASSERT_TRUE(file);
  const avi::StreamInfo& info = file->GetStream(avi::kStreamTypeVideo, 0)->Info();
  // The integer division rate / scale gives whole frames per second: 21 from the 25 fps source.
  EXPECT_EQ(info.rate / info.scale, 21u);
  EXPECT_EQ(info.frame.right - info.frame.left, 400);
  // The suggested buffer equals one uncompressed frame, the same 480,000 bytes as FrameBytes.
  EXPECT_EQ(SuggestedVideoBuffer(ReadAll(out.path)), 480'000u);
  const auto frames = ReadFrames(out.path);
  ASSERT_EQ(frames.size(), handed.size());
  // Colours drops the fourth byte, which may differ between the handed and the decoded pixels.
  for (std::size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(Colours(frames[i]), Colours(handed[i])) << "frame " << i;
  // When the source has no sound, the recording must have none either.
  EXPECT_EQ(ReadSound(out.path), src.movie.sound ? ReadSound(src.file.path) : std::vector<std::uint8_t>{});
  // 1050 samples × 4 bytes = 4200 bytes, the whole of the source's sound.
  EXPECT_EQ(ReadSound(out.path).size(), 1050u * 4);
  // With sound: red from the start until the 11th frame is written, then black.
  EXPECT_EQ(view.colours(), (std::vector<Rgb>{kIndicatorRed, kIndicatorBlack, kIndicatorBlack}));
}

struct NoSoundCase {
  const char* name;
  // false means a silent source; true means sound that the request drops.
  bool sourceHasSound;  // a source with sound and "Audio stream Off"
};

class WithoutSound : public ::testing::TestWithParam<NoSoundCase> {};

TEST_P(WithoutSound, GivesAVideoOnlyFileAndAGreenBlackIndicator) {
  const NoSoundCase c = GetParam();
  // 64 × 32 keeps 31 frames cheap; the sound case has 500 samples.
  Source src(std::string("src_") + c.name, Spec(2, c.sourceHasSound ? 500 : 0, 64, 32));
  TempFile out(c.name);
  RecordingLog view;
  std::int32_t blink = 0;
  StillAviWriter writer(view, blink);
  RecordingRequest request = Request(out.path, src, 64, 32);
  // Set for both cases, so the two differ only in whether the source file has sound.
  request.sound = nullptr;  // what the recorder passes for "Audio stream Off"
  ASSERT_EQ(writer.Start(request), StillAviWriter::StartResult::Started);
  const auto px = TestFrame(64, 32, 1);
  // 31 frames pass the tenth-frame swaps at 10, 20 and 30, so the log holds red + 3 swaps + the
  // closing black = 5 colours.
  for (int i = 0; i < 31; ++i) ASSERT_TRUE(writer.HandOver(px.data()));
  ASSERT_TRUE(writer.Stop());
  auto file = avi::AviFile::Open(out.path);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->GetStream(avi::kStreamTypeAudio, 0), nullptr);
  EXPECT_EQ(file->GetStream(avi::kStreamTypeVideo, 0)->Length(), 31);
  // Red at the start, then every tenth frame green and black swap; black at the end.
  EXPECT_EQ(view.colours(), (std::vector<Rgb>{kIndicatorRed, kIndicatorBlack, kIndicatorGreen, kIndicatorBlack,
                                              kIndicatorBlack}));
}

// Each case name also names the test and its temporary files.
INSTANTIATE_TEST_SUITE_P(Cases, WithoutSound,
                         ::testing::Values(NoSoundCase{"source_without_sound", false},
                                           NoSoundCase{"audio_stream_off", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ResetCounter only restarts FrameCounter; frames keep being appended to the same file.
TEST(StillAviWriter, AfterARestartLaterFramesAreAppended) {
  Source src("src_restart", Spec(1, 0, 32, 16));
  TempFile out("restart");
  RecordingLog view;
  std::int32_t blink = 0;
  StillAviWriter writer(view, blink);
  RecordingRequest request = Request(out.path, src, 32, 16);
  ASSERT_EQ(writer.Start(request), StillAviWriter::StartResult::Started);
  std::vector<std::vector<std::uint32_t>> handed;
  for (int i = 0; i < 5; ++i) {
    // Reset before the fourth frame, so the counter then sees frames 3 and 4.
    if (i == 3) writer.ResetCounter();
    handed.push_back(TestFrame(32, 16, i * 11));
    ASSERT_TRUE(writer.HandOver(handed.back().data()));
  }
  // Two frames since the reset.
  EXPECT_EQ(writer.FrameCounter(), 2);
  ASSERT_TRUE(writer.Stop());
  const auto frames = ReadFrames(out.path);
  // All 5 frames are in the file, in the order handed over; the reset rewinds nothing.
  ASSERT_EQ(frames.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(Colours(frames[i]), Colours(handed[i])) << i;
}

// A movie that starts over while it is recorded is heard again from its start
// with each new round of pictures: at 21 frames per second of 22050-sample
// sound a frame holds 1050 samples, so round r starts at 1050 × the frames
// before it. The sound is as long as the pictures, stopped early or not.
struct RoundsCase {
  const char* name;
  // Each entry is a round; every round after the first begins with ResetCounter.
  std::vector<int> rounds;  // frames handed over between restarts
  StillAviWriter::Ending ending;
};

class MovieStartsOver : public ::testing::TestWithParam<RoundsCase> {};

TEST_P(MovieStartsOver, ItsSoundStartsOverWithThePictures) {
  const RoundsCase c = GetParam();
  constexpr std::size_t kPerFrame = 1050 * 4;  // bytes of stereo 16-bit sound
  // 10,000 samples are 40,000 bytes, which is 9 frames and 2200 bytes at 4200 bytes a frame. A
  // 12-frame round (50,400 bytes) therefore ends in 10,400 bytes of silence, while rounds of 7, 6,
  // 4 and 3 frames fit inside the sound.
  Source src(std::string("src_") + c.name, Spec(25, 10'000, 32, 16));
  TempFile out(c.name);
  RecordingLog view;
  std::int32_t blink = 0;
  StillAviWriter writer(view, blink);
  RecordingRequest request = Request(out.path, src, 32, 16);
  // 22050 / 21 = 1050 samples, which is what kPerFrame assumes.
  ASSERT_EQ(request.rate, 21);
  ASSERT_EQ(writer.Start(request), StillAviWriter::StartResult::Started);
  int frames = 0;
  for (std::size_t r = 0; r < c.rounds.size(); ++r) {
    if (r > 0) writer.ResetCounter();
    // TestFrame is seeded with the running count, so frames differ across rounds.
    for (int i = 0; i < c.rounds[r]; ++i, ++frames) ASSERT_TRUE(writer.HandOver(TestFrame(32, 16, frames).data()));
  }
  // Early and Complete must both give sound exactly as long as the pictures.
  ASSERT_TRUE(writer.Stop(c.ending));
  ASSERT_EQ(writer.placed(), out.path);
  // gtest builds the streamed text only when the check fails, so `[0]` is read only when there is
  // a problem.
  EXPECT_TRUE(view.problems().empty()) << view.problems()[0];

  ASSERT_EQ(ReadFrames(out.path).size(), static_cast<std::size_t>(frames));
  const std::vector<std::uint8_t> movie = ReadSound(src.file.path);
  const std::vector<std::uint8_t> heard = ReadSound(out.path);
  ASSERT_EQ(heard.size(), frames * kPerFrame) << "sound and pictures end together";
  std::size_t at = 0;
  for (const int round : c.rounds) {
    // `kept` is the part of the round the movie's sound covers; the rest of `length` must be
    // zeros.
    const std::size_t length = round * kPerFrame, kept = std::min(length, movie.size());
    EXPECT_TRUE(std::equal(movie.begin(), movie.begin() + kept, heard.begin() + at))
        << "the round at " << at / kPerFrame << " frames does not start with the movie's sound";
    EXPECT_TRUE(std::all_of(heard.begin() + at + kept, heard.begin() + at + length, [](auto b) { return b == 0; }))
        << "a round longer than the sound ends in silence";
    // The next round starts after this round's full length, silence included.
    at += length;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MovieStartsOver,
    ::testing::Values(RoundsCase{"two_restarts", {12, 6, 4}, StillAviWriter::Ending::Complete},
                      RoundsCase{"stopped_early_after_a_restart", {7, 3}, StillAviWriter::Ending::Early}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StillAviWriter, StopWritesEveryFrameHandedOverToASlowEncoder) {
  Source src("src_slow", Spec(1, 0));
  TempFile out("slow");
  RecordingLog view;
  // A fresh options value is assigned first so `answer->` can set the encoder.
  view.answer = avi::CompressOptions{};
  view.answer->encoder = "ffv1";  // lossless and far slower than a copy
  std::int32_t blink = 0;
  StillAviWriter writer(view, blink);
  RecordingRequest request = Request(out.path, src);
  // A two-frame queue with a slow encoder makes HandOver wait; QueueFullWaits shows whether it
  // did.
  request.queueFrames = 2;
  ASSERT_EQ(writer.Start(request), StillAviWriter::StartResult::Started);
  std::vector<std::vector<std::uint32_t>> handed;
  for (int i = 0; i < 24; ++i) handed.push_back(TestFrame(400, 300, i));
  for (const auto& f : handed) ASSERT_TRUE(writer.HandOver(f.data()));
  ASSERT_TRUE(writer.Stop());
  EXPECT_EQ(writer.FramesWritten(), 24);
  // A zero count would mean every frame went through without waiting, so the check above would
  // prove nothing.
  EXPECT_GT(writer.QueueFullWaits(), 0) << "the queue never filled: the test shows nothing";
  const auto frames = ReadFrames(out.path);
  ASSERT_EQ(frames.size(), 24u);
  for (std::size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(Colours(frames[i]), Colours(handed[i])) << i;
}

// A full disk, as the file-size limit makes one: the recording stops at the
// failing frame, says why, paints the indicator black and takes no more frames.
TEST(StillAviWriter, AFailedWriteStopsTheRecordingAndSaysWhy) {
  Source src("src_full", Spec(1, 0));
  TempFile out("full");
  RecordingLog view;
  std::int32_t blink = 0;
  StillAviWriter writer(view, blink);
  RecordingRequest request = Request(out.path, src);
  ASSERT_EQ(writer.Start(request), StillAviWriter::StartResult::Started);

  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  // Without SIG_IGN, crossing the limit raises SIGXFSZ and ends the test process; with it the
  // write returns an error.
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);  // the write fails instead of ending the process
  rlimit limited = old;
  // At 480,000 bytes an uncompressed frame, 2,000,000 bytes hold four frames and part of a fifth,
  // hence the bound of fewer than 6 below.
  limited.rlim_cur = 2'000'000;  // about four uncompressed frames
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  const auto px = TestFrame(400, 300, 3);
  int handed = 0;
  while (handed < 40 && writer.HandOver(px.data())) ++handed;
  const bool stopped = writer.Stop();
  // Restored before any check, because the limit covers every file the process writes, gtest's
  // output included.
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, previous);

  EXPECT_FALSE(stopped);
  EXPECT_LT(writer.FramesWritten(), 6);
  ASSERT_FALSE(view.problems().empty());
  // The message must name the number of frames actually written.
  EXPECT_NE(view.problems()[0].find("Writing the still AVI stopped after " + std::to_string(writer.FramesWritten()) +
                                    " frames"),
            std::string::npos)
      << view.problems()[0];
  EXPECT_EQ(view.colours().back(), kIndicatorBlack);
}

// --- A recording that cannot start leaves the old output alone ----------------

struct RefusalCase {
  const char* name;
  // Selects which refusal the test sets up; only Cancelled expects StartResult::Cancelled.
  enum { Cancelled, OddSizeRefused, OutputIsTheMovie, OutputIsALinkToTheMovie, NoFolder } what;
};

class CannotStart : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(CannotStart, OldOutputUntouched) {
  const RefusalCase c = GetParam();
  // 399 × 299 is not a multiple of 4 on either side, which the cinepak case relies on.
  Source src(std::string("src_") + c.name, Spec(1, 200, 399, 299));
  TempFile out(c.name);
  {
    // The old output the refusal must leave alone.
    std::ofstream(out.path, std::ios::binary) << "the previous recording";
  }
  // TempFile removes the path at construction, so create_symlink below can make it.
  TempFile link(std::string(c.name) + "_link");
  RecordingLog view;
  RecordingRequest request = Request(out.path, src, 399, 299);
  StillAviWriter::StartResult expected = StillAviWriter::StartResult::Failed;
  switch (c.what) {
    case RefusalCase::Cancelled:
      // With no answer, ChooseCompressor returns false.
      view.answer.reset();
      expected = StillAviWriter::StartResult::Cancelled;
      break;
    case RefusalCase::OddSizeRefused:  // Cinepak takes sides a multiple of 4 only
      // GTEST_SKIP ends the test here, without a failure.
      if (!avi::FindCompressor("cinepak")) GTEST_SKIP() << "cinepak not present";
      view.answer->encoder = "cinepak";
      break;
    case RefusalCase::OutputIsTheMovie:
      request.output = src.file.path;
      break;
    case RefusalCase::OutputIsALinkToTheMovie:
      // The link points at the movie, so the output resolves to the playing file under another
      // name.
      fs::create_symlink(src.file.path, link.path);
      request.output = link.path;
      break;
    case RefusalCase::NoFolder:
      request.output = out.path.parent_path() / "no such folder" / "out.avi";
      break;
  }
  // Read before Start, to show afterwards that the movie's bytes are unchanged.
  const std::string movieBefore = ReadAll(src.file.path);
  std::int32_t blink = 0;
  StillAviWriter writer(view, blink);
  EXPECT_EQ(writer.Start(request), expected);
  // After a refusal the writer takes no frames and Stop reports failure.
  EXPECT_FALSE(writer.Recording());
  EXPECT_FALSE(writer.HandOver(TestFrame(399, 299, 0).data()));
  EXPECT_FALSE(writer.Stop());
  EXPECT_EQ(ReadAll(out.path), "the previous recording");
  EXPECT_EQ(ReadAll(src.file.path), movieBefore);
  // Every refusal reports a problem, except a cancel.
  EXPECT_EQ(view.problems().empty(), expected == StillAviWriter::StartResult::Cancelled);
  EXPECT_EQ(view.colours().back(), kIndicatorBlack);
  // Nothing half-built is left beside the output.
  for (const auto& entry : fs::directory_iterator(out.path.parent_path()))
    EXPECT_FALSE(entry.path().filename().string().starts_with("." + out.path.filename().string() + "."))
        << entry.path();
  if (c.what == RefusalCase::OddSizeRefused) {
    ASSERT_FALSE(view.problems().empty());
    EXPECT_NE(view.problems()[0].find("The codec is not support current video format"), std::string::npos);
    EXPECT_NE(view.problems()[0].find("refuses 399x299 frames"), std::string::npos) << view.problems()[0];
    // 400 and 300 are the next multiples of 4 above 399 and 299.
    EXPECT_NE(view.problems()[0].find("it takes 400x300"), std::string::npos) << view.problems()[0];
  }
  if (c.what == RefusalCase::OutputIsTheMovie || c.what == RefusalCase::OutputIsALinkToTheMovie) {
    // Exactly one problem, and the same one whether the movie is named directly or through the
    // link.
    EXPECT_EQ(view.problems(), std::vector<std::string>{std::string(kOutputIsPlaying)});
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, CannotStart,
                         ::testing::Values(RefusalCase{"codec_dialog_cancelled", RefusalCase::Cancelled},
                                           RefusalCase{"encoder_refuses_399x299", RefusalCase::OddSizeRefused},
                                           RefusalCase{"output_is_the_movie", RefusalCase::OutputIsTheMovie},
                                           RefusalCase{"output_is_a_link_to_the_movie",
                                                       RefusalCase::OutputIsALinkToTheMovie},
                                           RefusalCase{"output_folder_missing", RefusalCase::NoFolder}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StillAviWriter, ReplacesAnOldOutputOnlyWhenTheRecordingIsFinished) {
  Source src("src_replace", Spec(1, 0, 32, 16));
  TempFile out("replace");
  { std::ofstream(out.path, std::ios::binary) << "old"; }
  RecordingLog view;
  std::int32_t blink = 0;
  StillAviWriter writer(view, blink);
  RecordingRequest request = Request(out.path, src, 32, 16);
  ASSERT_EQ(writer.Start(request), StillAviWriter::StartResult::Started);
  ASSERT_TRUE(writer.HandOver(TestFrame(32, 16, 0).data()));
  // After a frame the old file is still in place; the recording replaces it only at Stop.
  EXPECT_EQ(ReadAll(out.path), "old");
  ASSERT_TRUE(writer.Stop());
  EXPECT_EQ(ReadFrames(out.path).size(), 1u);
}

}  // namespace
}  // namespace vq::recorder
