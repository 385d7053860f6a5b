#pragma once
// panorec's still-AVI recorder as the viewer sees it: the movie loop's
// recorder hooks, the record check box (3855) with its save dialog, the FPS
// button (3858) with its dialog, and the record indicator (3878).
//
// Wiring: construct one Recorder on the UI thread after the control panel
// and the video window exist, with the widgets and callbacks below; hand it
// to the playback as its RecorderHooks; route clicks on 3855 and 3858 to
// HandleCommand (or call ToggleRecordArm / ShowFpsDialog directly). It must
// outlive every movie run that may use it.
//
// Threads: Armed, Start, HandOver, ResetCounter and Stop come from the movie
// loop; the rest from the UI thread. The loop waits for the UI thread only in
// Start (settings, codec dialog) and never per frame; indicator colours and
// messages reach the UI thread as queued notices.
#include <QtCore/QString>
#include <QtGui/QColor>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "engine/profile.h"
#include "playback/recorder_hooks.h"
#include "recorder/record_settings.h"
#include "recorder/still_avi_writer.h"

class QCheckBox;
class QLabel;
class QWidget;

namespace vq::recorder {

inline constexpr int kIdStillRecord = 3855;
inline constexpr int kIdFps = 3858;
inline constexpr int kIdRecordIndicator = 3878;
inline constexpr const char* kWriteStillAvi = "Write still AVI";

// What the recorder needs from the viewer's windows.
struct RecorderWidgets {
  QCheckBox* recordBox = nullptr;  // 3855
  QWidget* fpsButton = nullptr;    // 3858 (enabled with the box; not otherwise touched)
  QLabel* indicator = nullptr;     // 3878
  QWidget* owner = nullptr;        // the control panel: owner of the dialogs and messages
  // Part 0 of the video window's status bar (UI thread).
  std::function<void(const QString&)> setStatusText;
  // Runs a job on the UI thread and returns when it is done; runs it at once
  // when called on the UI thread.
  std::function<void(std::function<void()>)> runOnUi;
  // Clears the motion inputs (moving, fovDecreasing, fovIncreasing), UI thread.
  std::function<void()> clearMotion;
  // fw × fh of the engine's FrameBuffer, asked on the loop thread in Start.
  std::function<PixelSize()> frameSize;
};

class Recorder : public playback::RecorderHooks, private RecordingView {
 public:
  explicit Recorder(RecorderWidgets widgets);
  ~Recorder() override;

  // Movie loop.
  bool Armed() override { return m_settings.armed.load(); }
  bool Start(AviSource& source) override;
  void HandOver(const FrameBuffer& frame, std::int32_t sourceFrame) override;
  void ResetCounter() override;
  void Stop() override;
  void EndEarly(int signal) override { m_endSignal.store(signal); }

  // UI thread.
  bool HandleCommand(int controlId) override;
  // The record check box was clicked (it has already changed its state).
  void ToggleRecordArm();
  void ShowFpsDialog();

  RecordSettings& settings() { return m_settings; }
  // The options the codec dialog starts from: the last choice.
  const avi::CompressOptions& lastOptions() const { return m_options; }
  // Of the recording running or the last one, for tests and measurements.
  std::int64_t framesWritten() const { return m_framesWritten.load(); }
  // Frames handed to the writer in the recording that runs (or the last one).
  std::int64_t framesHandedOver() const { return m_handedOver.load(); }
  std::int64_t queueFullWaits() const { return m_queueFullWaits.load(); }

 private:
  // RecordingView
  bool ChooseCompressor(avi::CompressOptions& options) override;
  void ShowIndicator(Rgb colour) override;
  void ShowRecording() override;
  void ShowProblem(std::string_view text) override;

  void RunOnUi(const std::function<void()>& job);
  void PaintBox(bool armed, const QString& caption);
  void PaintIndicator(QColor background);

  RecorderWidgets m_w;
  RecordSettings m_settings;
  avi::CompressOptions m_options;  // loop thread, during Start
  std::int32_t m_blinkCounter = 0;
  std::optional<std::int32_t> m_lastHanded;  // loop thread
  std::unique_ptr<StillAviWriter> m_writer;  // loop thread
  std::atomic<std::int64_t> m_framesWritten{0};
  std::atomic<std::int64_t> m_handedOver{0};
  std::atomic<std::int64_t> m_queueFullWaits{0};
  std::atomic<int> m_endSignal{0};  // set by EndEarly
};

}  // namespace vq::recorder
