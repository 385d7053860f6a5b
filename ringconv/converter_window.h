#pragma once
// The ringconv window: a fixed 1010 × 680 window with the Main Window preview
// of the doughnut movie and its ring geometry, the Transform Window with the
// unwrapped panorama, the position bar, the cut controls, the value labels,
// the sharpen box and the image buttons for load, pause/play, save, convert
// and about.
//
// Threads. Everything here runs on the UI thread except the PreviewHost calls,
// which come from the preview worker and only post notices. At most one
// worker runs; it is stopped (asked, waited for with events handled but no
// user input, joined) before a new load, before a conversion and before the
// window closes. The conversion runs on the UI thread and keeps the window
// alive through PumpMessages. Meanwhile [Convert AVI] reads "Stop" and ends
// it at the next frame; Escape and closing the window ask "Stop the
// conversion?" first (the window closes once it has ended); SIGINT, SIGTERM
// and SIGHUP stop it without asking and close the window. A stopped
// conversion keeps its frames by the rule of vq::Convert.
#include <QtCore/QElapsedTimer>
#include <QtWidgets/QWidget>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "converter/convert.h"
#include "converter/preview_loop.h"
#include "converter/ring_drag.h"
#include "converter/ring_geometry.h"
#include "media/message.h"
#include "ui/about_box.h"
#include "ui/file_dialog.h"

class QAbstractButton;
class QAction;
class QCheckBox;
class QLabel;
class QScrollBar;

namespace vq::ui {
class ImageButton;
}

namespace vq::ringconv {

class PictureArea;

inline constexpr const char* kWindowTitle = "Kelvara Doughnut Video Converter";
inline constexpr const char* kPauseText = "Pause AVI";
inline constexpr const char* kPlayText = "Play AVI";
inline constexpr const char* kWaitingText = " Waiting:";
inline constexpr const char* kRecordText = "   RECORD";
inline constexpr const char* kFindRingText = "Find the ring";
inline constexpr const char* kConvertText = "Convert AVI";
inline constexpr const char* kStopText = "Stop";
inline constexpr const char* kStopQuestion = "Stop the conversion?";

class ConverterWindow : public QWidget, public ConvertView, public PreviewHost {
  Q_OBJECT
 public:
  // Reads "vq_vpc.ini" from the current folder, builds the controls.
  explicit ConverterWindow(QWidget* parent = nullptr);
  ~ConverterWindow() override;

  // For tests and the benchmark: the state behind the controls.
  const RingGeometry& geometry() const { return m_geometry; }
  bool paused() const { return m_paused; }
  // A preview worker is there and has not ended (by a stop or an error).
  bool previewRunning() const { return m_worker.joinable() && m_shared.runState.load() != kStopped; }
  bool converting() const { return m_converting; }
  std::int32_t currentFrame() const { return m_currentFrame; }
  // The frame store as the Main Window shows it, top row first.
  const std::vector<std::uint32_t>& frameStore() const { return m_frame; }
  QSize frameSize() const { return {m_frameW, m_frameH}; }
  bool mainWindowShowsFrame() const;
  bool transformShowsPanorama() const;
  QSize panoramaSize() const { return {m_panoramaW, m_panoramaH}; }
  const std::filesystem::path& inputFile() const { return m_input; }
  std::uint64_t picturesShown() const { return m_picturesShown; }

  // The whole-window buttons as a user presses them.
  void Load();
  void Convert();
  // "Find the ring" (the Main Window's menu, or the key F): the circles put
  // on the ring found in frames spread over the movie, or in the picture on
  // screen when no movie plays. When none is found it says so and the
  // circles stay.
  void FindRing();
  // A signal: a conversion stops without the question, then the window
  // closes; RunConverter returns 128 + signal.
  void EndOnSignal(int signal);
  int exitStatus() const { return m_exitStatus; }

 protected:
  void closeEvent(QCloseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  // The Main Window's mouse: a drag moves or sizes the circles.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // ConvertView: the conversion's side of the window (UI thread).
  bool ChooseCompressor(avi::CompressOptions& options, std::string_view container) override;
  bool SharpenEnabled() override;
  void PumpMessages() override;
  void ShowFileName(std::string_view text) override;
  void ShowFrameCount(std::string_view text) override;
  void ShowFps(std::string_view text) override;
  void ShowDoughnutSize(std::string_view text) override;
  void SetPositionRange(std::int32_t first, std::int32_t last) override;
  void ShowRecording() override;
  void ShowProgress(std::int32_t frame, bool redOnWhite) override;
  void DrawPreview(std::int32_t frame, const std::uint32_t* frameStore, const RingUnwrap& unwrap) override;
  void Finished() override;

  // PreviewHost: the worker's notices (worker thread; they only post).
  void Opened(const PreviewMovie& movie) override;
  void PictureReady() override;
  void Ended() override;

  void BuildControls();
  void TogglePause();
  void SetPaused(bool paused);
  void ApplyGeometry(RingOperation operation);
  // The new geometry shown at once: labels, overlays, the live unwrap.
  void SetGeometry(const RingGeometry& geometry);
  void SetUpRingFitting();
  void RefreshValueLabels();
  void OnBarAction(int action);
  void OnBarMoved(int position);
  void OnBarReleased();
  void EnableControls(bool on);
  // Asks the conversion to end at its next frame; `signal` names the cause
  // (0: the user).
  void StopConversion(int signal);
  // Whether the user confirms "Stop the conversion?".
  bool ConfirmStop();
  void ShowConvertButtonAsStop(bool stop);
  void StartPreview(const std::filesystem::path& file);
  void StopPreview();
  void ShowLatestPicture();
  void BlackOutFrameStore();
  void ShowFrameStore();
  // The load or save dialog; a confirmed name moves the current folder there,
  // a cancelled or empty one blacks out the frame store.
  bool AskFileName(ui::FileDialogMode mode, const char* title, const char* filter, QString& name);
  void RememberFolderOf(const QString& file);
  QLabel* Label(int id) const;

  // State shared with the preview worker and the conversion.
  ConvertShared m_shared;
  PreviewControl m_control;
  PreviewHandoff m_handoff;
  std::unique_ptr<PreviewLoop> m_loop;
  std::thread m_worker;
  std::atomic<bool> m_noticePending{false};
  std::atomic<std::uint32_t> m_generation{0};  // bumped by every preview start
  std::uint64_t m_takenSerial = 0;

  RingGeometry m_geometry;
  // A drag on the Main Window: what it holds, where it began, the geometry then.
  RingGrip m_grip = RingGrip::None;
  PreviewPoint m_gripFrom;
  RingGeometry m_gripGeometry;
  QAction* m_findRing = nullptr;
  std::filesystem::path m_input;
  QString m_folder;  // where the next file dialog opens
  std::filesystem::path m_startFolder;  // where the program started: its settings file
  bool m_paused = false;
  bool m_dragging = false;
  bool m_converting = false;
  bool m_closeWhenIdle = false;
  int m_exitStatus = 0;
  std::optional<MessageSink> m_sinkBeforeSignal;  // while a signal ends a conversion
  ui::ImageButton* m_convertButton = nullptr;
  std::int32_t m_currentFrame = 0;
  std::uint64_t m_picturesShown = 0;
  QElapsedTimer m_lastConvertDraw;  // when a conversion last drew its pictures

  // What the picture areas show: top row first, fourth byte 255.
  PreviewPicture m_picture;  // the last picture taken from the worker
  std::vector<std::uint32_t> m_frame;
  int m_frameW = 400, m_frameH = 300;
  std::vector<std::uint32_t> m_panorama;
  int m_panoramaW = 0, m_panoramaH = 0;

  PictureArea* m_main = nullptr;
  PictureArea* m_transform = nullptr;
  QScrollBar* m_bar = nullptr;
  QCheckBox* m_sharpen = nullptr;
  ui::ImageButton* m_pauseButton = nullptr;
  std::vector<QWidget*> m_lockedWhileConverting;
};

// The about box: "VQ TOOLS", the program's name and version 3.00.
ui::AboutBoxSpec ConverterAboutBox();

// The program: the window shown until it is closed; returns the exit code.
int RunConverter();

}  // namespace vq::ringconv
