// The recorder's reading rules: output rate, the FPS dialog's correction
// text, the record box's caption; and the ordered frame queue it writes from.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <sstream>
#include <thread>
#include <vector>

#include "media/frame_queue.h"
#include "recorder/camera_path.h"
#include "recorder/record_settings.h"
#include "recorder/still_avi_writer.h"

namespace vq::recorder {
namespace {

// Checks the recorder's pure reading rules against tables of cases, then the camera path reader
// and the frame queue the recorder writes from. RecordRate turns a source frame rate and a
// correction into the output rate, ReadFpsCorrection reads the FPS dialog's box text, and
// RecordCaption makes the record box caption from a path. Camera path tests feed text through
// ReadCameraPath and sample the result with ViewAt at chosen times. Queue tests run a producer and
// a consumer on separate threads and check order, copying, waiting, Close and Abort.
struct RateCase {
  const char* name;
  float fps;
  std::int32_t correction;
  // Expected output rate. The rows show the correction added to the rate taken from fps: 25 fps
  // gives 21, and 25 with +4 gives 25. Any result below 1, including no rate at all, is raised to
  // 1.
  std::int32_t rate;
};

class RateRule : public ::testing::TestWithParam<RateCase> {};

TEST_P(RateRule, FromSourceRateAndCorrection) {
  const RateCase c = GetParam();
  EXPECT_EQ(RecordRate(c.fps, c.correction), c.rate);
}

// 12.5 fps gives 12, so halves round to even; 29.97 gives 26.
INSTANTIATE_TEST_SUITE_P(Cases, RateRule,
                         ::testing::Values(RateCase{"fps25", 25.0f, 0, 21}, RateCase{"fps29_97", 29.97f, 0, 26},
                                           RateCase{"fps15", 15.0f, 0, 15}, RateCase{"fps12_5_tie_to_even", 12.5f, 0, 12},
                                           RateCase{"fps10", 10.0f, 0, 10}, RateCase{"fps25_plus4", 25.0f, 4, 25},
                                           RateCase{"fps10_minus2", 10.0f, -2, 8},
                                           RateCase{"pushed_to_zero_is_1", 10.0f, -10, 1},
                                           RateCase{"pushed_below_zero_is_1", 25.0f, -1000, 1},
                                           RateCase{"no_rate_is_1", 0.0f, 0, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

struct TextCase {
  const char* name;
  const char* text;
  // Expected reading. The rows show leading blanks skipped and trailing text ignored, halves
  // rounded to even (2.5 to 2) and .6 rounded up to 1, results capped at ±1000, and hex, inf, a
  // bare sign or empty text read as 0.
  std::int32_t value;
};

class CorrectionText : public ::testing::TestWithParam<TextCase> {};

TEST_P(CorrectionText, ReadsAsTheDialogDoes) {
  const TextCase c = GetParam();
  EXPECT_EQ(ReadFpsCorrection(c.text), c.value) << '"' << c.text << '"';
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CorrectionText,
    ::testing::Values(TextCase{"plus3", "+3", 3}, TextCase{"minus2", "-2", -2}, TextCase{"automatic", "0  automatic", 0},
                      TextCase{"typed7", "7", 7}, TextCase{"leading_blanks", "   -4x", -4},
                      TextCase{"word", "fast", 0}, TextCase{"empty", "", 0}, TextCase{"sign_only", "-", 0},
                      TextCase{"half_to_even", "2.5", 2}, TextCase{"point_six", ".6", 1},
                      TextCase{"exponent", "1e2", 100}, TextCase{"huge", "99999999999999999999", 1000},
                      TextCase{"huge_negative", "-1e400", -1000}, TextCase{"tiny", "1e-400", 0},
                      TextCase{"hex_is_not_read", "0x10", 0}, TextCase{"inf_is_a_word", "inf", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Only the last path component counts, with backslash or slash as separator, so dots in folder
// names are ignored.
TEST(RecordCaption, LowerCaseNameUpToItsFirstDot) {
  EXPECT_EQ(RecordCaption("C:\\Movies\\Tour.One.avi"), "tour");
  EXPECT_EQ(RecordCaption("D:\\out\\Walk.avi"), "walk");
  EXPECT_EQ(RecordCaption("/home/me/films/Harbour Walk.AVI"), "harbour walk");
  EXPECT_EQ(RecordCaption("plain"), "plain");
  // A name that starts with a dot gives an empty caption.
  EXPECT_EQ(RecordCaption("/dir.with.dots/.hidden.avi"), "");
}

// --- Camera paths --------------------------------------------------------------

CameraPath ReadPath(const std::string& text) {
  // Fails the current test with the reader's message if the text is refused, but still returns the
  // path.
  std::istringstream in(text);
  CameraPath path;
  std::string problem;
  EXPECT_TRUE(ReadCameraPath(in, path, problem)) << problem;
  return path;
}

struct ViewCase {
  const char* name;
  double time;
  CameraView view;
};

class PathView : public ::testing::TestWithParam<ViewCase> {};

TEST_P(PathView, LinearBetweenLinesPanAsWritten) {
  // 170 to 210 crosses the seam as written; the views come out wrapped.
  const CameraPath path = ReadPath("# t pan tilt fov\n1 170 -10 60\n\n3 210 10 100\n5 210 10 20\n");
  const ViewCase c = GetParam();
  const CameraView v = ViewAt(path, c.time);
  EXPECT_NEAR(v.pan, c.view.pan, 1e-4);
  EXPECT_NEAR(v.tilt, c.view.tilt, 1e-4);
  EXPECT_NEAR(v.fov, c.view.fov, 1e-4);
}

// Before the first line the first view holds, and after the last line the last view holds; at 4
// only fov changes, halfway from 100 to 20.
INSTANTIATE_TEST_SUITE_P(Cases, PathView,
                         ::testing::Values(ViewCase{"before_the_first", 0.0, {170, -10, 60}},
                                           ViewCase{"on_the_first", 1.0, {170, -10, 60}},
                                           ViewCase{"quarter_way_reaches_180", 1.5, {180, -5, 70}},
                                           ViewCase{"half_way_past_the_seam", 2.0, {-170, 0, 80}},
                                           ViewCase{"second_line", 3.0, {-150, 10, 100}},
                                           ViewCase{"zoom_only", 4.0, {-150, 10, 60}},
                                           ViewCase{"after_the_last", 9.0, {-150, 10, 20}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CameraPathFile, RefusesWhatItCannotFollow) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "no views"},
      {"# only a comment\n", "no views"},
      {"0 0 0\n", "line 1: expected TIME PAN TILT FOV"},
      {"0 0 0 60 7\n", "line 1: expected"},
      {"0 0 0 sixty\n", "line 1: expected"},
      {"0 nan 0 60\n", "line 1: expected"},
      {"-1 0 0 60\n", "line 1: the time must not be negative"},
      {"1 0 0 60\n\n1 5 0 60\n", "line 3: the times must increase"},
      {"0 0 95 60\n", "line 1: the tilt"},
      {"0 0 0 0\n", "line 1: the field of view"},
      {"0 0 0 151\n", "line 1: the field of view"},
      {"0 100001 0 60\n", "line 1: the pan"},
  };
  // Each refused text must make the reader return false with a problem that names the line and the
  // rule.
  for (const auto& [text, says] : cases) {
    std::istringstream in(text);
    CameraPath path;
    std::string problem;
    EXPECT_FALSE(ReadCameraPath(in, path, problem)) << text;
    EXPECT_NE(problem.find(says), std::string::npos) << text << ": " << problem;
  }
  // A path longer than any camera move is refused before it fills memory.
  std::string endless;
  // kMaxPathKeys + 1 lines, one more than the reader accepts.
  for (std::size_t t = 0; t <= kMaxPathKeys; ++t) endless += std::to_string(t) + " 0 0 60\n";
  std::istringstream in(endless);
  CameraPath path;
  std::string problem;
  EXPECT_FALSE(ReadCameraPath(in, path, problem));
  EXPECT_NE(problem.find("more than 100000 views"), std::string::npos) << problem;
  // Pans beyond a turn are taken modulo 360.
  EXPECT_FLOAT_EQ(std::fabs(ViewAt(ReadPath("0 540 0 60"), 0).pan), 180.0f);
  EXPECT_FLOAT_EQ(ViewAt(ReadPath("0 -400 0 60"), 0).pan, -40.0f);
}

TEST(CameraPathFile, MinusAndPlus180AreAWholeTurnAndTurnsCanBeCounted) {
  // The guide's example: one turn to the right, not standing still.
  const CameraPath turn = ReadPath("0 -180 0 80\n10 180 0 80\n");
  EXPECT_NEAR(ViewAt(turn, 2.5).pan, -90.0f, 1e-4);
  EXPECT_NEAR(ViewAt(turn, 5.0).pan, 0.0f, 1e-4);
  EXPECT_NEAR(ViewAt(turn, 7.5).pan, 90.0f, 1e-4);
  // 0 to -720 over 8 s turns 90 degrees a second, so at 3 the pan is -270, reported as 90.
  const CameraPath twice = ReadPath("0 0 0 80\n8 -720 0 80\n");  // two turns to the left
  EXPECT_NEAR(ViewAt(twice, 1.0).pan, -90.0f, 1e-3);
  EXPECT_NEAR(ViewAt(twice, 3.0).pan, 90.0f, 1e-3);  // -270
  EXPECT_NEAR(ViewAt(twice, 5.0).pan, -90.0f, 1e-3);  // -450, on the second turn
}

TEST(CameraPathFile, ProjectionsAlongThePath) {
  // Names and the family's parameter in the fifth column; the flat view and
  // the family blend, other projections hold until the next line.
  const CameraPath path = ReadPath("0 0 90 240 stereographic\n2 0 0 100 flat\n4 0 0 100 0.5\n"
                                   "6 0 0 180 fisheye\n8 0 0 150 pannini\n10 0 -170 300 fisheye\n");
  struct Case {
    double time;
    Projection projection;
    float perspective;
  };
  for (const Case& c : {Case{0.0, kStereographic, 1.0f}, Case{0.5, kStereographic, 0.75f}, Case{2.0, kFlat, 1.0f},
                        Case{3.0, kStereographic, 0.25f}, Case{4.0, kStereographic, 0.5f},
                        Case{5.0, kStereographic, 0.5f}, Case{7.0, kFisheye, 1.0f}, Case{9.0, kPannini, 1.0f}}) {
    const CameraView v = ViewAt(path, c.time);
    EXPECT_EQ(v.projection, c.projection) << c.time;
    EXPECT_FLOAT_EQ(v.perspective, c.perspective) << c.time;
  }
  // Halfway between the lines at 0 and 2, tilt 90 to 0 gives 45 and fov 240 to 100 gives 170.
  EXPECT_FLOAT_EQ(ViewAt(path, 1.0).tilt, 45.0f);
  EXPECT_FLOAT_EQ(ViewAt(path, 1.0).fov, 170.0f);

  // Lines without a projection take the one the reader is given, with its limits.
  std::istringstream in("0 0 -170 300\n1 0 0 60 flat\n");
  CameraPath planet;
  std::string problem;
  // kStereographic is the projection for lines without one, so the first line's tilt of -170 and
  // fov of 300 are checked against its limits and accepted.
  ASSERT_TRUE(ReadCameraPath(in, planet, problem, kStereographic)) << problem;
  EXPECT_EQ(planet.keys[0].view.projection, kStereographic);
  EXPECT_EQ(planet.keys[1].view.projection, kFlat);

  // Unknown names, family parameters above 1 and extra columns are refused, as are values beyond
  // each projection's own limits, with messages that name the projection.
  const std::pair<const char*, const char*> refused[] = {
      {"0 0 0 60 mercator\n", "line 1: expected TIME PAN TILT FOV"},
      {"0 0 0 60 1.5\n", "line 1: expected"},
      {"0 0 0 60 fisheye 2\n", "line 1: expected"},
      {"0 0 0 361 fisheye\n", "line 1: the field of view must be above 0 and at most 360 degrees for the fisheye"},
      {"0 0 0 331 stereographic\n", "at most 330 degrees"},
      {"0 0 0 211 0.5\n", "at most 210 degrees"},
      {"0 0 91 100 pannini\n", "line 1: the tilt must lie between -90 and 90 degrees for the pannini"},
      {"0 0 181 100 stereographic\n", "between -180 and 180"},
  };
  for (const auto& [text, says] : refused) {
    std::istringstream bad(text);
    // planet and problem are reused; only the return value and the message are checked.
    EXPECT_FALSE(ReadCameraPath(bad, planet, problem)) << text;
    EXPECT_NE(problem.find(says), std::string::npos) << text << ": " << problem;
  }
}

// --- The ordered frame queue -------------------------------------------------

TEST(OrderedFrameQueue, SlowConsumerGetsEveryFrameInOrderAndTheProducerWaits) {
  constexpr int kFrames = 40;
  // Two slots of 64 bytes, so a consumer that sleeps 1 ms per frame soon makes the producer wait.
  OrderedFrameQueue queue(2, 64);
  std::vector<std::int32_t> seen;
  std::vector<std::uint8_t> firstBytes;
  std::thread consumer([&] {
    OrderedFrameQueue::Frame f;
    while (queue.Pop(f)) {
      seen.push_back(f.index);
      firstBytes.push_back(f.bytes[0]);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  std::vector<std::uint8_t> frame(64);
  for (int i = 0; i < kFrames; ++i) {
    std::memset(frame.data(), i, frame.size());
    ASSERT_TRUE(queue.Push(i, frame.data()));
    // The copy was taken: changing the frame now changes nothing queued.
    std::memset(frame.data(), 0xEE, frame.size());
  }
  // Close lets the consumer drain what is queued; all 40 frames arrive before Pop returns false.
  queue.Close();
  consumer.join();
  ASSERT_EQ(seen.size(), std::size_t{kFrames});
  for (int i = 0; i < kFrames; ++i) {
    EXPECT_EQ(seen[i], i);
    EXPECT_EQ(firstBytes[i], i);
  }
  // Above zero because the queue filled at least once.
  EXPECT_GT(queue.FullWaits(), 0);
  EXPECT_FALSE(queue.Push(99, frame.data())) << "closed";
}

TEST(OrderedFrameQueue, AbortReleasesAWaitingProducerAndDropsTheRest) {
  // One slot: the first Push fills it.
  OrderedFrameQueue queue(1, 16);
  std::vector<std::uint8_t> frame(16, 1);
  ASSERT_TRUE(queue.Push(0, frame.data()));
  std::atomic<bool> returned{false};
  bool pushed = true;
  std::thread producer([&] {
    pushed = queue.Push(1, frame.data());  // full: waits
    returned = true;
  });
  // Gives the producer time to block; the check after it only shows that Push has not returned
  // yet.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(returned.load());
  // Abort wakes the blocked Push, which returns false, and drops the queued frame 0, so Pop
  // returns false too.
  queue.Abort();
  producer.join();
  EXPECT_FALSE(pushed);
  OrderedFrameQueue::Frame f;
  EXPECT_FALSE(queue.Pop(f));
}

// A producer that keeps a window alive asks whether a Push would wait: not
// while there is room, yes while the queue is full, and no longer once the
// consumer takes a frame, or the queue is closed or aborted (Push then
// returns at once).
TEST(OrderedFrameQueue, WaitForRoomSaysWhetherAPushWouldWait) {
  std::vector<std::uint8_t> frame(16, 1);
  OrderedFrameQueue queue(1, 16);
  // A zero timeout answers at once.
  EXPECT_TRUE(queue.WaitForRoom(std::chrono::milliseconds(0)));
  ASSERT_TRUE(queue.Push(0, frame.data()));
  EXPECT_FALSE(queue.WaitForRoom(std::chrono::milliseconds(5)));
  std::thread consumer([&] {
    OrderedFrameQueue::Frame f;
    (void)queue.Pop(f);
  });
  // Returns true once the consumer's Pop frees the slot, well inside the 20 s limit.
  EXPECT_TRUE(queue.WaitForRoom(std::chrono::seconds(20)));
  consumer.join();
  ASSERT_TRUE(queue.Push(1, frame.data()));
  EXPECT_FALSE(queue.WaitForRoom(std::chrono::milliseconds(0)));
  queue.Close();
  // After Close a Push would return at once, so WaitForRoom reports true even with the queue full.
  EXPECT_TRUE(queue.WaitForRoom(std::chrono::milliseconds(0)));
  OrderedFrameQueue aborted(1, 16);
  ASSERT_TRUE(aborted.Push(0, frame.data()));
  aborted.Abort();
  EXPECT_TRUE(aborted.WaitForRoom(std::chrono::milliseconds(0)));
}

}  // namespace
}  // namespace vq::recorder
