/*
 * Runs vq::Convert end to end on synthetic ring movies and checks what comes out: the frames,
 * sizes, rates, key flags, sound, messages, and any files left or kept. RecordingView stands in
 * for the window and records every call Convert makes on it. Its onChoose and onPreview hooks let
 * a test request a stop, cut the input short or slow the unwrap while the run is going. The
 * Convert fixture gives each test its own directory and swaps the global message sink for one that
 * collects messages, restoring it in TearDown. Every run goes through Run, which also checks that
 * the shared run state ends at kStopped whatever the result. The output is read back with the AVI
 * reader, or with ffmpeg and ffprobe run as shell commands.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "converter/convert.h"
#include "media/movie/movie_file.h"
#include "media/message.h"
#include "tests/converter/ring_movies.h"
#include "tests/converter/test_dirs.h"
#include "tests/support/command_output.h"
#include "tests/support/slow_writer.h"
#include "tests/support/spherical_boxes.h"

namespace {

namespace fs = std::filesystem;
using namespace vq;
using namespace vq::testing;

// ffprobe's key-frame flag of every video packet, in file order ("K" or "_").
std::string KeyFlags(const fs::path& movie) {
  // ffprobe prints one csv line per video packet. Only the first character, the key flag, is kept,
  // so three key-frame packets give "KKK". An empty line adds '\n', so a gap still shows in the
  // comparison.
  const std::string lines = vq::test_support::CommandOutput(
      "ffprobe -v error -select_streams v:0 -show_entries packet=flags -of csv=p=0 '" + movie.string() + "'");
  std::istringstream in(lines);
  std::string flags;
  for (std::string line; std::getline(in, line);) flags += line.empty() ? '\n' : line[0];
  return flags;
}

// The window's side, recorded.
class RecordingView : public ConvertView {
 public:
  // Records which container Convert asked about and runs onChoose, which one test uses to request
  // a stop before any frame. It then hands back the preset options. Returning false, when cancel
  // is set, is what the tests expect to end the run as Cancelled.
  bool ChooseCompressor(avi::CompressOptions& chosen, std::string_view container) override {
    containers.emplace_back(container);
    if (onChoose) onChoose();
    chosen = options;
    return !cancel;
  }
  // Answered from the number of previews drawn so far, so the answer changes during the run. With
  // the default -1 it stays false throughout.
  bool SharpenEnabled() override { return sharpenFrom >= 0 && previews.size() > static_cast<std::size_t>(sharpenFrom); }
  void ShowFileName(std::string_view s) override { fileName = s; }
  void ShowFrameCount(std::string_view s) override { frameCount = s; }
  void ShowFps(std::string_view s) override { fps = s; }
  void ShowDoughnutSize(std::string_view s) override { doughnutSize = s; }
  void ShowRecording() override { ++recording; }
  // Each entry is (frame, redOnWhite). The tests compare the whole sequence, so both the frames
  // reported and the colour alternation count.
  void ShowProgress(std::int32_t frame, bool redOnWhite) override { progress.emplace_back(frame, redOnWhite); }
  // The frame index is recorded before onPreview runs. The hook is where tests request a stop,
  // truncate the input or sleep to slow the unwrap side.
  void DrawPreview(std::int32_t frame, const std::uint32_t*, const RingUnwrap&) override {
    previews.push_back(frame);
    if (onPreview) onPreview(frame);
  }
  void Finished() override { ++finished; }

  avi::CompressOptions options;  // rawvideo: the output pixels stay exact
  bool cancel = false;
  int sharpenFrom = -1;  // sharpen from this frame on
  // Runs with the index of each previewed frame.
  std::function<void(int)> onPreview;
  std::function<void()> onChoose;
  std::string fileName, frameCount, fps, doughnutSize;
  int recording = 0, finished = 0;
  std::vector<std::pair<int, bool>> progress;
  std::vector<int> previews;
  std::vector<std::string> containers;  // asked for
  // Non-fatal notices from Convert, such as the one giving the padded size for H.264.
  std::vector<std::string> notices;
  void ShowNotice(std::string_view text) override { notices.emplace_back(text); }
};

// Named like vq::Convert, which is why Run has to qualify the call.
class Convert : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = MakeTestDir("vq_convert");
    // SetMessageSink returns the sink it replaces. Collecting every message lets the tests assert
    // the exact count, text, title and icon.
    m_previousSink = SetMessageSink([this](const Message& m) { m_messages.push_back(m); });
  }
  void TearDown() override {
    // The earlier sink is put back before the directory goes, so later tests report through it
    // again.
    SetMessageSink(m_previousSink);
    fs::remove_all(m_dir);
  }

  // Whatever the result, Convert must leave runState at kStopped. Every test checks this through
  // here.
  ConvertResult Run(const ConvertJob& job, RecordingView& view) {
    const ConvertResult result = vq::Convert(job, m_shared, view);
    EXPECT_EQ(m_shared.runState.load(), kStopped);
    return result;
  }
  // Both paths are taken inside the test directory, with the default ring geometry. keepAudio and
  // makeWriter keep their defaults unless a test sets them.
  ConvertJob Job(const std::string& in, const std::string& out) {
    ConvertJob job;
    job.input = m_dir / in;
    job.output = m_dir / out;
    job.geometry = DefaultRingGeometry();
    return job;
  }
  // A file that cannot be opened reads as an empty string.
  std::string Contents(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  void ExpectOnlyMessage(std::string_view text, std::string_view title) {
    // Exactly one message must have been sent. Two, or none, fail here before the text is looked
    // at.
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0].text, text);
    EXPECT_EQ(m_messages[0].title, title);
  }

  fs::path m_dir;
  // Shared with Convert during a run. Tests store kStopRequested into its runState from the view
  // hooks or from another thread.
  ConvertShared m_shared;
  std::vector<Message> m_messages;
  MessageSink m_previousSink;
};

TEST(ConvertNames, OutputNameAndRate) {
  // Surrounding spaces are trimmed and an existing .avi ending is kept in any case. Only a real
  // final extension counts, so "pano.avi.bak" and the bare "avi" get ".avi" appended.
  EXPECT_EQ(WithAviExtension("  pano  "), "pano.avi");
  EXPECT_EQ(WithAviExtension("pano.AVI"), "pano.AVI");
  EXPECT_EQ(WithAviExtension("pano.avi.bak"), "pano.avi.bak.avi");
  EXPECT_EQ(WithAviExtension("avi"), "avi.avi");
  struct Case {
    std::uint32_t rate, scale, fps;
  };
  // rate/scale is rounded to whole frames per second. 30000/1001 = 29.97 gives 30, and halves go
  // to the even neighbour (12.5 → 12, 7.5 → 8). The result is never below 1: 1/3 and a zero scale
  // both give 1.
  for (const Case& c : {Case{25, 1, 25}, Case{30000, 1001, 30}, Case{25, 2, 12}, Case{15, 2, 8},
                        Case{1, 3, 1}, Case{7, 0, 1}})
    EXPECT_EQ(OutputFrameRate(c.rate, c.scale), c.fps) << c.rate << "/" << c.scale;
}

TEST_F(Convert, EveryFrameAtTheRoundedRateAsKeyFrames) {
  struct Case {
    std::uint32_t rate, scale;
    int frames;
    std::uint32_t fps;
  };
  // One case with a whole-number rate and one with 30000/1001, which must come out as 30.
  for (const Case& c : {Case{25, 1, 100, 25}, Case{30000, 1001, 12, 30}}) {
    SCOPED_TRACE(c.rate);
    // The fixture lives across loop passes, so the previous case's message has to go first.
    m_messages.clear();
    WriteRingMovie(m_dir / "ring.avi", 160, 120, c.frames, c.rate, c.scale);
    RecordingView view;
    ASSERT_EQ(Run(Job("ring.avi", "pano.avi"), view), ConvertResult::Success);
    ExpectOnlyMessage(kConvertedSuccessfully, kConvertSuccessTitle);
    EXPECT_EQ(m_messages[0].icon, MessageIcon::Information);
    // The window's fields expect a leading space before each value.
    EXPECT_EQ(view.fileName, " ring.avi");
    EXPECT_EQ(view.frameCount, " " + std::to_string(c.frames));
    EXPECT_EQ(view.fps, " " + std::to_string(c.fps));
    // 160 × 120: cut 104 high, so N = 52, outW = 131, innerSrc = 9.
    EXPECT_EQ(view.doughnutSize, "131x43");
    EXPECT_EQ(view.recording, 1);
    EXPECT_EQ(view.finished, 1);

    auto out = avi::AviFile::Open(m_dir / "pano.avi");
    ASSERT_TRUE(out);
    avi::AviStream* video = out->GetStream(avi::kStreamTypeVideo, 0);
    ASSERT_TRUE(video);
    EXPECT_EQ(video->Length(), c.frames);
    EXPECT_EQ(video->Info().rate, c.fps);
    // Scale 1 means the rounded rate is written as rate/1: 30000/1001 becomes 30/1.
    EXPECT_EQ(video->Info().scale, 1u);
    EXPECT_EQ(video->Info().frame.right, 131);
    EXPECT_EQ(video->Info().frame.bottom, 43);
    // keepAudio is off by default, so no sound stream is written.
    EXPECT_EQ(out->GetStream(avi::kStreamTypeAudio, 0), nullptr);
    // Every packet must be a key frame, e.g. 100 frames give 100 'K's.
    EXPECT_EQ(KeyFlags(m_dir / "pano.avi"), std::string(static_cast<std::size_t>(c.frames), 'K'));
  }
}

TEST_F(Convert, FramesAreTheUnwrappedRingsWithSharpenReadPerFrame) {
  const int frames = 25;
  WriteRingMovie(m_dir / "ring.avi", 160, 120, frames, 25, 1);
  RecordingView view;
  view.sharpenFrom = 12;
  // An output name without an extension is used as given; the file is opened as "pano" below.
  ASSERT_EQ(Run(Job("ring.avi", "pano"), view), ConvertResult::Success);
  // Progress on every eleventh frame, colours alternating.
  EXPECT_EQ(view.progress, (std::vector<std::pair<int, bool>>{{10, true}, {21, false}}));

  auto out = avi::AviFile::Open(m_dir / "pano");
  ASSERT_TRUE(out);
  auto fetch = out->GetStream(avi::kStreamTypeVideo, 0)->OpenFrameFetch(nullptr);
  ASSERT_TRUE(fetch);
  RingUnwrap expected;
  std::string error;
  // The expected panorama is built independently with the same geometry and frame size.
  ASSERT_TRUE(PrepareRingUnwrap(DefaultRingGeometry(), 160, 120, expected, error));
  for (int i = 0; i < frames; ++i) {
    // Sharpening applies from frame 12 on, matching sharpenFrom. Sharpen asked once for the whole
    // run would miss the change half way through.
    UnwrapFrame(expected, RingFrame(160, 120, i).data(), i >= 12);
    const avi::BitmapInfoHeader* h = fetch->GetFrame(i);
    ASSERT_TRUE(h) << i;
    ASSERT_EQ(h->width, 131);
    ASSERT_EQ(h->height, 43);
    // The 32-bit pixels follow the 40-byte bitmap info header.
    const auto* px = reinterpret_cast<const std::uint32_t*>(reinterpret_cast<const std::uint8_t*>(h) + 40);
    for (std::size_t p = 0; p < 131u * 43u; ++p)
      ASSERT_EQ(px[p] & 0xFFFFFFu, expected.Panorama()[p] & 0xFFFFFFu) << "frame " << i << " pixel " << p;
  }
}

TEST_F(Convert, NoInputTouchesNothing) {
  std::ofstream(m_dir / "old.avi") << "an older output";
  for (const char* input : {"", "   ", "missing.avi"}) {
    m_messages.clear();
    RecordingView view;
    ConvertJob job = Job("", "old.avi");
    // Only the empty string becomes an empty path. "   " and "missing.avi" name files in the test
    // directory that do not exist.
    job.input = *input ? m_dir / input : fs::path(input);
    EXPECT_EQ(Run(job, view), ConvertResult::NoInput) << input;
    ExpectOnlyMessage(kAviNotFound, kConvertErrorTitle);
    // A missing input ends the run before Finished is called. The refused-geometry and cancel
    // tests expect it once.
    EXPECT_EQ(view.finished, 0);
    // An existing file at the output path must survive a failed run untouched.
    EXPECT_EQ(Contents(m_dir / "old.avi"), "an older output");
  }
}

TEST_F(Convert, OutputThatIsTheInputIsRefused) {
  WriteRingMovie(m_dir / "ring.avi", 64, 48, 3, 25, 1);
  const std::string before = Contents(m_dir / "ring.avi");
  fs::create_directories(m_dir / "sub");
  // The symlink gives a third spelling of the input path.
  fs::create_symlink(m_dir / "ring.avi", m_dir / "link.avi");
  // The same file named directly, through "sub/..", and through the link. Each must be recognised
  // as the input.
  for (const fs::path& out : {m_dir / "ring.avi", m_dir / "sub" / ".." / "ring.avi", m_dir / "link.avi"}) {
    m_messages.clear();
    RecordingView view;
    ConvertJob job = Job("ring.avi", "");
    job.output = out;
    EXPECT_EQ(Run(job, view), ConvertResult::OutputIsInput) << out;
    ExpectOnlyMessage(kOutputIsInput, kConvertErrorTitle);
    // The input's bytes must be unchanged after each refusal.
    EXPECT_EQ(Contents(m_dir / "ring.avi"), before);
  }
}

TEST_F(Convert, RefusedGeometryLeavesTheOldOutputAlone) {
  WriteRingMovie(m_dir / "ring.avi", 64, 48, 3, 25, 1);
  std::ofstream(m_dir / "old.avi") << "an older output";
  RecordingView view;
  ConvertJob job = Job("ring.avi", "old.avi");
  // An inner radius of 500 does not fit a 64 × 48 frame. The message is expected to mention the
  // inner circle.
  job.geometry.innerRadius = 500;
  EXPECT_EQ(Run(job, view), ConvertResult::BadGeometry);
  ASSERT_EQ(m_messages.size(), 1u);
  EXPECT_EQ(m_messages[0].title, kConvertErrorTitle);
  EXPECT_NE(m_messages[0].text.find("inner circle"), std::string::npos);
  EXPECT_EQ(Contents(m_dir / "old.avi"), "an older output");
  // Unlike a missing input, a refused geometry still ends with Finished.
  EXPECT_EQ(view.finished, 1);
}

TEST_F(Convert, UnreadableInputsGiveTheirMessages) {
  std::ofstream(m_dir / "text.avi") << "not a movie at all";
  RecordingView view;
  // A text file is not a readable movie, and no output file may be created for it.
  EXPECT_EQ(Run(Job("text.avi", "out.avi"), view), ConvertResult::InputUnreadable);
  ExpectOnlyMessage(kAviIncorrect, kConvertErrorTitle);
  EXPECT_FALSE(fs::exists(m_dir / "out.avi"));

  // A movie with sound only has no video stream.
  m_messages.clear();
  {
    const Sound sound = MonoSound(8000, 800);
    std::string why;
    auto writer = avi::AviWriter::Create(m_dir / "sound.avi", &why);
    ASSERT_TRUE(writer) << why;
    avi::StreamInfo sh;
    sh.type = avi::kStreamTypeAudio;
    // 16000/2 gives 8000 samples a second at 2 bytes each, so 800 samples are 1600 bytes.
    sh.scale = 2, sh.rate = 16000, sh.sampleSize = 2;
    avi::AviWriteStream* s = writer->CreateStream(sh, &why);
    ASSERT_TRUE(s && s->SetFormat(0, &sound.format, sizeof sound.format, &why)) << why;
    ASSERT_TRUE(s->Write(0, 800, sound.data.data(), 1600, 0, &why)) << why;
    ASSERT_TRUE(writer->Close(&why)) << why;
  }
  EXPECT_EQ(Run(Job("sound.avi", "out.avi"), view), ConvertResult::NoVideoStream);
  ExpectOnlyMessage(kVideoStreamError, kConvertErrorTitle);
}

// The default geometry on a 600 × 440 doughnut gives an odd panorama. H.264
// at 4:2:0 gets it one pixel larger, the user is told once, and the MP4
// plays anywhere: index in front, spherical metadata for the panorama it is.
TEST_F(Convert, OddSizedPanoramaBecomesAPlayableSphericalMp4) {
  // The test is skipped, not failed, when ffmpeg here has no libx264.
  if (!avi::FindCompressor("libx264")) GTEST_SKIP() << "no libx264 encoder on this machine";
  WriteRingMovie(m_dir / "ring.avi", 600, 440, 3, 25, 1);
  RingUnwrap ring;
  std::string reason;
  ASSERT_TRUE(PrepareRingUnwrap(DefaultRingGeometry(), 600, 440, ring, reason)) << reason;
  const int w = ring.geometry.outW, h = ring.geometry.outH;
  // Without an odd side there is no padding to check.
  ASSERT_TRUE(w % 2 || h % 2) << "the fixture must give an odd side";
  RecordingView view;
  view.options.encoder = "libx264";
  // The .mp4 extension makes Convert ask the view for an mp4 compressor, checked on the next line.
  ASSERT_EQ(Run(Job("ring.avi", "pano.mp4"), view), ConvertResult::Success);
  EXPECT_EQ(view.containers, std::vector<std::string>{"mp4"});
  ASSERT_EQ(view.notices.size(), 1u);
  // Odd sides grow by one, e.g. 131 × 43 would become 132 × 44.
  const std::string padded = std::to_string(w + w % 2) + "x" + std::to_string(h + h % 2);
  EXPECT_NE(view.notices[0].find(padded), std::string::npos) << view.notices[0];

  const fs::path out = m_dir / "pano.mp4";
  // A full decode to the null muxer; any error output fails the test.
  EXPECT_EQ(test_support::CommandOutput("ffmpeg -v error -i '" + out.string() + "' -f null - 2>&1"), "");
  // head -2 keeps just the width and height lines.
  EXPECT_EQ(test_support::CommandOutput("ffprobe -v error -select_streams v:0 -show_entries stream=width,height "
                                        "-of default=nw=1:nk=1 '" + out.string() + "' | head -2"),
            std::to_string(w + w % 2) + "\n" + std::to_string(h + h % 2) + "\n");
  const test_support::SphericalBoxes boxes = test_support::ReadSphericalBoxes(out);
  EXPECT_TRUE(boxes.moovBeforeMdat);
  ASSERT_TRUE(boxes.sv3d);
  EXPECT_EQ(boxes.projection, "equi");
  EXPECT_EQ(boxes.stereoMode, 0);
  // 360 degrees across, the same scale down: ±180·h/w of the sphere's ±90.
  const double missing = 0.5 - static_cast<double>(h) / w;
  // The spherical bounds are 0.32 fixed point, so top / 2^32 is the fraction of the sphere's
  // height cut off at the top. For h/w = 0.25 the panorama spans ±45°, and 0.5 − 0.25 = 0.25 is
  // missing at each end.
  EXPECT_NEAR(boxes.top / 4294967296.0, missing, 1e-6);
  EXPECT_EQ(boxes.top, boxes.bottom);
  EXPECT_EQ(boxes.left, 0u);
  EXPECT_EQ(boxes.right, 0u);
  EXPECT_EQ(boxes.yaw, 0);
}

// A size the encoder refuses even after padding: the window's words, the
// size, and one it would take. Nothing is left behind.
TEST_F(Convert, SizeTheCodecRefusesIsNamedWithOneItTakes) {
  // Skipped when this ffmpeg has no cinepak encoder.
  if (!avi::FindCompressor("cinepak")) GTEST_SKIP() << "no cinepak encoder on this machine";
  WriteRingMovie(m_dir / "ring.avi", 600, 440, 2, 25, 1);
  RecordingView view;
  view.options.encoder = "cinepak";  // sides a multiple of 4
  EXPECT_EQ(Run(Job("ring.avi", "pano.avi"), view), ConvertResult::FormatRefused);
  ASSERT_EQ(m_messages.size(), 1u);
  EXPECT_TRUE(m_messages[0].text.starts_with(avi::kCodecRefused)) << m_messages[0].text;
  EXPECT_NE(m_messages[0].text.find("cinepak refuses "), std::string::npos) << m_messages[0].text;
  EXPECT_NE(m_messages[0].text.find("(sides a multiple of 4)"), std::string::npos) << m_messages[0].text;
  // The size is refused before any frame is unwrapped, so nothing is previewed or written.
  EXPECT_TRUE(view.previews.empty());
  EXPECT_FALSE(fs::exists(m_dir / "pano.avi"));
}

// The window's codec dialog offers every encoder; a container that takes
// none of the chosen one's frames says so, and nothing is written.
TEST_F(Convert, CodecTheContainerRefusesIsNamed) {
  WriteRingMovie(m_dir / "ring.avi", 64, 48, 2, 25, 1);
  std::ofstream(m_dir / "kept.mp4") << "keep me";
  RecordingView view;  // uncompressed frames, which MP4 does not hold
  // The default view offers raw frames, which an .mp4 cannot hold. The run fails before writing
  // and leaves the old file alone.
  EXPECT_EQ(Run(Job("ring.avi", "kept.mp4"), view), ConvertResult::NoCompressor);
  ASSERT_EQ(m_messages.size(), 1u);
  EXPECT_NE(m_messages[0].text.find("a .mp4 file cannot hold uncompressed frames"), std::string::npos)
      << m_messages[0].text;
  EXPECT_EQ(m_messages[0].title, kConvertErrorTitle);
  EXPECT_TRUE(view.previews.empty());
  EXPECT_EQ(Contents(m_dir / "kept.mp4"), "keep me");
}

TEST_F(Convert, CancelledCompressorLeavesNoFileAndNoMessage) {
  WriteRingMovie(m_dir / "ring.avi", 64, 48, 3, 25, 1);
  RecordingView view;
  view.cancel = true;
  EXPECT_EQ(Run(Job("ring.avi", "pano.avi"), view), ConvertResult::Cancelled);
  // A cancel in the compressor dialog sends no message at all.
  EXPECT_TRUE(m_messages.empty());
  EXPECT_TRUE(view.previews.empty());
  EXPECT_FALSE(fs::exists(m_dir / "pano.avi"));
  // Finished is still called once after a cancel.
  EXPECT_EQ(view.finished, 1);
}

// A job that ends early, by a stop or by its input ending under it, keeps
// what it has as a playable movie with no sound beyond its pictures: at the
// output when none was there, else beside the old one, which stays.
TEST_F(Convert, AJobThatEndsEarlyKeepsItsFramesWithoutReplacingAnOldOutput) {
  // 8000 samples are one second, more than the 20 frames (0.8 s) ever need, so any sound written
  // is cut to the frames kept.
  const Sound sound = MonoSound(8000, 8000);  // a whole second, longer than any partial result
  WriteRingMovie(m_dir / "ring.avi", 160, 120, 20, 25, 1, sound);
  // Half this size is where InputCut truncates the copy.
  const auto ringSize = fs::file_size(m_dir / "ring.avi");
  enum class End { Stop, StopBeforeAnyFrame, InputCut };
  struct Case {
    const char* name;
    End end;
    bool oldOutput;
    ConvertResult result;
    const char* says;
  };
  const Case cases[] = {
      {"stop", End::Stop, false, ConvertResult::Stopped, "Stopped after 6 of 20 frames."},
      {"stop, old output", End::Stop, true, ConvertResult::Stopped, "Stopped after 6 of 20 frames."},
      {"stop before a frame", End::StopBeforeAnyFrame, false, ConvertResult::Stopped, "No frame was written"},
      {"stop before a frame, old output", End::StopBeforeAnyFrame, true, ConvertResult::Stopped, "is as it was"},
      {"input cut", End::InputCut, false, ConvertResult::InputEnded, "cannot be read (was the movie cut short?)"},
      {"input cut, old output", End::InputCut, true, ConvertResult::InputEnded, "cannot be read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy each case, since the InputCut cases shrink it.
    fs::copy_file(m_dir / "ring.avi", m_dir / "cut.avi", fs::copy_options::overwrite_existing);
    // Outputs from the previous case are cleared so that existence checks refer to this case only.
    fs::remove(m_dir / "pano.avi");
    fs::remove(m_dir / "pano-partial.avi");
    if (c.oldOutput) std::ofstream(m_dir / "pano.avi") << "old";
    m_messages.clear();
    RecordingView view;
    view.onChoose = [&] {
      // This stop lands before the first frame, so nothing should be written.
      if (c.end == End::StopBeforeAnyFrame) m_shared.runState.store(kStopRequested);
    };
    view.onPreview = [&](int frame) {
      if (frame != 5) return;
      if (c.end == End::Stop) m_shared.runState.store(kStopRequested);
      // Half the movie's data gone while it is converted.
      if (c.end == End::InputCut) fs::resize_file(m_dir / "cut.avi", ringSize / 2);
    };
    ConvertJob job = Job("cut.avi", "pano.avi");
    // With sound on, the partial file must also cut its sound to the pictures it holds.
    job.keepAudio = true;
    EXPECT_EQ(Run(job, view), c.result);
    ASSERT_EQ(m_messages.size(), 1u);
    const std::string& text = m_messages[0].text;
    EXPECT_NE(text.find(c.says), std::string::npos) << text;
    EXPECT_EQ(m_messages[0].title, c.result == ConvertResult::Stopped ? kConvertStoppedTitle : kConvertErrorTitle);

    // With an old output present, the partial result goes to a "-partial" sibling and the old file
    // stays as it was.
    const fs::path kept = m_dir / (c.oldOutput ? "pano-partial.avi" : "pano.avi");
    if (c.oldOutput) {
      EXPECT_EQ(Contents(m_dir / "pano.avi"), "old");
      if (c.end != End::StopBeforeAnyFrame) {
        EXPECT_NE(text.find("pano.avi is as it was"), std::string::npos) << text;
      }
    }
    if (c.end == End::StopBeforeAnyFrame) {
      EXPECT_FALSE(fs::exists(kept));
    } else {
      auto out = avi::AviFile::Open(kept);
      ASSERT_TRUE(out) << kept;
      avi::AviStream* video = out->GetStream(avi::kStreamTypeVideo, 0);
      ASSERT_TRUE(video);
      const std::int32_t frames = video->Length();
      if (c.end == End::Stop) {
        EXPECT_EQ(frames, 6);
      }
      // Fewer frames than the movie claimed: none made up from a stale one.
      EXPECT_GT(frames, 5);
      EXPECT_LT(frames, 20);
      // The message must name the file actually holding the frames and its exact frame count.
      EXPECT_NE(text.find(kept.string() + " holds the first " + std::to_string(frames) + " of 20 frames"),
                std::string::npos)
          << text;
      auto fetch = video->OpenFrameFetch(nullptr);
      ASSERT_TRUE(fetch);
      // The last frame counted must really be readable.
      EXPECT_TRUE(fetch->GetFrame(frames - 1));
      avi::AviStream* audio = out->GetStream(avi::kStreamTypeAudio, 0);
      ASSERT_TRUE(audio);
      EXPECT_GT(audio->Length(), 0);
      // The sound may not outlast the pictures: 6 frames at 25 fps allow at most 6 × 8000 / 25 =
      // 1920 samples.
      EXPECT_LE(audio->Length(), frames * 8000 / 25);
    }
    // Temporary files from the write must not remain after any kind of early end.
    for (const auto& entry : fs::directory_iterator(m_dir))
      EXPECT_NE(entry.path().extension(), ".tmp") << "left behind: " << entry.path();
  }
}

TEST_F(Convert, WaitsForTheRunningPreviewToStop) {
  WriteRingMovie(m_dir / "ring.avi", 64, 48, 2, 25, 1);
  // Pretends a preview is already running. Convert is expected to request a stop and wait for
  // kStopped before starting.
  m_shared.runState.store(kRunning);
  std::atomic<bool> previewSawStop{false};
  std::thread preview([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Spins until the stop request arrives, giving up after 20 s so a missing request fails rather
    // than hangs.
    while (m_shared.runState.load() != kStopRequested && std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
    previewSawStop.store(m_shared.runState.load() == kStopRequested);
    // Storing kStopped is what releases Convert. Run then checks the state is still kStopped
    // afterwards.
    m_shared.runState.store(kStopped);
  });
  RecordingView view;
  EXPECT_EQ(Run(Job("ring.avi", "pano.avi"), view), ConvertResult::Success);
  preview.join();
  EXPECT_TRUE(previewSawStop.load()) << "no stop request reached the preview within 20 s";
}

TEST_F(Convert, KeepAudioCopiesTheSoundInStep) {
  // 20 frames at 25 fps are 0.8 s: 6400 samples at 8 kHz. The input sound runs
  // a little longer; only what belongs with the frames is copied.
  const Sound sound = MonoSound(8000, 7000);
  WriteRingMovie(m_dir / "ring.avi", 160, 120, 20, 25, 1, sound);
  RecordingView view;
  ConvertJob job = Job("ring.avi", "pano.avi");
  job.keepAudio = true;
  ASSERT_EQ(Run(job, view), ConvertResult::Success);

  auto out = avi::AviFile::Open(m_dir / "pano.avi");
  ASSERT_TRUE(out);
  EXPECT_EQ(out->GetStream(avi::kStreamTypeVideo, 0)->Length(), 20);
  avi::AviStream* audio = out->GetStream(avi::kStreamTypeAudio, 0);
  ASSERT_TRUE(audio);
  // 20 frames / 25 fps × 8000 samples/s = 6400 samples.
  ASSERT_EQ(audio->Length(), 6400);
  // Two bytes per mono sample.
  std::vector<std::uint8_t> copied(6400 * 2);
  std::int32_t bytes = 0, samples = 0;
  ASSERT_TRUE(audio->Read(0, 6400, copied.data(), static_cast<std::int32_t>(copied.size()), &bytes, &samples));
  EXPECT_EQ(samples, 6400);
  // std::equal compares the 12800 copied bytes with the start of the input sound, so the 600 extra
  // samples are not part of the check.
  EXPECT_TRUE(std::equal(copied.begin(), copied.end(), sound.data.begin()));

  // Off by default, as in the window.
  RecordingView plain;
  ASSERT_EQ(Run(Job("ring.avi", "silent.avi"), plain), ConvertResult::Success);
  auto silent = avi::AviFile::Open(m_dir / "silent.avi");
  ASSERT_TRUE(silent);
  EXPECT_EQ(silent->GetStream(avi::kStreamTypeAudio, 0), nullptr);
}

// Decoding, unwrapping and writing overlap on their own threads. Whichever
// side is slow (the writer: the queue stays full; the unwrap: the writer
// waits), every frame is written once, in order, and the file is byte for
// byte the one the plain run makes. With sound the encoder's frame threads
// decide when a picture's packet is ready, so where the sound packets fall
// between the pictures depends on timing, here as in a one-thread loop:
// there the pictures and the sound, as decoded, are the plain run's.
TEST_F(Convert, ASlowSideOfThePipelineChangesNothingInTheFile) {
  // 24 frames with a whole second of sound, so sound packets fall between the pictures.
  WriteRingMovie(m_dir / "ring.avi", 160, 120, 24, 25, 1, MonoSound(8000, 8000));
  const auto convert = [&](const std::string& out, bool keepAudio, test_support::SlowWriting* slow,
                           bool slowUnwrap) {
    RecordingView view;
    view.options.encoder = "mjpeg";  // lossy: the bytes depend on every frame's pixels
    view.options.quality = 9000;
    view.sharpenFrom = 9;            // asked per frame, so a frame out of step shows
    if (slowUnwrap) view.onPreview = [](int) { std::this_thread::sleep_for(std::chrono::milliseconds(4)); };
    ConvertJob job = Job("ring.avi", out);
    job.keepAudio = keepAudio;
    // The writer factory is swapped for one that sleeps per frame and records each frame position
    // it is handed.
    if (slow) job.makeWriter = test_support::SlowWriters(*slow);
    return Run(job, view);
  };
  const auto decoded = [&](const std::string& name) {
    // framemd5 hashes every decoded packet along with its stream index. This compares content in
    // order, not byte layout.
    return test_support::CommandOutput("ffmpeg -v error -i '" + (m_dir / name).string() + "' -f framemd5 -");
  };
  ASSERT_EQ(convert("plain.avi", false, nullptr, false), ConvertResult::Success);
  ASSERT_EQ(convert("plain-sound.avi", true, nullptr, false), ConvertResult::Success);
  const std::string plain = Contents(m_dir / "plain.avi");
  const std::string plainSound = decoded("plain-sound.avi");
  // A line starting "1," is a packet of stream 1, the sound. Without one the sound comparison
  // would prove nothing.
  ASSERT_NE(plainSound.find("\n1,"), std::string::npos) << "no sound packets: " << plainSound;
  std::vector<std::int32_t> inOrder(24);
  // The expected positions 0 to 23, each once, in order.
  for (int i = 0; i < 24; ++i) inOrder[static_cast<std::size_t>(i)] = i;

  struct Case {
    const char* name;
    std::chrono::milliseconds perFrame;
    bool slowUnwrap, sound;
  };
  for (const Case& c : {Case{"slow writer", std::chrono::milliseconds(6), false, false},
                        Case{"slow unwrap", std::chrono::milliseconds(0), true, false},
                        Case{"slow writer, sound", std::chrono::milliseconds(6), false, true}}) {
    SCOPED_TRACE(c.name);
    test_support::SlowWriting slow;
    slow.perFrame = c.perFrame;
    ASSERT_EQ(convert("piped.avi", c.sound, &slow, c.slowUnwrap), ConvertResult::Success);
    // The writer must have seen every frame exactly once, in order, however slow a side was.
    EXPECT_EQ(slow.positions, inOrder);
    if (c.sound) {
      // With sound only the decoded content is compared, since packet placement depends on timing.
      EXPECT_EQ(decoded("piped.avi"), plainSound);
    } else {
      EXPECT_TRUE(Contents(m_dir / "piped.avi") == plain) << "the file differs from the plain run's";
    }
  }
}

// A stop or a failed write while frames still wait for a slow writer: the
// frames queued before a stop are all written before the file is finished,
// those after a failed write are not, and the message counts what the file
// holds.
TEST_F(Convert, AnEarlyEndWithFramesQueuedSaysWhatTheFileHolds) {
  WriteRingMovie(m_dir / "ring.avi", 160, 120, 20, 25, 1, MonoSound(8000, 8000));
  struct Case {
    const char* name;
    int stopAtPreview, failAt;
    ConvertResult result;
    int kept;
    const char* says;
  };
  const Case cases[] = {
      {"stop", 10, -1, ConvertResult::Stopped, 11, "Stopped after 11 of 20 frames."},
      {"write fails", -1, 7, ConvertResult::WriteFailed, 7, "failed at frame 8 of 20: no space left on the device."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(m_dir / "pano.avi");
    m_messages.clear();
    test_support::SlowWriting slow;
    // 8 ms per frame keeps frames waiting in the queue when the stop or failure comes.
    slow.perFrame = std::chrono::milliseconds(8);
    slow.failAt = c.failAt;
    RecordingView view;
    view.onPreview = [&](int frame) {
      if (frame == c.stopAtPreview) m_shared.runState.store(kStopRequested);
    };
    ConvertJob job = Job("ring.avi", "pano.avi");
    job.keepAudio = true;
    job.makeWriter = test_support::SlowWriters(slow);
    EXPECT_EQ(Run(job, view), c.result);
    ASSERT_EQ(m_messages.size(), 1u);
    const std::string& text = m_messages[0].text;
    EXPECT_NE(text.find(c.says), std::string::npos) << text;
    EXPECT_NE(text.find("holds the first " + std::to_string(c.kept) + " of 20 frames"), std::string::npos) << text;

    auto out = avi::AviFile::Open(m_dir / "pano.avi");
    ASSERT_TRUE(out);
    EXPECT_EQ(out->GetStream(avi::kStreamTypeVideo, 0)->Length(), c.kept);
    avi::AviStream* audio = out->GetStream(avi::kStreamTypeAudio, 0);
    ASSERT_TRUE(audio);
    EXPECT_LE(audio->Length(), c.kept * 8000 / 25);
    // The writer saw exactly the frames the file holds. None were written after the failure.
    EXPECT_EQ(slow.positions.size(), static_cast<std::size_t>(c.kept));
  }
}

}  // namespace
