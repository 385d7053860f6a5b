// panorec's record controls on Qt widgets, offscreen: the record check box
// and its save dialog, the FPS dialog, and the recorder hooks driven from a
// loop thread of their own as the movie loop drives them.
#include <QtCore/QMetaObject>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "media/movie/movie_source.h"
#include "media/message.h"
#include "recorder/fps_dialog.h"
#include "recorder/recorder.h"
#include "tests/recorder/recording_support.h"
#include "ui/compression_dialog.h"
#include "ui/file_dialog.h"

namespace vq::recorder {
namespace {

using namespace testing;

// Drives the recorder's Qt controls offscreen and checks what each gesture leaves in settings,
// widgets and output files. FPS dialog tests open the dialog through ShowFpsDialog and work it
// from a zero-delay timer that fires while that call is still running. Record box tests build a
// Panel whose widgets and callbacks are handed to a Recorder. They queue the save dialog's answer
// with ui::SetNextFileDialogAnswer, tick or untick the box, call the toggle, and read back the
// file dialog request. Hook tests run Start, HandOver and Stop on a separate thread through
// RunLoopThread while this thread keeps handling events, so jobs the recorder sends through
// runOnUi can complete.
QColor Background(const QWidget* w) { return w->palette().color(QPalette::Window); }
// Reads the palette's text colour, as Background reads the window colour; the tests compare both
// against exact RGB values.
QColor Text(const QWidget* w) { return w->palette().color(QPalette::WindowText); }

// --- FPS dialog ------------------------------------------------------------------

struct FpsCase {
  // Becomes the test's name through the suite's name generator, so each must be unique and made
  // only of letters, digits and underscores.
  const char* name;
  int entry;           // list entry to select, or -1
  const char* typed;   // text to type instead, or null
  bool ok;             // Ok, else Cancel
  // The fpsCorrection value expected once the dialog closes, starting from 3.
  std::int32_t expected;
};

// Parameterised over FpsCase rows; the fixture adds nothing of its own.
class FpsDialogReading : public ::testing::TestWithParam<FpsCase> {};

// Opens the dialog as the FPS button does and works it through `act`.
void RunFpsDialog(RecordSettings& settings, const std::function<void(FpsDialog&)>& act) {
  // Set only inside the timer callback, so it stays false when no FpsDialog is the active modal
  // widget by the time the timer fires.
  bool acted = false;
  // A zero-delay timer runs only when events are processed, which happens here while ShowFpsDialog
  // has the dialog up.
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<FpsDialog*>(QApplication::activeModalWidget());
    // With no modal FpsDialog the callback does nothing, and the expectation after ShowFpsDialog
    // reports it.
    if (!dialog) return;
    acted = true;
    act(*dialog);
  });
  // Passes no parent widget.
  ShowFpsDialog(settings, nullptr);
  EXPECT_TRUE(acted) << "the dialog did not show";
}

TEST_P(FpsDialogReading, OkReadsTheBoxCancelKeepsTheValue) {
  const FpsCase c = GetParam();
  RecordSettings settings;
  // Starts from 3, so a cancel can be told apart from a reading of 0 or a typed value.
  settings.fpsCorrection = 3;
  RunFpsDialog(settings, [&](FpsDialog& d) {
    // The automatic entry, whatever the correction is.
    EXPECT_EQ(d.correctionBox()->currentIndex(), kAutomaticEntry);
    // Eleven entries; the rows use entry 3 for -2 and entry 8 for +3.
    EXPECT_EQ(d.correctionBox()->count(), 11);
    // A negative entry leaves the automatic selection in place.
    if (c.entry >= 0) d.correctionBox()->setCurrentIndex(c.entry);
    if (c.typed) {
      // Clearing first makes the typed text the whole content of the box, rather than text
      // appended to the current entry.
      d.correctionBox()->lineEdit()->clear();
      QTest::keyClicks(d.correctionBox()->lineEdit(), c.typed);
    }
    QTest::mouseClick(c.ok ? d.okButton() : d.cancelButton(), Qt::LeftButton);
  });
  // fpsCorrection is atomic, hence load().
  EXPECT_EQ(settings.fpsCorrection.load(), c.expected);
}

// Rows: entry 8 reads +3, entry 3 reads -2, no choice keeps the automatic 0, a typed 7 reads 7, a
// word reads 0, 123456789 is capped at 1000, and Cancel after choosing entry 10 keeps the starting
// 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, FpsDialogReading,
    ::testing::Values(FpsCase{"plus3", 8, nullptr, true, 3}, FpsCase{"minus2", 3, nullptr, true, -2},
                      FpsCase{"automatic", -1, nullptr, true, 0}, FpsCase{"typed7", -1, "7", true, 7},
                      FpsCase{"typed_word", -1, "quick", true, 0}, FpsCase{"typed_huge", -1, "123456789", true, 1000},
                      FpsCase{"cancel_keeps", 10, nullptr, false, 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FpsDialog, SoundButtonActsAtOnceEvenWhenCancelled) {
  RecordSettings settings;
  RunFpsDialog(settings, [&](FpsDialog& d) {
    EXPECT_FALSE(d.soundButton()->isChecked());
    QTest::mouseClick(d.soundButton(), Qt::LeftButton);
    // The sound button writes soundOff at the click, not when Ok is pressed, so the Cancel that
    // follows does not undo it.
    EXPECT_TRUE(settings.soundOff.load());
    QTest::mouseClick(d.cancelButton(), Qt::LeftButton);
  });
  EXPECT_TRUE(settings.soundOff.load());
  // The next opening shows it on; switching it off acts as well.
  RunFpsDialog(settings, [&](FpsDialog& d) {
    // The button's checked state is taken from soundOff when the dialog opens.
    EXPECT_TRUE(d.soundButton()->isChecked());
    QTest::mouseClick(d.soundButton(), Qt::LeftButton);
    QTest::mouseClick(d.okButton(), Qt::LeftButton);
  });
  EXPECT_FALSE(settings.soundOff.load());
}

TEST(FpsDialog, LooksAsTheProductDoes) {
  RecordSettings settings;
  // Built directly and never shown, since only the title, texts and palette colours are read.
  FpsDialog d(settings, nullptr);
  EXPECT_EQ(d.windowTitle(), "FPS");
  EXPECT_EQ(Background(&d), QColor(220, 212, 0));
  // The label is found by its object name "100".
  const auto* label = d.findChild<QLabel*>("100");
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text(), "correction of FPS");
  EXPECT_EQ(Background(label), QColor(200, 192, 0));
  EXPECT_EQ(Text(label), QColor(0, 0, 255));
  // The automatic entry's text, read at kAutomaticEntry.
  EXPECT_EQ(d.correctionBox()->itemText(kAutomaticEntry), "0  automatic");
  EXPECT_EQ(d.soundButton()->text(), "Audio stream Off");
  EXPECT_EQ(d.okButton()->text(), "Ok");
  EXPECT_EQ(d.cancelButton()->text(), "Cancel");
}

// --- Record check box --------------------------------------------------------------

struct Panel {
  // Declared first, so it exists before the child widgets below are given it as parent; destroying
  // it deletes them.
  QWidget owner;
  QCheckBox* box = new QCheckBox("Still Record", &owner);
  QPushButton* fps = new QPushButton("fps", &owner);
  QLabel* indicator = new QLabel(&owner);
  // Last text passed to setStatusText; stays empty until the recorder reports something.
  QString status;
  // Counts clearMotion calls; in these tests each toggle of the record box adds one.
  int motionCleared = 0;

  // The callbacks capture this, so the Panel must outlive the Recorder built from them; each test
  // declares the Panel first, so it is destroyed last.
  RecorderWidgets Widgets() {
    RecorderWidgets w;
    w.recordBox = box;
    w.fpsButton = fps;
    w.indicator = indicator;
    w.owner = &owner;
    w.setStatusText = [this](const QString& text) { status = text; };
    w.clearMotion = [this] { ++motionCleared; };
    return w;
  }
};

struct ArmCase {
  const char* name;
  std::optional<QString> answer;  // the save dialog's answer; nullopt: cancelled
  // Expected Armed() and checked state of the box alike.
  bool armed;
  // Expected box caption: the lower-cased file name up to its first dot when armed, otherwise the
  // dialog title.
  QString caption;
  // Expected colours of the box text and the indicator background after the answer.
  QColor boxText;
  QColor indicator;
};

class RecordArm : public ::testing::TestWithParam<ArmCase> {};

TEST_P(RecordArm, TickingAsksForTheFileAndShowsTheOutcome) {
  const ArmCase c = GetParam();
  Panel panel;
  Recorder recorder(panel.Widgets());
  // Clears earlier requests so the history holds only the dialog this tick asks for.
  ui::ClearFileDialogHistory();
  ui::SetNextFileDialogAnswer(c.answer);
  // The box is ticked before the command, so the recorder sees the new state as a request to arm.
  panel.box->setChecked(true);
  // HandleCommand returns true for kIdStillRecord, showing the command is routed to the arm
  // toggle.
  ASSERT_TRUE(recorder.HandleCommand(kIdStillRecord));
  EXPECT_EQ(panel.motionCleared, 1);
  const auto asked = ui::FileDialogHistory();
  // Exactly one save dialog per tick.
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].title, "Write still AVI");
  EXPECT_EQ(asked[0].filter, "VQ Files (*.AVI)|*.avi|");
  EXPECT_EQ(asked[0].fileName, "*.avi");
  EXPECT_EQ(asked[0].defaultExtension, "");
  EXPECT_EQ(asked[0].mode, ui::FileDialogMode::Save);
  EXPECT_EQ(asked[0].owner, &panel.owner);

  EXPECT_EQ(recorder.Armed(), c.armed);
  EXPECT_EQ(panel.box->isChecked(), c.armed);
  EXPECT_EQ(panel.box->text(), c.caption);
  // The box background is the same in every row; only its text colour tells armed from not armed.
  EXPECT_EQ(Background(panel.box), QColor(170, 162, 0));
  EXPECT_EQ(Text(panel.box), c.boxText);
  EXPECT_EQ(Background(panel.indicator), c.indicator);
  if (c.armed) {
    // Only an armed recorder has a path to compare.
    EXPECT_EQ(QString::fromStdString(recorder.settings().outputPath), *c.answer);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RecordArm,
    ::testing::Values(ArmCase{"chosen", QString("D:\\out\\Walk.avi"), true, "walk", QColor(255, 0, 0), QColor(177, 0, 0)},
                      ArmCase{"long_path_kept_whole", QString("/tmp/") + QString(300, 'a') + ".Take.avi", true,
                              QString(300, 'a'), QColor(255, 0, 0), QColor(177, 0, 0)},
                      ArmCase{"cancelled", std::nullopt, false, "Write still AVI", QColor(90, 83, 0), QColor(0, 0, 0)},
                      ArmCase{"blank_name", QString("   "), false, "Write still AVI", QColor(90, 83, 0),
                              QColor(0, 0, 0)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RecordArm, UntickingDisarmsWithTheDarkRedIndicator) {
  Panel panel;
  Recorder recorder(panel.Widgets());
  ui::SetNextFileDialogAnswer(QString("/tmp/walk.avi"));
  panel.box->setChecked(true);
  recorder.ToggleRecordArm();
  ASSERT_TRUE(recorder.Armed());
  // Cleared after arming, so the check below sees only what unticking asked for.
  ui::ClearFileDialogHistory();
  panel.box->setChecked(false);
  recorder.ToggleRecordArm();
  // Unticking does not open the save dialog.
  EXPECT_TRUE(ui::FileDialogHistory().empty());
  EXPECT_FALSE(recorder.Armed());
  EXPECT_EQ(panel.box->text(), "Write still AVI");
  EXPECT_EQ(Text(panel.box), QColor(90, 83, 0));
  // Disarming leaves the indicator at (177, 0, 0), not the black of a cancelled arm.
  EXPECT_EQ(Background(panel.indicator), QColor(177, 0, 0));
  // Both the arming and the disarming toggle cleared motion.
  EXPECT_EQ(panel.motionCleared, 2);
}

// --- The hooks, driven from a loop thread ---------------------------------------------

// Runs `loop` on a thread of its own while this (the UI) thread keeps handling
// events, as the viewer's movie loop runs.
void RunLoopThread(const std::function<void()>& loop) {
  // Written by the loop thread and polled here; atomic because two threads touch it.
  std::atomic<bool> done{false};
  // The loop may block in runOnUi until this thread runs its job, so this thread keeps processing
  // events, at most 5 ms a pass, instead of joining at once; joining first would deadlock.
  std::thread thread([&] {
    loop();
    done = true;
  });
  while (!done.load()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  // Joined before returning, because the thread holds references to done and loop, which are local
  // to this call.
  thread.join();
  // One more pass runs any events the loop posted just before it finished.
  QCoreApplication::processEvents();
}

// Adds runOnUi and frameSize, which the hook tests need and the panel tests do not.
struct LoopPanel : Panel {
  PixelSize frameSize{64, 32};
  RecorderWidgets Widgets() {
    RecorderWidgets w = Panel::Widgets();
    // Runs the job in place on the owner's thread; from any other thread it queues the job to the
    // owner and blocks until it has run, since a blocking queued call from the owner's own thread
    // would deadlock.
    w.runOnUi = [this](std::function<void()> job) {
      if (QThread::currentThread() == owner.thread()) job();
      else QMetaObject::invokeMethod(&owner, job, Qt::BlockingQueuedConnection);
    };
    // Reports frameSize, 64 by 32, the size of the frames rendered in the hook test.
    w.frameSize = [this] { return frameSize; };
    return w;
  }
};

// Copies TestFrame's pixels for frame n into a FrameBuffer of the given size; n selects which test
// frame is drawn.
FrameBuffer Frame(int w, int h, int n) {
  FrameBuffer f;
  const auto px = TestFrame(w, h, n);
  f.block.assign(px.begin(), px.end());
  f.width = w;
  f.height = h;
  return f;
}

// Captures messages for its lifetime: installing the capturing sink initialises previous, and the
// destructor puts that earlier sink back.
struct MessageLog {
  std::vector<Message> shown;
  MessageSink previous = SetMessageSink([this](const Message& m) { shown.push_back(m); });
  ~MessageLog() { SetMessageSink(previous); }
};

TEST(RecorderHooks, RecordEachNewSourceFrameOnceAndCopyTheSound) {
  TempFile movie("hooks_src");
  MovieSpec spec;
  spec.width = 128;
  spec.height = 64;
  spec.frames = 4;
  spec.rate = 10;
  // The source gets a sound track so its copy in the output can be compared.
  spec.sound = PcmSound(1, 16, 8000, 3000);
  ASSERT_EQ(WriteMovie(movie.path, spec), "");
  TempFile out("hooks_out");
  LoopPanel panel;
  Recorder recorder(panel.Widgets());
  // The output path goes through the save dialog answer, as a user's choice would.
  ui::SetNextFileDialogAnswer(QString::fromStdString(out.path.string()));
  panel.box->setChecked(true);
  recorder.ToggleRecordArm();
  // The answer for the codec dialog that Start is expected to show.
  ui::SetNextCompressionAnswer(avi::CompressOptions{});

  // Source frames as a loop fetches them: repeats while frozen add nothing.
  const std::vector<std::int32_t> fetched{0, 1, 1, 1, 2, 3, 3};
  // One rendered frame per hand-over, each drawn from its own position in the list.
  std::vector<FrameBuffer> rendered;
  for (std::size_t i = 0; i < fetched.size(); ++i) rendered.push_back(Frame(64, 32, int(i)));
  bool started = false;
  RunLoopThread([&] {
    AviSource source;
    // Returning early leaves started false, which the assertion after the thread reports.
    if (!recorder.Armed() || !source.Open(movie.path) || !source.OpenDecoder()) return;
    started = recorder.Start(source);
    if (!started) return;
    // Index 1 is handed over three times and index 3 twice; only the first hand-over of each index
    // is written.
    for (std::size_t i = 0; i < fetched.size(); ++i) recorder.HandOver(rendered[i], fetched[i]);
    recorder.Stop();
  });
  ASSERT_TRUE(started);
  EXPECT_EQ(panel.status, " Write AVI");
  EXPECT_EQ(Background(panel.indicator), QColor(0, 0, 0));
  // Four distinct source indices, so four frames.
  EXPECT_EQ(recorder.framesWritten(), 4);
  const auto frames = ReadFrames(out.path);
  const std::vector<std::size_t> expected{0, 1, 4, 5};  // the first hand-over of each source frame
  ASSERT_EQ(frames.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& f = rendered[expected[i]].block;
    EXPECT_EQ(Colours(frames[i]), Colours(f)) << i;
  }
  // The sound is copied unchanged.
  EXPECT_EQ(ReadSound(out.path), ReadSound(movie.path));
  auto file = avi::AviFile::Open(out.path);
  ASSERT_TRUE(file);
  // The source's 10 fps with no correction stays 10 in the output.
  EXPECT_EQ(file->GetStream(avi::kStreamTypeVideo, 0)->Info().rate, 10u);
  EXPECT_TRUE(recorder.Armed()) << "the box stays armed for the next run";
}

TEST(RecorderHooks, CancelledCodecDialogSkipsThisRunAndStaysArmed) {
  TempFile movie("cancel_src");
  MovieSpec spec;
  ASSERT_EQ(WriteMovie(movie.path, spec), "");
  TempFile out("cancel_out");
  { std::ofstream(out.path) << "old"; }
  LoopPanel panel;
  Recorder recorder(panel.Widgets());
  ui::SetNextFileDialogAnswer(QString::fromStdString(out.path.string()));
  panel.box->setChecked(true);
  recorder.ToggleRecordArm();
  // Counted beforehand, so the check below measures only this Start.
  const int dialogs = ui::CompressionDialogCount();
  ui::SetNextCompressionAnswer(std::nullopt);
  // Starts true, so a Start that is never reached cannot pass as a refusal.
  bool started = true;
  RunLoopThread([&] {
    AviSource source;
    if (source.Open(movie.path) && source.OpenDecoder()) started = recorder.Start(source);
  });
  EXPECT_FALSE(started);
  EXPECT_EQ(ui::CompressionDialogCount(), dialogs + 1) << "asked once, not again and again";
  EXPECT_TRUE(recorder.Armed());
  EXPECT_TRUE(panel.box->isChecked());
  // The existing output file is left as it was when the codec dialog is cancelled.
  EXPECT_EQ(ReadAll(out.path), "old");
  // A skipped run shows no status text.
  EXPECT_EQ(panel.status, "");
}

TEST(RecorderHooks, ASetUpFailureIsShownAndTheMoviePlaysOn) {
  TempFile movie("fail_src");
  MovieSpec spec;
  ASSERT_EQ(WriteMovie(movie.path, spec), "");
  LoopPanel panel;
  Recorder recorder(panel.Widgets());
  // The output named is the movie itself.
  ui::SetNextFileDialogAnswer(QString::fromStdString(movie.path.string()));
  panel.box->setChecked(true);
  recorder.ToggleRecordArm();
  MessageLog messages;
  bool started = true;
  RunLoopThread([&] {
    AviSource source;
    if (source.Open(movie.path) && source.OpenDecoder()) started = recorder.Start(source);
  });
  EXPECT_FALSE(started);
  // Exactly one message, received through the sink that MessageLog installed.
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].text, kOutputIsPlaying);
  EXPECT_EQ(messages.shown[0].title, "VQ Error Monitoring");
  // The indicator is black after the failure.
  EXPECT_EQ(Background(panel.indicator), QColor(0, 0, 0));
}

}  // namespace
}  // namespace vq::recorder
