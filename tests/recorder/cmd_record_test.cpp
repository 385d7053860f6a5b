// `vq record` end to end: its frames against the engine's own render of each
// source frame, a camera path, what ffprobe reads, and its failures.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/engine.h"
#include "media/movie/movie_source.h"
#include "recorder/camera_path.h"
#include "recorder/reframe.h"
#include "tests/converter/test_dirs.h"
#include "tests/recorder/recording_support.h"
#include "tests/support/kept_movie.h"
#include "tests/support/slow_writer.h"

namespace vq::recorder {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// The view a viewer shows of source frame `n` at pan/tilt/fov: the frame
// decoded by the viewers' fetch, prepared and rendered by the engine.
std::vector<std::uint32_t> EngineView(const fs::path& movie, int n, float pan, float tilt, float fov,
                                      std::int32_t quality, bool sharpen, Projection projection = kFlat,
                                      float perspective = 1.0f) {
  // Returns an empty vector when the movie cannot be opened, decoded or fetched at frame n;
  // callers check for that first so that a failed fetch is not mistaken for a picture that
  // differs.
  AviSource source;
  if (!source.Open(movie) || !source.OpenDecoder() || !source.FetchFrame(n)) return {};
  Engine engine(PanorecProfile());
  // The engine reads the source's own pixel buffer, so the source must outlive the render; both
  // are locals here and the result is copied out before either goes.
  engine.image = {source.frameWidth, source.frameHeight, source.Pixels(), 0};
  // The panorama is prepared from the image before any view is set; SetView and RenderStep work on
  // what this step builds.
  PreparePanorama(engine);
  // All view settings are in place before SetView and the single RenderStep, so the one render
  // uses every one of them.
  engine.view.quality = quality;
  engine.view.sharpen = sharpen;
  engine.view.projection = projection;
  engine.view.perspective = perspective;
  SetView(engine, pan, tilt, fov);
  RenderStep(engine);
  const auto* px = engine.frame.pixels();
  // The width is widened to size_t before the multiply so the pixel count cannot overflow int; the
  // pixels go through Colours as the recorded frames do, so both sides of each comparison pass
  // through the same conversion.
  return Colours({px, px + static_cast<std::size_t>(engine.frame.width) * engine.frame.height});
}

// Each test gets a fresh directory holding pano.avi (800 × 400, 5 frames at 10 a second, with
// sound) and loses it afterwards, so no test sees another's files.
class RecordCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = vq::testing::MakeTestDir("vq_record_cmd");
    MovieSpec m;
    m.width = 800;
    m.height = 400;
    m.frames = 5;
    m.rate = 10;
    // 4000 samples at 8000 a second last 0.5 s, as long as the 5 frames at 10 a second, so the
    // sound neither outruns nor falls short of the pictures.
    m.sound = PcmSound(2, 16, 8000, 4000);
    // WriteMovie returns an empty string on success and the reason otherwise, which the assertion
    // prints.
    ASSERT_EQ(WriteMovie(m_dir / "pano.avi", m), "");
  }
  void TearDown() override { fs::remove_all(m_dir); }

  // Runs `vq record ARGS` in the test directory, returns its exit status and leaves what it wrote
  // to the error stream in err.
  int Run(const std::string& args, std::string& err) { return vq::testing::RunVq(m_dir, "record " + args, err); }

  fs::path m_dir;
};

TEST_F(RecordCommand, FixedViewOnALosslessCodecIsTheEnginesRenderOfEachFrame) {
  std::string err;
  // FFV1 is lossless, so every frame read back can be compared pixel for pixel with the engine's
  // render.
  ASSERT_EQ(Run("pano.avi view.avi --pan 30 --tilt -10 --fov 70 --mode high --sharpen --codec ffv1", err), 0) << err;
  EXPECT_NE(err.find("5/5 frames"), std::string::npos) << err;
  const auto frames = ReadFrames(m_dir / "view.avi");
  ASSERT_EQ(frames.size(), 5u);
  for (int n = 0; n < 5; ++n) {
    // --mode high maps to kHigh and --sharpen to true; any other setting would give a different
    // render and fail the match.
    const auto expected = EngineView(m_dir / "pano.avi", n, 30, -10, 70, kHigh, true);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(Colours(frames[n]), expected) << "frame " << n;
  }
  // One output frame per source frame at the source's rate, 400 × 300, the sound exact.
  const std::string probe = Capture("ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                                    "stream=codec_name,width,height,r_frame_rate,nb_read_frames -of csv=p=0 '" +
                                    (m_dir / "view.avi").string() + "'");
  // 400 × 300 is the frame size when no --size or --program is given; 10/1 is the source's rate,
  // and 5 read frames means one output frame per source frame.
  EXPECT_EQ(probe, "ffv1,400,300,10/1,5\n");
  EXPECT_EQ(ReadSound(m_dir / "view.avi"), ReadSound(m_dir / "pano.avi"));
}

TEST_F(RecordCommand, ThePathMovesTheViewLinearlyWithThePanAsWritten) {
  // 0.1 s a frame: pan from 170 through 180 to 210 over frames 0..4.
  std::ofstream(m_dir / "path.txt") << "# time pan tilt fov\n0 170 0 60\n\n0.4 210 20 90\n";
  std::string err;
  // The output is named without an extension and is read back as moving.avi, so the command adds
  // .avi itself.
  ASSERT_EQ(Run("pano.avi moving --path path.txt --codec rawvideo --mode draft --no-sound", err), 0) << err;
  const auto frames = ReadFrames(m_dir / "moving.avi");
  ASSERT_EQ(frames.size(), 5u);
  std::ifstream in(m_dir / "path.txt");
  CameraPath path;
  std::string problem;
  // The expected views come from the same ReadCameraPath and ViewAt the command uses, which also
  // shows that the comment line and the blank line are accepted.
  ASSERT_TRUE(ReadCameraPath(in, path, problem)) << problem;
  for (int n = 0; n < 5; ++n) {
    // Frame n is at n × 0.1 s at 10 frames a second; at frame 2, 0.2 s, the pan is 190, halfway
    // from 170 to 210.
    const CameraView v = ViewAt(path, n * 0.1);
    EXPECT_EQ(Colours(frames[n]), EngineView(m_dir / "pano.avi", n, v.pan, v.tilt, v.fov, kDraft, false))
        << "frame " << n;
  }
  // The first and last frames must differ, so the path really moved the view rather than matching
  // a still one five times.
  EXPECT_NE(frames[0], frames[4]);
  auto file = avi::AviFile::Open(m_dir / "moving.avi");
  ASSERT_TRUE(file);
  // With --no-sound the file has no audio stream at all, and GetStream returns null for it.
  EXPECT_EQ(file->GetStream(avi::kStreamTypeAudio, 0), nullptr) << "--no-sound";
}

TEST_F(RecordCommand, SizeAndProgramChooseTheFrame) {
  std::string err;
  ASSERT_EQ(Run("pano.avi small.avi --size 320x200 --codec rawvideo", err), 0) << err;
  // --program panoview picks that program's frame size, 320 × 240 in the table below.
  ASSERT_EQ(Run("pano.avi viewer.avi --program panoview --codec rawvideo", err), 0) << err;
  // Taller than the 400-row panorama: the size asked for all the same.
  ASSERT_EQ(Run("pano.avi tall.avi --size 400x600 --codec rawvideo", err), 0) << err;
  for (const auto& [name, w, h] :
       {std::tuple{"small.avi", 320, 200}, std::tuple{"viewer.avi", 320, 240}, std::tuple{"tall.avi", 400, 600}}) {
    auto file = avi::AviFile::Open(m_dir / name);
    ASSERT_TRUE(file) << name;
    // The stream's frame rectangle gives the picture size: right is the width and bottom the
    // height.
    const avi::StreamInfo& info = file->GetStream(avi::kStreamTypeVideo, 0)->Info();
    EXPECT_EQ(info.frame.right, w) << name;
    EXPECT_EQ(info.frame.bottom, h) << name;
  }
}

// A panorama movie as cameras write it, recorded into MP4 (and MOV, MKV):
// what ffprobe reads, and the pictures against the AVI of the same recording.
TEST_F(RecordCommand, TakesAndWritesMp4AsTheAviOfTheSameRecording) {
  // The MP4 source is made by the ffmpeg command-line tool; where it lacks H.264 or AAC the test
  // is skipped rather than failed.
  if (std::system(("ffmpeg -v error -y -i '" + (m_dir / "pano.avi").string() +
                   "' -c:v libx264 -pix_fmt yuv420p -c:a aac '" + (m_dir / "pano.mp4").string() + "'")
                      .c_str()) != 0)
    GTEST_SKIP() << "ffmpeg cannot write H.264 and AAC here";
  std::string err;
  const std::string view = " --pan 30 --fov 70 --mode high";
  // The reference is the same view of the MP4 recorded into lossless FFV1 in an AVI, against which
  // each container's frames are measured.
  ASSERT_EQ(Run("pano.mp4 same.avi --codec ffv1" + view, err), 0) << err;
  const auto reference = ReadFrames(m_dir / "same.avi");
  ASSERT_EQ(reference.size(), 5u);
  struct Case {
    const char* name;
    const char* codec;
    const char* probed;
  } cases[] = {{"view.mp4", "libx264", "h264,400,300,10/1,5\n"},
               {"view.mov", "mjpeg", "mjpeg,400,300,10/1,5\n"},
               {"view.mkv", "ffv1", "ffv1,400,300,10/1,5\n"}};
  for (const Case& c : cases) {
    ASSERT_EQ(Run(std::string("pano.mp4 ") + c.name + " --codec " + c.codec + view, err), 0) << err;
    EXPECT_EQ(Capture("ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                      "stream=codec_name,width,height,r_frame_rate,nb_read_frames -of csv=p=0 '" +
                      (m_dir / c.name).string() + "'"),
              c.probed);
    const auto frames = ReadFrames(m_dir / c.name);
    ASSERT_EQ(frames.size(), 5u) << c.name;
    for (std::size_t n = 0; n < 5; ++n) {
      double total = 0;
      // The loop sums the absolute differences of the three low colour bytes, ignoring the top
      // byte; dividing by size × 3 gives the mean error per channel. At 400 × 300 that is 120000
      // pixels and 360000 values, so a limit of 4.0 allows a total of 1440000.
      for (std::size_t i = 0; i < frames[n].size(); ++i)
        for (int shift = 0; shift < 24; shift += 8)
          total += std::abs(static_cast<int>((frames[n][i] >> shift) & 0xFF) -
                            static_cast<int>((reference[n][i] >> shift) & 0xFF));
      // Lossless FFV1 matches; the lossy codecs stay within their loss.
      EXPECT_LE(total / (frames[n].size() * 3.0), c.codec == std::string("ffv1") ? 0.0 : 4.0)
          << c.name << " frame " << n;
    }
  }
}

TEST_F(RecordCommand, ProjectionsForAFixedViewAndAlongAPath) {
  std::string err;
  // A fixed little planet: straight down at 240 degrees unless told otherwise.
  ASSERT_EQ(Run("pano.avi planet.avi --projection stereographic --pan 10 --codec ffv1 --no-sound", err), 0) << err;
  auto frames = ReadFrames(m_dir / "planet.avi");
  ASSERT_EQ(frames.size(), 5u);
  for (int n = 0; n < 5; ++n)
    EXPECT_EQ(Colours(frames[n]), EngineView(m_dir / "pano.avi", n, 10, 90, 240, kHigh, false, kStereographic))
        << "frame " << n;
  // A path from a little planet unfolding into the flat view; the lines
  // without a projection take --projection's.
  std::ofstream(m_dir / "unfold.txt") << "0 -90 90 240 stereographic\n0.4 -30 0 100 0\n";
  ASSERT_EQ(Run("pano.avi unfold.avi --path unfold.txt --codec rawvideo --mode draft --no-sound", err), 0) << err;
  frames = ReadFrames(m_dir / "unfold.avi");
  ASSERT_EQ(frames.size(), 5u);
  std::ifstream in(m_dir / "unfold.txt");
  CameraPath path;
  std::string problem;
  ASSERT_TRUE(ReadCameraPath(in, path, problem)) << problem;
  for (int n = 0; n < 5; ++n) {
    const CameraView v = ViewAt(path, n * 0.1);
    EXPECT_EQ(Colours(frames[n]), EngineView(m_dir / "pano.avi", n, v.pan, v.tilt, v.fov, kDraft, false,
                                             v.projection, v.perspective))
        << "frame " << n;
  }
  // At 0.2 s, halfway along the path, ViewAt still gives the first line's stereographic
  // projection; only at 0.4 s does the second line's flat projection apply.
  EXPECT_EQ(ViewAt(path, 0.4).projection, kFlat);
  EXPECT_EQ(ViewAt(path, 0.2).projection, kStereographic);

  std::ofstream(m_dir / "wide.txt") << "0 0 120 300\n";
  // wide.txt has a tilt of 120 and a field of view of 300; with --projection fisheye the whole
  // recording is made, while the last case below rejects the same file under the default
  // projection.
  ASSERT_EQ(Run("pano.avi wide.avi --path wide.txt --projection fisheye --codec rawvideo --no-sound", err), 0) << err;
  EXPECT_EQ(ReadFrames(m_dir / "wide.avi").size(), 5u);

  struct Case {
    const char* args;
    int status;
    const char* says;
  };
  // Bad options exit with 2 and a bad path file with 1; in every case the output file is never
  // created.
  for (const Case& c : {Case{"--projection mercator", 2, "--projection must be flat, stereographic, fisheye or pannini"},
                        Case{"--projection fisheye --fov 361", 2, "--fov must be above 0 and at most 360 degrees for the fisheye projection"},
                        Case{"--tilt 120 --projection pannini", 2, "--tilt must lie between -90 and 90 degrees for the pannini"},
                        Case{"--path wide.txt", 1, "line 1: the tilt must lie between -90 and 90 degrees"}}) {
    EXPECT_EQ(Run(std::string("pano.avi never.avi ") + c.args, err), c.status) << c.args;
    EXPECT_NE(err.find(c.says), std::string::npos) << c.args << ": " << err;
    EXPECT_FALSE(fs::exists(m_dir / "never.avi")) << c.args;
  }
}

TEST_F(RecordCommand, FailuresExitNonZeroAndLeaveFilesAlone) {
  // kept.avi holds text rather than a movie; each case names it as output and must leave it
  // unchanged.
  std::ofstream(m_dir / "kept.avi") << "keep me";
  std::ofstream(m_dir / "bad_path.txt") << "0 0 0 60\n0 10 0 60\n";
  // The link resolves to the input, so writing to it would overwrite the movie being played, just
  // as naming pano.avi twice would.
  fs::create_symlink(m_dir / "pano.avi", m_dir / "link.avi");
  // A FIFO is neither a regular file nor a movie, and it is used as an input that must be refused,
  // not read from.
  ASSERT_EQ(mkfifo((m_dir / "pipe.avi").c_str(), 0600), 0);
  struct Case {
    const char* args;
    int status;
    const char* says;
  };
  // Usage and option errors exit with 2; problems with the files or the path exit with 1.
  const Case cases[] = {
      {"missing.avi kept.avi", 1, "missing.avi does not exist"},
      {"pipe.avi kept.avi", 1, "pipe.avi is not a movie file"},
      {". kept.avi", 1, "is not a movie file"},
      {"pano.avi pano.avi", 1, "movie being played"},
      {"pano.avi link.avi", 1, "movie being played"},
      {"pano.avi kept.avi --path bad_path.txt", 1, "line 2: the times must increase"},
      {"pano.avi kept.avi --path none.txt", 1, "none.txt: No such file"},
      {"pano.avi kept.avi --path bad_path.txt --pan 3", 2, "not both"},
      {"pano.avi kept.avi --codec no-such-codec", 2, "no codec named"},
      {"pano.avi kept.avi --size 9000x10", 2, "--size"},
      {"pano.avi kept.avi --fov 200", 2, "--fov"},
      {"pano.avi kept.avi --mode best", 2, "--mode"},
      {"kept.avi kept2.avi", 1, "cannot be played"},
      {"pano.avi", 2, "usage: vq record"},
      {"pano.avi kept.mp4 --codec rawvideo", 2, "a .mp4 file cannot hold uncompressed frames"},
  };
  // The input's bytes are kept so that none of the failing runs, including the one through the
  // symlink, can be shown to have changed it.
  const std::string movie = ReadAll(m_dir / "pano.avi");
  for (const Case& c : cases) {
    std::string err;
    EXPECT_EQ(Run(c.args, err), c.status) << c.args;
    EXPECT_NE(err.find(c.says), std::string::npos) << c.args << ": " << err;
  }
  EXPECT_EQ(ReadAll(m_dir / "kept.avi"), "keep me");
  EXPECT_EQ(ReadAll(m_dir / "pano.avi"), movie);
  EXPECT_FALSE(fs::exists(m_dir / "kept2.avi"));
}

// As for vq convert: a stop or a write that fails keeps the frames so far by
// one rule, and the sound, copied before the frames and longer than them,
// ends with the pictures.
TEST_F(RecordCommand, StoppedAndFailedRecordingsKeepWhatTheyHaveByOneRule) {
  // 40 s at 25 frames a second is 1000 frames, with 120 s of sound, longer than the pictures, so
  // any kept movie must have its sound cut to its frames.
  ASSERT_EQ(std::system(("cd '" + m_dir.string() +
                         "' && ffmpeg -v error -f lavfi -i testsrc=size=640x320:rate=25:duration=40 -f lavfi -i "
                         "sine=frequency=440:sample_rate=8000:duration=120 -c:v mjpeg -q:v 8 -c:a pcm_s16le long.avi")
                            .c_str()),
            0);
  struct Case {
    const char* name;
    int signal;  // 0: the file size limit
    bool oldOut;
    int status;
    const char* says;
  };
  // The exit status for a signal is 128 plus its number: SIGINT (2) gives 130 and SIGTERM (15)
  // gives 143.
  const Case cases[] = {
      {"Ctrl-C", SIGINT, false, 130, "stopped by Ctrl-C (SIGINT) after "},
      {"SIGTERM over an old file", SIGTERM, true, 143, "stopped by SIGTERM after "},
      // Without the sound, which would fill the limit before the first frame.
      {"full disk over an old file", 0, true, 1, "so the unfinished file was removed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share the directory, so each one clears the previous case's outputs first.
    for (const char* name : {"out.avi", "out-partial.avi"}) fs::remove(m_dir / name);
    if (c.oldOut) std::ofstream(m_dir / "out.avi") << "old";
    std::string err;
    const std::string args = std::string("record long.avi out.avi") + (c.signal == 0 ? " --no-sound" : "");
    const int status = c.signal != 0 ? vq::testing::RunVqAndSignal(m_dir, args, c.signal, 300'000, err)
                                     : vq::testing::RunVqWithFileLimit(m_dir, args, 500, err);
    EXPECT_EQ(status, c.status) << err;
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    if (c.oldOut) {
      EXPECT_EQ(ReadAll(m_dir / "out.avi"), "old");
    }
    // When an old output exists, it stays and the frames are kept in out-partial.avi; otherwise
    // they are kept in out.avi itself.
    const fs::path kept = m_dir / (c.oldOut ? "out-partial.avi" : "out.avi");
    if (c.signal == 0) {
      EXPECT_FALSE(fs::exists(kept));
    } else {
      const test_support::KeptMovie movie = test_support::ReadKeptMovie(kept);
      EXPECT_GT(movie.frames, 0);
      // Fewer than the source's 1000 frames shows the recording was cut short, not finished.
      EXPECT_LT(movie.frames, 1000);
      test_support::ExpectPlaysWithSoundWithinPictures(movie);
      EXPECT_NE(err.find(kept.filename().string() + " holds " + std::to_string(movie.frames) + " frames"),
                std::string::npos)
          << err;
    }
    // No temporary file may remain after any way of ending.
    for (const auto& entry : fs::directory_iterator(m_dir))
      EXPECT_NE(entry.path().extension(), ".tmp") << "left behind: " << entry.path();
  }
}

// A movie cut short while it is recorded ends the recording there: no stale
// picture stands in for the frames that are gone.
class CutAt : public ReframeView {
 public:
  CutAt(fs::path movie, int frame) : m_movie(std::move(movie)), m_frame(frame) {}
  // Clears the options to their defaults and returns true so the recording goes on.
  bool ChooseCompressor(avi::CompressOptions& options) override {
    options = {};
    return true;
  }
  void Progress(std::int32_t done, std::int32_t) override {
    // Once m_frame frames are reported done, the input is truncated to half its size on disk, so
    // frames not yet read can no longer be decoded.
    if (done == m_frame) fs::resize_file(m_movie, fs::file_size(m_movie) / 2);
  }

 private:
  fs::path m_movie;
  int m_frame;
};

TEST_F(RecordCommand, AMovieCutShortWhileRecordedEndsTheRecordingThere) {
  MovieSpec m;
  m.width = 400;
  m.height = 200;
  m.frames = 40;
  m.rate = 10;
  ASSERT_EQ(WriteMovie(m_dir / "cut.avi", m), "");
  std::ofstream(m_dir / "out.avi") << "old";
  CutAt view(m_dir / "cut.avi", 3);
  ReframeJob job;
  job.input = m_dir / "cut.avi";
  job.output = m_dir / "out.avi";
  std::atomic<std::int32_t> stop{0};
  std::string why;
  // 40 frames are written and the cut falls at frame 3, so the reading fails partway and the
  // result is Failed, not Stopped.
  EXPECT_EQ(Reframe(job, view, stop, why), ReframeResult::Failed);
  EXPECT_NE(why.find("cannot be read (was the movie cut short?)"), std::string::npos) << why;
  EXPECT_NE(why.find("out.avi is as it was"), std::string::npos) << why;
  EXPECT_EQ(ReadAll(m_dir / "out.avi"), "old");
  const std::size_t frames = ReadFrames(m_dir / "out-partial.avi").size();
  // The frames done before the cut are kept, so there are at least 3, and fewer than the source's
  // 40.
  EXPECT_GE(frames, 3u);
  EXPECT_LT(frames, 40u);
  EXPECT_NE(why.find("out-partial.avi holds " + std::to_string(frames) + " frames"), std::string::npos) << why;
}

// Ctrl-C sets the stop flag; what was recorded up to then is a finished movie.
class StopAfter : public ReframeView {
 public:
  StopAfter(std::atomic<std::int32_t>& stop, int frames, avi::CompressOptions options = {})
      : m_stop(stop), m_frames(frames), m_options(std::move(options)) {}
  bool ChooseCompressor(avi::CompressOptions& options) override {
    options = m_options;
    return true;
  }
  void Progress(std::int32_t done, std::int32_t) override {
    // Stores -1 in the flag Reframe was given, as the Ctrl-C handler would, once m_frames frames
    // are reported done; the runs meant to finish pass -1 here.
    if (done == m_frames) m_stop = -1;
  }

 private:
  // The flag is held by reference, so it must outlive this view; each test declares it first.
  std::atomic<std::int32_t>& m_stop;
  int m_frames;
  avi::CompressOptions m_options;
};

TEST_F(RecordCommand, AStopKeepsTheFramesSoFarInAFinishedFile) {
  std::atomic<std::int32_t> stop{0};
  StopAfter view(stop, 2);
  ReframeJob job;
  job.input = m_dir / "pano.avi";
  job.output = m_dir / "stopped.avi";
  std::string why;
  // Stopped after 2 of pano.avi's 5 frames, the file is finished and readable with exactly those
  // 2.
  EXPECT_EQ(Reframe(job, view, stop, why), ReframeResult::Stopped);
  EXPECT_EQ(why, "stopped after 2 of 5 frames; " + job.output.string() + " holds 2 frames");
  EXPECT_EQ(ReadFrames(job.output).size(), 2u);
}

// Decoding, rendering and writing overlap, each on its own thread. A slow
// writer (the queue full, the renderer waiting on it) gets every frame once,
// in order, and the file is byte for byte the plain run's; a stop while
// frames wait for it keeps every frame handed over.
TEST_F(RecordCommand, ASlowWriterGetsEveryFrameInOrderAndChangesNoByte) {
  MovieSpec m;
  m.width = 400;
  m.height = 200;
  m.frames = 24;
  m.rate = 10;
  ASSERT_EQ(WriteMovie(m_dir / "long.avi", m), "");
  avi::CompressOptions mjpeg;
  mjpeg.encoder = "mjpeg";
  mjpeg.quality = 9000;
  // Each run gets its own stop flag and view; a non-null slow replaces the job's writers with ones
  // that wait perFrame on each frame and record the positions they are given.
  const auto record = [&](const std::string& out, test_support::SlowWriting* slow, int stopAfter, std::string& why) {
    std::atomic<std::int32_t> stop{0};
    StopAfter view(stop, stopAfter, mjpeg);
    ReframeJob job;
    job.input = m_dir / "long.avi";
    job.output = m_dir / out;
    job.pan = 40;
    job.fov = 80;
    if (slow) job.makeWriter = test_support::SlowWriters(*slow);
    return Reframe(job, view, stop, why);
  };
  std::string why;
  // The plain run, with the default writer and no stop, is the byte-for-byte reference.
  ASSERT_EQ(record("plain.avi", nullptr, -1, why), ReframeResult::Success) << why;
  test_support::SlowWriting slow;
  slow.perFrame = std::chrono::milliseconds(6);
  ASSERT_EQ(record("slow.avi", &slow, -1, why), ReframeResult::Success) << why;
  std::vector<std::int32_t> inOrder(24);
  for (int i = 0; i < 24; ++i) inOrder[static_cast<std::size_t>(i)] = i;
  // The positions must be exactly 0 to 23, each once and in order, although the slow writer kept
  // the queue full.
  EXPECT_EQ(slow.positions, inOrder);
  EXPECT_TRUE(ReadAll(m_dir / "slow.avi") == ReadAll(m_dir / "plain.avi")) << "the file differs from the plain run's";

  test_support::SlowWriting stopped;
  stopped.perFrame = std::chrono::milliseconds(8);
  // Stopping at frame 10 while the slower writer lags behind must still write every frame already
  // handed over, positions 0 to 9, and no more.
  EXPECT_EQ(record("stopped.avi", &stopped, 10, why), ReframeResult::Stopped);
  EXPECT_EQ(why, "stopped after 10 of 24 frames; " + (m_dir / "stopped.avi").string() + " holds 10 frames");
  EXPECT_EQ(ReadFrames(m_dir / "stopped.avi").size(), 10u);
  EXPECT_EQ(stopped.positions, std::vector<std::int32_t>(inOrder.begin(), inOrder.begin() + 10));
}

}  // namespace
}  // namespace vq::recorder
