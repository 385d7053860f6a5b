#pragma once
// The viewer application: program start, the off state with its clock and
// prompt, PowerOn, ViewerSetup, the source loops with their start and stop
// protocol, presentation of finished frames, FadeOut, the exit confirmation
// and the teardown. One instance per program, living on the UI thread.
//
// Threads: everything here runs on the UI thread except StillLoop and the
// EngineHost callbacks, which run on the source-loop thread. A loop never
// touches a widget: it asks the UI thread and waits (RunOnUi), so the UI
// thread keeps handling events whenever it waits for a loop.
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QThread>
#include <QtCore/QTimer>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>

#include "engine/engine.h"
#include "media/still_loader.h"
#include "viewer/loop_thread.h"
#include "viewer/panel.h"
#include "viewer/presentation.h"
#include "viewer/profile.h"
#include "viewer/video_window.h"

namespace vq::viewer {

enum LoopState : std::int32_t { kStopped = 0, kStopRequested = 1, kRunning = 2 };

inline constexpr const char* kPowerPrompt = "Press the button [Power On]";
inline constexpr std::uint32_t kLoopStackBytes = 16'777'215;
// The power-button thread only waits and asks the UI thread for a picture;
// 64 KiB leaves room for sanitizer builds.
inline constexpr std::uint32_t kPowerButtonStackBytes = 65'536;

class ViewerApp : public QObject, public EngineHost {
  Q_OBJECT
 public:
  ViewerApp(const ViewerProfile& profile, const EngineProfile& engineProfile);
  ~ViewerApp() override;

  // Program start: panel in the off state, timer 101, region; shows the panel.
  void Start();

  void OffTick();
  void PowerOn();
  void ViewerSetup();
  void ConfirmExit();
  void ViewerTeardown();
  // Starts the loop for the current source (the action of MSG_START_SOURCE).
  void StartSource();
  // Stops the running source loop, handling UI events while it finishes.
  void StopSourceLoops();
  // Darkens the shown picture to black in 64 steps and clears the panorama.
  void FadeOut();
  // Picture size := (width, height) and the video window follows it.
  void ResizeVideoWindow(std::int32_t width, std::int32_t height) override;
  // panorec: the picture as wide as the screen, two thirds as high; the
  // focus stays where it is.
  void FullScreenSize();
  void ShowAbout();
  void OpenHelp();

  // Navigation keys (platform codes 16, 17, 37-40) on the video window.
  void KeyDown(int key);
  void KeyUp(int key);
  // Pointer navigation on the video window, client pixels.
  void MouseInput(MouseAction action, QPoint at, bool leftAlone);

  ControlPanel* panel() const { return m_panel.get(); }
  VideoWindow* videoWindow() const { return m_video.data(); }
  Engine* engine() const { return m_engine.get(); }
  const FrameHandoff& frames() const { return m_frames; }
  bool powered() const { return m_powered; }
  std::int32_t blink() const { return m_blink; }
  LoopState stillLoopState() const { return static_cast<LoopState>(m_stillState.load()); }
  // Frames handed to the UI thread so far.
  std::uint64_t framesShown() const { return m_frames.serial(); }

  // Pause between the exit confirmation and the end, milliseconds.
  int exitDelayMs = 1600;

 signals:
  void finished();  // the panel has ended: the program returns 0

 private:
  // EngineHost, called on the source-loop thread.
  void ShowPictureInfo(std::string_view size, std::string_view audio, std::string_view type) override;
  void ShowFrameNumber(std::int32_t frameNumber) override;
  void DrawFrame(const Engine& engine) override;

  void OnCommand(int id);
  void OnSpeedScrolled(int code, int position);
  void OnSystemCommand();
  void StillLoop();
  void RenderFrame();
  void StopPowerButtonThread();
  bool EnterEngine();
  void RepaintVideo();
  // Runs `f` on the UI thread and waits for it (at once when already there).
  template <typename F> void RunOnUi(F&& f);
  void RunUiJobs();

  const ViewerProfile& m_profile;
  const EngineProfile m_engineProfile;
  std::unique_ptr<ControlPanel> m_panel;
  QPointer<VideoWindow> m_video;
  QTimer m_offTimer;
  FrameHandoff m_frames;

  // UI-thread state.
  bool m_powered = false;
  bool m_exitGuard = false;
  bool m_muted = false;
  std::int32_t m_blink = 0;
  std::int32_t m_volume = 0;
  bool m_aviFlag = false;
  bool m_fullSize = false;
  std::string m_sourcePath;

  // Owned by the source loop while it runs; created by ViewerSetup, freed by
  // ViewerTeardown after the loop has stopped.
  std::unique_ptr<Engine> m_engine;
  std::unique_ptr<StillLoader> m_loader;
  LoopThread m_stillThread;
  LoopThread m_powerButtonThread;
  std::atomic<bool> m_powerButtonDone{true};
  std::atomic<bool> m_powerButtonCancel{false};

  std::atomic<std::int32_t> m_stillState{kStopped};
  std::atomic<bool> m_firstStart{false};
  std::atomic<std::int32_t> m_idleCounter{0};
  // Set while the loop loads or renders: FadeOut waits for it to clear
  // before it touches the frame and the panorama.
  std::atomic<bool> m_engineBusy{false};
  std::atomic<bool> m_repaintPending{false};

  struct UiJob {
    std::function<void()> work;
    std::promise<void> done;
  };
  std::mutex m_jobsMutex;
  std::deque<std::shared_ptr<UiJob>> m_jobs;
};

// Height of the full-size picture for a screen `screenWidth` pixels wide.
std::int32_t FullSizeHeight(std::int32_t screenWidth);

// The body of a viewer program's main(): runs until the panel has ended.
int RunViewer(const ViewerProfile& profile, const EngineProfile& engineProfile);

}  // namespace vq::viewer
