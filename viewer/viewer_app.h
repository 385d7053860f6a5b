#pragma once
// The viewer application: the panel with its off state (clock and prompt),
// power, the video window, the panel commands, the load dialog and the
// position bar. It maps Qt events to Playback calls and shows what Playback
// publishes; the engine, the sources and their loop live in playback/.
//
// Threads: everything here runs on the UI thread except Notify and ShowFrame
// (PlaybackView), which the loop thread calls; they only post and copy.
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QTimer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "playback/commands.h"
#include "playback/loop_thread.h"
#include "playback/playback.h"
#include "viewer/panel.h"
#include "viewer/presentation.h"
#include "viewer/profile.h"
#include "viewer/video_window.h"

namespace vq::viewer {

inline constexpr const char* kPowerPrompt = "Press the button [Power On]";
inline constexpr const char* kLoadTitle = "Load new virtual reality file";
// The power-button thread only waits and posts a picture change.
inline constexpr std::size_t kPowerButtonStackBytes = 65'536;

// What a viewer program adds to the viewer: panorec's recorder.
struct ViewerExtras {
  // Called once the windows exist (at Power On), on the UI thread. Returns
  // the recorder the movie loop calls, or null.
  std::function<playback::RecorderHooks*(class ViewerApp&)> attachRecorder;
};

class ViewerApp : public QObject, private playback::PlaybackView {
  Q_OBJECT
 public:
  explicit ViewerApp(const ProgramProfile& profile, ViewerExtras extras = {});
  ~ViewerApp() override;

  // Program start: panel in the off state, timer 101, region; shows the panel.
  void Start();
  // A file to show at Power On instead of the built-in sample.
  void SetInitialFile(const QString& path) { m_initialFile = path; }

  void OffTick();
  void PowerOn();
  void ConfirmExit();
  // SIGINT, SIGTERM or SIGHUP: the viewer ends as the power button ends it,
  // without the question and the pause; a recording is cut short and kept by
  // the rule for jobs that end early. The program then returns 128 + signal.
  void EndOnSignal(int signal);
  int exitStatus() const { return m_exitStatus; }
  // Handles one click command of the panel.
  void OnCommand(int id);
  void OnSpeedScrolled(int code, int position);
  void OnPositionScrolled(int code, int position);

  // The load command: freeze, dialog, panel updates, source switch.
  void LoadNewFile();
  // A confirmed name from the dialog, the command line or a drop.
  void OpenFile(const QString& name);
  void SwitchSource(const QString& name);
  // Darkens the shown picture to black in 64 steps.
  void FadeOut();
  void ResizeVideoWindow(std::int32_t width, std::int32_t height);
  // panorec: the picture as wide as the screen, two thirds as high (at most
  // the screen's free height); the focus stays where it is.
  void FullScreenSize();
  // panoview: the full-size mode in or out.
  void SetFullSizeMode(bool on);
  bool fullSizeMode() const { return m_fullSizeMode; }
  // "Sharp picture": a picture area larger than the frame shows the view
  // rendered at its device pixels; off, the frame stretched over it. On by
  // default; remembered with the suite's settings, per program.
  void SetSharpPicture(bool on);
  bool sharpPicture() const { return m_sharp; }
  void ShowAbout();
  void OpenHelp();

  // Runs `job` on the UI thread and waits for it (at once when already there).
  void RunOnUi(const std::function<void()>& job);
  // Handles UI events but not user input: the waits of the stop protocol and
  // of the fade use it, so no second command starts inside them.
  static void PumpWithoutInput();

  ControlPanel* panel() const { return m_panel.get(); }
  VideoWindow* videoWindow() const { return m_video.data(); }
  playback::Playback& playback() { return m_playback; }
  Engine* engine() const { return m_playback.engine(); }
  LoopState loopState() const { return m_playback.state(); }
  void StopSource();
  void StartSource();
  const FrameHandoff& frames() const { return m_frames; }
  bool powered() const { return m_powered; }
  std::int32_t blink() const { return m_blink; }
  std::uint64_t framesShown() const { return m_frames.serial(); }

  // Pause between the exit confirmation and the end, milliseconds.
  int exitDelayMs = 1600;

 signals:
  void finished();  // the panel has ended: the program returns 0

 private:
  // PlaybackView, from the loop thread.
  void Notify() override;
  void ShowFrame(const Engine& engine) override;

  void ViewerSetup();
  void ViewerTeardown();
  void OnNotices();
  // A movie that would not play: the sample at start, else a panel that says nothing plays.
  void MovieFailed();
  // A still shown as far as it decodes (text empty: the new one is whole).
  void ShowStillDamage(const QString& text);
  void ShowChanges(const playback::PanelChanges& changes);
  void ShowFreezePictures(bool frozen);
  void SetPosition(int position);
  void ApplyVolumeStep(bool up);
  void ToggleMagnify(bool magnify);
  void RelocateControls(bool fullSize);
  void StopPowerButtonThread();
  void RepaintVideo();
  // The picture's device pixel ratio and sharpness into the engine (after
  // every change of size, screen or choice), and a prompt redraw.
  void SharePictureScale();
  // With VQ_PLAYBACK_STATS set: one line of playback figures on stderr every
  // five seconds, for measuring scripts.
  void PrintStats();

  const ProgramProfile& m_profile;
  ViewerExtras m_extras;
  std::unique_ptr<ControlPanel> m_panel;
  QPointer<VideoWindow> m_video;
  QTimer m_offTimer;
  FrameHandoff m_frames;
  Presenter m_presenter;  // loop thread (the UI thread while a fade holds the engine)
  playback::Playback m_playback;
  playback::RecorderHooks* m_recorder = nullptr;
  QString m_initialFile;

  // UI-thread state.
  bool m_powered = false;
  bool m_exitGuard = false;
  bool m_ending = false;  // EndOnSignal ran
  int m_exitStatus = 0;
  bool m_busy = false;  // a load or fade runs: no second one inside it
  std::int32_t m_blink = 0;
  bool m_fullSize = false;      // panorec's full-size toggle
  bool m_fullSizeMode = false;  // panoview's full-size mode
  bool m_sharp = true;
  QPoint m_panelPlace;          // panoview: where the panel was before full size
  bool m_draggingPosition = false;
  bool m_sampleIfInitialFails = false;  // a file named at start is the first source
  bool m_statusSaysDamage = false;      // panorec's status bar holds a still's damage
  playback::CommandState m_commands;

  playback::LoopThread m_powerButtonThread;
  std::atomic<bool> m_powerButtonDone{true};
  std::atomic<bool> m_powerButtonCancel{false};
  std::atomic<bool> m_noticePending{false};
  std::atomic<std::int64_t> m_noticesPosted{0};
  std::int64_t m_loadConfirmedMs = 0;  // steady clock, the last confirmed file
  std::int64_t m_fadeEndMs = 0;        // steady clock, the end of the last fade
  QTimer m_statsTimer;
  struct StatsSample {
    std::int64_t passes = 0, renders = 0, frames = 0, skipped = 0, notices = 0, pictures = 0, pictureSkips = 0;
  };
  StatsSample m_statsLast;  // the figures at the previous statistics line
  std::atomic<bool> m_repaintPending{false};
};

// Milliseconds of the steady clock, for the viewer's own timings.
std::int64_t SteadyMs();
// The display's type field: "Jpeg" for a picture, "AVI" for an AVI movie,
// and a movie of another container by its ending ("MP4", "MKV").
QString SourceTypeText(const QString& name, bool movie);

// Height of the full-size picture for a screen `screenWidth` pixels wide.
std::int32_t FullSizeHeight(std::int32_t screenWidth);

// The body of a viewer program's main(): the first argument, if any, is a
// file to show at Power On. Runs until the panel has ended.
int RunViewer(const ProgramProfile& profile, int argc, char** argv, ViewerExtras extras = {});

}  // namespace vq::viewer
