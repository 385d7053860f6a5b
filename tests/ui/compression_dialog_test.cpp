/*
 * Exercises the compression dialog: which encoders it lists and in what order, which settings it
 * enables per encoder, and how Options() turns the widgets back into CompressOptions. It also
 * covers the queue of answers that lets ChooseCompression return without showing anything, a real
 * modal run driven by a timer, and the per-container preselection with a remembered last encoder
 * kept in QSettings. The helpers build options from the four fields the dialog edits and compare
 * only those, so any other field of CompressOptions never affects a result.
 */
#include "ui/compression_dialog.h"

#include <QtCore/QSettings>
#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSlider>
#include <QtWidgets/QSpinBox>

#include <gtest/gtest.h>

namespace vq::ui {
namespace {

// All fields other than these four keep CompressOptions' defaults.
avi::CompressOptions Options(const char* encoder, int keyint, int rate, int quality) {
  avi::CompressOptions o;
  o.encoder = encoder;
  o.keyFrameEvery = keyint;
  o.dataRateKBps = rate;
  o.quality = quality;
  return o;
}

avi::CompressOptions Mjpeg(int keyint, int rate, int quality) { return Options("mjpeg", keyint, rate, quality); }
avi::CompressOptions Mpeg4(int keyint, int rate, int quality) { return Options("mpeg4", keyint, rate, quality); }

bool Same(const avi::CompressOptions& a, const avi::CompressOptions& b) {
  return a.encoder == b.encoder && a.keyFrameEvery == b.keyFrameEvery && a.dataRateKBps == b.dataRateKBps &&
         a.quality == b.quality;
}

TEST(CompressionDialog, ListsTheEncodersInTheServicesOrderUncompressedFirst) {
  const auto& list = avi::ListCompressors();
  CompressionDialog dialog(avi::CompressOptions{}, nullptr);
  QComboBox* box = dialog.compressorBox();
  // The combo box mirrors ListCompressors one for one, each item's data being the encoder's name.
  ASSERT_EQ(box->count(), int(list.size()));
  for (int i = 0; i < box->count(); ++i) EXPECT_EQ(box->itemData(i).toString().toStdString(), list[i].name);
  EXPECT_EQ(box->itemData(0).toString(), "rawvideo");
  // The later tests depend on MJPEG being present, so its absence is reported here.
  ASSERT_NE(avi::FindCompressor("mjpeg"), nullptr) << "the tests below need FFmpeg's MJPEG encoder";
}

TEST(CompressionDialog, UncompressedTakesNoSettings) {
  // Whatever the fields held, uncompressed frames have no quality, key-frame
  // interval or data rate to set.
  avi::CompressOptions start = Mjpeg(12, 500, 8000);
  start.encoder = "rawvideo";
  CompressionDialog dialog(start, nullptr);
  EXPECT_FALSE(dialog.qualitySlider()->isEnabled());
  EXPECT_FALSE(dialog.keyFrameCheck()->isEnabled());
  EXPECT_FALSE(dialog.dataRateCheck()->isEnabled());
  // With rawvideo the answer is default-constructed options, so the 12, 500 and 8000 passed in are
  // all dropped.
  EXPECT_TRUE(Same(dialog.Options(), avi::CompressOptions{}));
}

TEST(CompressionDialog, ShowsTheGivenOptionsAndReadsBackWhatTheUserSets) {
  ASSERT_NE(avi::FindCompressor("mpeg4"), nullptr);
  CompressionDialog dialog(Mpeg4(12, 500, 8000), nullptr);
  EXPECT_EQ(dialog.compressorBox()->currentData().toString(), "mpeg4");
  // The slider shows quality divided by 100, so 8000 shows as 80, and setting 35 below reads back
  // as 3500.
  EXPECT_EQ(dialog.qualitySlider()->value(), 80);
  EXPECT_TRUE(dialog.keyFrameCheck()->isChecked());
  EXPECT_EQ(dialog.keyFrameSpin()->value(), 12);
  EXPECT_TRUE(dialog.dataRateCheck()->isChecked());
  EXPECT_EQ(dialog.dataRateSpin()->value(), 500);
  EXPECT_TRUE(Same(dialog.Options(), Mpeg4(12, 500, 8000)));

  // An unchecked setting reads back as 0 rather than keeping the value still shown in its spin
  // box.
  dialog.keyFrameCheck()->setChecked(false);
  dialog.dataRateSpin()->setValue(2000);
  dialog.qualitySlider()->setValue(35);
  EXPECT_TRUE(Same(dialog.Options(), Mpeg4(0, 2000, 3500)));
  dialog.dataRateCheck()->setChecked(false);
  EXPECT_TRUE(Same(dialog.Options(), Mpeg4(0, 0, 3500)));
  // Back to uncompressed: the settings drop out of the answer.
  dialog.compressorBox()->setCurrentIndex(0);
  EXPECT_TRUE(Same(dialog.Options(), avi::CompressOptions{}));
}

// Which settings apply depends on the encoder: quality and data rate where it
// is lossy, a key-frame interval where not every frame is a key frame.
struct Capability {
  const char* encoder;
  bool quality, keyFrames, dataRate;
};

class EncoderSettings : public ::testing::TestWithParam<Capability> {};

TEST_P(EncoderSettings, OnlyWhatTheEncoderTakes) {
  const Capability c = GetParam();
  if (!avi::FindCompressor(c.encoder)) GTEST_SKIP() << c.encoder << " not present";
  CompressionDialog dialog(Options(c.encoder, 12, 500, 8000), nullptr);
  EXPECT_EQ(dialog.qualitySlider()->isEnabled(), c.quality);
  EXPECT_EQ(dialog.keyFrameCheck()->isEnabled(), c.keyFrames);
  EXPECT_EQ(dialog.dataRateCheck()->isEnabled(), c.dataRate);
  // A disabled setting reads back as its unset value, 0 for key frames and data rate and -1 for
  // quality; mjpeg, for example, keeps 500 and 8000 but reports 0 key frames.
  EXPECT_TRUE(Same(dialog.Options(), Options(c.encoder, c.keyFrames ? 12 : 0, c.dataRate ? 500 : 0,
                                              c.quality ? 8000 : -1)));
}

// The last argument names each instance after its encoder, such as "mjpeg"; encoders missing from
// this build are skipped rather than failed.
INSTANTIATE_TEST_SUITE_P(Encoders, EncoderSettings,
                         ::testing::Values(Capability{"rawvideo", false, false, false},
                                           Capability{"mjpeg", true, false, true},
                                           Capability{"ffv1", false, true, false},
                                           Capability{"mpeg4", true, true, true}),
                         [](const auto& info) { return std::string(info.param.encoder); });

TEST(CompressionDialog, UnknownEncoderStartsOnTheFirstEntry) {
  avi::CompressOptions start;
  start.encoder = "no-such-codec";
  CompressionDialog dialog(start, nullptr);
  // An encoder not in the list falls back to index 0, and the answer then names that entry's
  // encoder.
  EXPECT_EQ(dialog.compressorBox()->currentIndex(), 0);
  EXPECT_EQ(dialog.Options().encoder, "rawvideo");
}

TEST(CompressionDialog, SeamAnswersInOrderWithoutShowingAnything) {
  // The counter is process-wide and other tests raise it too, so only the difference is checked;
  // each ChooseCompression call adds one, even one answered from the queue.
  const int before = CompressionDialogCount();
  // Queued answers are taken first in, first out: the first call gets the MJPEG options, the
  // second gets nullopt, which acts as a cancel.
  SetNextCompressionAnswer(Mjpeg(0, 0, 9000));
  SetNextCompressionAnswer(std::nullopt);
  avi::CompressOptions options;
  ASSERT_TRUE(ChooseCompression(nullptr, options));
  EXPECT_TRUE(Same(options, Mjpeg(0, 0, 9000)));
  // A cancelled choice leaves the options as they were.
  EXPECT_FALSE(ChooseCompression(nullptr, options));
  EXPECT_TRUE(Same(options, Mjpeg(0, 0, 9000)));
  EXPECT_EQ(CompressionDialogCount(), before + 2);
}

// Runs ChooseCompression for real and presses `button` on the dialog once it shows.
bool RunAndPress(const char* button, avi::CompressOptions& options, int quality) {
  // A zero-delay timer fires only once ChooseCompression's modal loop is running, so the lambda
  // finds the dialog as the active modal widget; it sets the quality before the click so that OK
  // returns it, and `pressed` stays false if no dialog showed. The buttons are found by their
  // object names.
  bool pressed = false;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<CompressionDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    dialog->qualitySlider()->setValue(quality);
    pressed = true;
    QTest::mouseClick(dialog->findChild<QPushButton*>(button), Qt::LeftButton);
  });
  const bool confirmed = ChooseCompression(nullptr, options);
  EXPECT_TRUE(pressed) << "the dialog did not show";
  return confirmed;
}

TEST(CompressionDialog, OkTakesTheChoiceCancelKeepsTheOptions) {
  avi::CompressOptions options = Mjpeg(0, 0, 5000);
  // Cancel leaves the options as they were even though the slider had moved to 20; OK then returns
  // that 20 as quality 2000.
  EXPECT_FALSE(RunAndPress("cancel", options, 20));
  EXPECT_TRUE(Same(options, Mjpeg(0, 0, 5000)));
  EXPECT_TRUE(RunAndPress("ok", options, 20));
  EXPECT_TRUE(Same(options, Mjpeg(0, 0, 2000)));
}

// The remembered choice is per user; each test here starts without one.
class Preselection : public ::testing::Test {
 protected:
  // Forgetting both before and after keeps a remembered encoder from leaking in from an earlier
  // run or out to a later test.
  void SetUp() override { Forget(); }
  void TearDown() override { Forget(); }
  static void Forget() { QSettings("vq360", "vq360").remove("compression/lastEncoder"); }
};

// Each container lists only what it holds, what its players expect first.
TEST_F(Preselection, ListsWhatTheContainerHoldsAndStartsOnItsDefault) {
  if (!avi::FindCompressor("libx264")) GTEST_SKIP() << "libx264 not present";
  // For each of these containers libx264 comes first and every entry is accepted by
  // ContainerTakes, which judges a file name, so matroska is checked as a ".mkv" file.
  for (const char* container : {"mp4", "mov", "matroska"}) {
    CompressionDialog dialog(avi::CompressOptions{}, nullptr, container);
    QComboBox* box = dialog.compressorBox();
    ASSERT_GT(box->count(), 1) << container;
    EXPECT_EQ(box->itemData(0).toString(), "libx264") << container;
    for (int i = 0; i < box->count(); ++i) {
      const std::string name = box->itemData(i).toString().toStdString();
      EXPECT_TRUE(avi::ContainerTakes(std::string("x.") + (container == std::string("matroska") ? "mkv" : container),
                                      name))
          << container << " offers " << name;
    }
    EXPECT_EQ(PreselectedEncoder(avi::CompressOptions{}, container), "libx264") << container;
  }
  // AVI: everything, uncompressed first as before, but MJPEG preselected
  // rather than frames too large to share; a compressing choice passed in stays.
  CompressionDialog avi(avi::CompressOptions{}, nullptr, "avi");
  // AVI lists every encoder, the same count as ListCompressors.
  EXPECT_EQ(avi.compressorBox()->count(), int(avi::ListCompressors().size()));
  EXPECT_EQ(PreselectedEncoder(avi::CompressOptions{}, "avi"), "mjpeg");
  // A compressing encoder passed in wins over the AVI default of MJPEG.
  EXPECT_EQ(PreselectedEncoder(Mpeg4(0, 0, -1), "avi"), "mpeg4");
}

TEST_F(Preselection, TheLastChoiceIsRememberedWhereTheContainerHoldsIt) {
  if (!avi::FindCompressor("ffv1") || !avi::FindCompressor("libx264")) GTEST_SKIP() << "ffv1 or libx264 not present";
  // The queued answer stands in for the user choosing FFV1 in a Matroska dialog.
  SetNextCompressionAnswer(Options("ffv1", 0, 0, -1));
  avi::CompressOptions options;
  ASSERT_TRUE(ChooseCompression(nullptr, options, "matroska"));
  EXPECT_EQ(PreselectedEncoder(avi::CompressOptions{}, "matroska"), "ffv1");
  // The remembered choice also wins over the MPEG-4 passed in, where AVI can hold it.
  EXPECT_EQ(PreselectedEncoder(Mpeg4(0, 0, -1), "avi"), "ffv1");
  // MP4 cannot hold FFV1: its own default instead.
  EXPECT_EQ(PreselectedEncoder(avi::CompressOptions{}, "mp4"), "libx264");
  // A cancelled dialog changes nothing.
  SetNextCompressionAnswer(std::nullopt);
  // The cancel leaves FFV1 as the remembered choice.
  EXPECT_FALSE(ChooseCompression(nullptr, options, "mp4"));
  EXPECT_EQ(PreselectedEncoder(avi::CompressOptions{}, "matroska"), "ffv1");
}

}  // namespace
}  // namespace vq::ui
