#include "viewer/viewer_app.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QTime>
#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QSlider>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstring>
#include <thread>

#include "ui/about_box.h"
#include "viewer/click_sound.h"
#include "ui/desktop.h"
#include "ui/message_box.h"

namespace vq::viewer {
namespace {

using Clock = std::chrono::steady_clock;

std::int64_t TickMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

// Handles pending UI events once, briefly: the waits of the stop protocol and
// of FadeOut use it so a loop blocked on the UI thread can go on.
void HandlePendingEvents() {
  QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  std::this_thread::sleep_for(std::chrono::microseconds(200));
}

}  // namespace

template <typename F>
void ViewerApp::RunOnUi(F&& f) {
  if (QThread::currentThread() == thread()) {
    f();
    return;
  }
  // The job travels through our own queue, the event only wakes the UI thread.
  auto job = std::make_shared<UiJob>();
  job->work = std::forward<F>(f);
  std::future<void> done = job->done.get_future();
  {
    std::lock_guard lock(m_jobsMutex);
    m_jobs.push_back(job);
  }
  QMetaObject::invokeMethod(this, &ViewerApp::RunUiJobs, Qt::QueuedConnection);
  done.wait();
}

void ViewerApp::RunUiJobs() {
  for (;;) {
    std::shared_ptr<UiJob> job;
    {
      std::lock_guard lock(m_jobsMutex);
      if (m_jobs.empty()) return;
      job = std::move(m_jobs.front());
      m_jobs.pop_front();
    }
    job->work();
    job->done.set_value();
  }
}

ViewerApp::ViewerApp(const ViewerProfile& profile, const EngineProfile& engineProfile)
    : m_profile(profile), m_engineProfile(engineProfile) {
  m_panel = std::make_unique<ControlPanel>(profile);
  connect(m_panel.get(), &ControlPanel::command, this, &ViewerApp::OnCommand);
  connect(m_panel.get(), &ControlPanel::speedScrolled, this, &ViewerApp::OnSpeedScrolled);
  connect(m_panel.get(), &ControlPanel::systemCloseRequested, this, [this] {
    // panoview asks before it ends; panorec's panel ignores the close command.
    if (!m_profile.topLevelVideo) ConfirmExit();
  });
  m_offTimer.setInterval(profile.offTimerMs);

  connect(&m_offTimer, &QTimer::timeout, this, &ViewerApp::OffTick);
}

ViewerApp::~ViewerApp() {
  m_offTimer.stop();
  StopPowerButtonThread();
  delete m_video.data();  // runs ViewerTeardown if the viewer is on
  ViewerTeardown();
}

void ViewerApp::Start() {
  m_offTimer.start();
  m_panel->RestoreOutline();
  m_panel->show();
  // Centred on the screen.
  if (const QScreen* screen = m_panel->screen()) {
    const QRect area = screen->availableGeometry();
    m_panel->move(area.center() - QPoint(m_panel->width() / 2, m_panel->height() / 2));
  }
}

void ViewerApp::OffTick() {
  m_blink ^= 15;
  m_panel->SetLabelText(kIdClock, QTime::currentTime().toString("hh:mm:ss"));
  m_panel->SetLabelText(kIdPrompt, m_blink ? kPowerPrompt : "");
}

void ViewerApp::PowerOn() {
  PlayClickSound("owave");
  static const std::pair<int, const char*> kOnPictures[] = {
      {kIdPower, "power3"}, {kIdLoad, "butt1"},  {kIdHelp, "butt3"},    {kIdDraft, "qual13"},
      {kIdMixed, "qual23"}, {kIdHigh, "qual32"}, {kIdSharpen, "butt23"}, {kIdSoften, "soft3"},
      {kIdSound, "butt33"}, {kIdLeft, "left"},   {kIdRight, "right"},   {kIdUp, "up"},
      {kIdDown, "down"},    {kIdStop, "stop"},   {kIdMagnify, "lup"},   {kIdWiden, "rup"},
      {kIdSoundDown, "ldown"}, {kIdSoundUp, "rdown"}};
  for (const auto& [id, name] : kOnPictures) m_panel->SetControlBitmap(id, name);
  if (QWidget* record = m_panel->control(kIdStillRecord)) record->setEnabled(true);
  if (QWidget* fps = m_panel->control(kIdFps)) fps->setEnabled(true);
  m_panel->SetLabelColours(kIdRecordIndicator, Qt::black, Qt::black);
  m_panel->RemoveControl(kIdNotice);
  m_panel->AddControls(m_profile.display);
  m_offTimer.stop();
  m_muted = false;
  m_powered = true;
  m_volume = 6;
  // The pressed look for a moment, then the on-state picture.
  m_powerButtonDone.store(false);
  m_powerButtonCancel.store(false);
  const bool started = m_powerButtonThread.Start(
      [this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        if (!m_powerButtonCancel.load())
          RunOnUi([this] {
            if (!m_powerButtonCancel.load()) m_panel->SetControlBitmap(kIdPower, "power2");
          });
        m_powerButtonDone.store(true);
      },
      kPowerButtonStackBytes);
  if (!started) {
    m_powerButtonDone.store(true);
    m_panel->SetControlBitmap(kIdPower, "power2");
  }
  m_panel->RemoveControl(kIdClock);
  m_panel->RemoveControl(kIdPrompt);
  ViewerSetup();
  m_panel->update();
}

void ViewerApp::ViewerSetup() {
  m_sourcePath.clear();
  m_engine = std::make_unique<Engine>(m_engineProfile, this);
  m_loader = std::make_unique<StillLoader>(*m_engine);
  ViewState& view = m_engine->view;
  view.fovMin = m_profile.fovMin;
  view.fovMax = m_profile.fovMax;
  view.fov = m_profile.defaultFov;
  view.tilt = 0.0f;
  view.quality = kHigh;
  view.speed = m_profile.defaultSpeed;
  view.soften = false;
  if (auto* slider = qobject_cast<QSlider*>(m_panel->control(kIdSpeed))) slider->setValue(m_profile.defaultSpeed);
  m_aviFlag = false;
  view.moving = false;
  view.fovDecreasing = false;
  view.fovIncreasing = false;
  m_engine->picture.width = m_profile.startPicture.width();
  m_engine->picture.height = m_profile.startPicture.height();

  m_video = new VideoWindow(m_profile, m_panel.get(), m_frames);
  m_video->setHandlers({
      .freeze = [this](QEvent* e) { m_engine->view.frozen = static_cast<FreezeEvent*>(e)->freeze; },
      .startSource = [this] { StartSource(); },
      .systemCommand = [this] { OnSystemCommand(); },
      .rightClick =
          [this] {
            m_panel->showNormal();
            m_panel->raise();
            m_panel->activateWindow();
          },
      .key = [this](int key, bool down) { down ? KeyDown(key) : KeyUp(key); },
      .mouse = [this](MouseAction action, QPoint at, bool leftAlone) { MouseInput(action, at, leftAlone); },
      .destroyed = [this] { ViewerTeardown(); },
  });
  m_video->show();
  m_panel->activateWindow();
  StartSource();
}

void ViewerApp::ResizeVideoWindow(std::int32_t width, std::int32_t height) {
  RunOnUi([this, width, height] {
    if (m_engine) {
      m_engine->picture.width = width;
      m_engine->picture.height = height;
    }
    if (m_video) m_video->ResizeVideoWindow(width, height);
  });
}

std::int32_t FullSizeHeight(std::int32_t screenWidth) {
  // 0.666 as a single-precision constant, rounded half to even.
  return static_cast<std::int32_t>(std::nearbyint(0.666f * static_cast<float>(screenWidth)));
}

void ViewerApp::FullScreenSize() {
  if (!m_video || !m_engine) return;
  const QScreen* screen = m_video->screen() ? m_video->screen() : QGuiApplication::primaryScreen();
  const std::int32_t width = screen ? screen->geometry().width() : 640;
  const std::int32_t height = FullSizeHeight(width);
  m_engine->picture.width = width;
  m_engine->picture.height = height;
  m_video->ResizeVideoWindow(width, height, false);
}

void ViewerApp::ConfirmExit() {
  if (m_exitGuard) return;
  m_exitGuard = true;
  if (!ui::messages::Confirm(m_panel.get(), "Are you sure?", "Exit VQ_VIDEO")) {
    m_exitGuard = false;
    return;
  }
  m_panel->repaint();
  m_panel->activateWindow();
  StopPowerButtonThread();  // the button keeps its pressed look to the end
  m_panel->SetControlBitmap(kIdPower, "power3");
  m_panel->repaint();
  QCoreApplication::processEvents();
  if (m_profile.exitSound) {
    PlayClickSound("EWAVE");
    QCoreApplication::processEvents();
  }
  QThread::msleep(static_cast<unsigned long>(exitDelayMs));
  delete m_video.data();  // ViewerTeardown runs as the window goes
  m_panel->EndPanel();
  m_exitGuard = false;
  emit finished();
}

void ViewerApp::StopPowerButtonThread() {
  m_powerButtonCancel.store(true);
  // It may be waiting for this thread to change the picture.
  while (m_powerButtonThread.started() && !m_powerButtonDone.load()) HandlePendingEvents();
  m_powerButtonThread.Join();
}

void ViewerApp::StopSourceLoops() {
  // The movie loop slots in here, stopped first; then the still loop.
  if (m_stillState.load() == kRunning) {
    m_stillState.store(kStopRequested);
    while (m_stillState.load() != kStopped) HandlePendingEvents();
  }
  m_stillThread.Join();
}

void ViewerApp::ViewerTeardown() {
  StopSourceLoops();
  m_frames.Clear();
  m_loader.reset();
  m_engine.reset();
}

void ViewerApp::StartSource() {
  if (m_aviFlag) return;  // movies are played by the movie loop, which is not part of this viewer yet
  StopSourceLoops();  // a loop that never reached Running still needs its thread joined
  // Running from the moment the thread exists, so a stop asked for while it
  // still starts up is waited for (with UI events handled) and honoured.
  m_stillState.store(kRunning);
  if (!m_stillThread.Start([this] { StillLoop(); }, kLoopStackBytes)) {
    m_stillState.store(kStopped);
    ShowMessage("Cannot start the picture loop.", "VQ Error Monitoring", MessageIcon::Error);
  }
}

void ViewerApp::StillLoop() {
  ViewState& view = m_engine->view;
  view.moving = false;
  view.fovDecreasing = false;
  view.fovIncreasing = false;
  while (!EnterEngine()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  int loaded = 0;
  if (!m_firstStart.exchange(true)) m_loader->LoadSamplePicture();
  else loaded = m_loader->LoadStillFile(m_sourcePath);
  m_engineBusy.store(false);
  if (loaded == 1) {
    ShowMessage("File Error", "VQ Error Monitoring", MessageIcon::Error);
    m_stillState.store(kStopped);
    return;
  }
  RunOnUi([this] { KeyDown(kKeyRight); });

  const int idleFrames = m_profile.topLevelVideo ? 89 : 99;
  std::int64_t lastFrame = 0;
  while (m_stillState.load() != kStopRequested) {
    if (view.moving || view.fovDecreasing || view.fovIncreasing) {
      const std::int64_t now = TickMs();
      if (now - lastFrame > 25) {
        lastFrame = now;
        RenderFrame();
      } else {
        // Wait for the next frame time rather than spinning.
        std::this_thread::sleep_for(std::chrono::milliseconds(26 - (now - lastFrame)));
      }
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (m_idleCounter.fetch_add(1) + 1 >= idleFrames) {
        m_idleCounter.store(0);
        RenderFrame();
      }
    }
  }
  m_stillState.store(kStopped);
}

bool ViewerApp::EnterEngine() {
  // Paired with FadeOut, which sets renderSuppressed and then waits for
  // m_engineBusy to clear: one of the two always sees the other's store.
  m_engineBusy.store(true);
  if (!m_engine->view.renderSuppressed.load()) return true;
  m_engineBusy.store(false);
  return false;
}

void ViewerApp::RenderFrame() {
  if (!EnterEngine()) return;
  RenderStep(*m_engine);
  m_engineBusy.store(false);
}

void ViewerApp::ShowPictureInfo(std::string_view size, std::string_view audio, std::string_view type) {
  const QString s = QString::fromUtf8(size.data(), qsizetype(size.size()));
  const QString a = QString::fromUtf8(audio.data(), qsizetype(audio.size()));
  const QString t = QString::fromUtf8(type.data(), qsizetype(type.size()));
  RunOnUi([this, s, a, t] {
    m_panel->SetLabelText(kIdSizeText, s);
    m_panel->SetLabelText(kIdAudioText, a);
    m_panel->SetLabelText(kIdTypeText, t);
  });
}

void ViewerApp::ShowFrameNumber(std::int32_t frameNumber) {
  RunOnUi([this, frameNumber] {
    if (auto* bar = qobject_cast<QAbstractSlider*>(m_panel->control(kIdPositionBar))) bar->setValue(frameNumber);
    if (m_video && m_video->progressBar()) m_video->progressBar()->setValue(frameNumber);
  });
}

void ViewerApp::DrawFrame(const Engine& engine) {
  const QSize picture(engine.picture.width.load(), engine.picture.height.load());
  const PresentOptions options{engine.profile.presentHiddenBottomRows, engine.profile.presentHalftone};
  m_frames.Publish(StretchFrame(engine.frame.pixels(), engine.frame.width, engine.frame.height, picture, options));
  if (!m_repaintPending.exchange(true)) QMetaObject::invokeMethod(this, &ViewerApp::RepaintVideo, Qt::QueuedConnection);
}

void ViewerApp::RepaintVideo() {
  m_repaintPending.store(false);
  if (m_video) m_video->update();
}

void ViewerApp::OnSystemCommand() {
  // The UI thread shows the last finished frame again; rendering stays on the loop.
  if (m_stillState.load() == kRunning) RepaintVideo();
}

void ViewerApp::FadeOut() {
  if (!m_engine) return;
  Engine& engine = *m_engine;
  engine.view.renderSuppressed.store(true);
  // The loop may be inside a step (perhaps waiting for this thread): let it finish.
  while (m_engineBusy.load()) HandlePendingEvents();
  if (m_video) m_video->repaint();
  const QSize picture(engine.picture.width.load(), engine.picture.height.load());
  const PresentOptions plain{engine.profile.presentHiddenBottomRows, false};
  auto* bytes = reinterpret_cast<std::uint8_t*>(engine.frame.pixels());
  const std::size_t count = std::size_t(std::max(engine.frame.framePixels, 0)) * 4;
  for (int step = 0; step < 64; ++step) {
    for (std::size_t i = 0; i < count; ++i) bytes[i] = bytes[i] > 4 ? std::uint8_t(bytes[i] - 4) : 0;
    m_frames.Publish(StretchFrame(engine.frame.pixels(), engine.frame.width, engine.frame.height, picture, plain));
    if (m_video) m_video->repaint();
  }
  // The old picture must not come back before the new one is installed.
  if (engine.image.pixels)
    std::memset(const_cast<std::uint32_t*>(engine.image.pixels), 0,
                std::size_t(engine.image.width) * std::size_t(engine.image.height) * 4);
  if (m_video) m_video->repaint();
  engine.view.renderSuppressed.store(false);
}

void ViewerApp::KeyDown(int key) {
  if (!m_engine) return;
  ViewState& v = m_engine->view;
  const std::int32_t speed = v.speed.load();
  switch (key) {
    case kKeyShift: v.fovDecreasing = true; v.fovIncreasing = false; break;
    case kKeyControl: v.fovIncreasing = true; v.fovDecreasing = false; break;
    case kKeyLeft: v.cursorX = 0; v.anchorX = speed; v.anchorY = v.cursorY.load(); v.moving = true; break;
    case kKeyRight: v.cursorX = speed; v.anchorX = 0; v.anchorY = v.cursorY.load(); v.moving = true; break;
    case kKeyUp: v.cursorY = 0; v.anchorY = speed; v.anchorX = v.cursorX.load(); v.moving = true; break;
    case kKeyDown: v.cursorY = speed; v.anchorY = 0; v.anchorX = v.cursorX.load(); v.moving = true; break;
    default: break;
  }
}

void ViewerApp::KeyUp(int key) {
  if (!m_engine) return;
  ViewState& v = m_engine->view;
  if (key == kKeyShift) v.fovDecreasing = false;
  else if (key == kKeyControl) v.fovIncreasing = false;
  else if (key >= kKeyLeft && key <= kKeyDown) v.moving = false;
}

void ViewerApp::MouseInput(MouseAction action, QPoint at, bool leftAlone) {
  if (!m_engine) return;
  ViewState& v = m_engine->view;
  // Pointer positions travel as unsigned 16-bit values.
  const std::int32_t x = at.x() & 0xffff, y = at.y() & 0xffff;
  switch (action) {
    case MouseAction::Move:
      if (!v.moving || leftAlone) {
        v.cursorX = x;
        v.cursorY = y;
      }
      if (leftAlone) v.moving = true;
      break;
    case MouseAction::LeftDown:
      v.moving = false;
      v.fovDecreasing = false;
      v.fovIncreasing = false;
      v.cursorX = x;
      v.cursorY = y;
      v.anchorX = x;
      v.anchorY = y;
      break;
    case MouseAction::LeftUp: v.moving = false; break;
  }
}

void ViewerApp::OnSpeedScrolled(int code, int position) {
  if (!m_engine) return;
  ViewState& v = m_engine->view;
  if (code == 2) v.speed = std::max(v.speed.load() - 1, 1);
  else if (code == 3) v.speed = std::min(v.speed.load() + 1, 50);
  else if (code == 5) v.speed = position;
  KeyDown(kKeyRight);
}

void ViewerApp::OnCommand(int id) {
  if (id == kIdMinimize) return m_panel->showMinimized();
  if (!m_powered) {
    if (id == kIdPower) PowerOn();
    else if (id == kIdClose) ConfirmExit();
    return;
  }
  switch (id) {
    case kIdPower:
    case kIdClose: ConfirmExit(); break;
    case kIdAbout: ShowAbout(); break;
    case kIdSmall: ResizeVideoWindow(400, 300); break;
    case kIdStandard: ResizeVideoWindow(480, 360); break;
    case kIdWide: ResizeVideoWindow(640, 480); break;
    case kIdFullSize: FullScreenSize(); break;
    case kIdFullRestore:
      if (!m_profile.topLevelVideo) break;  // panoview's full-size mode is its own layout
      m_fullSize = !m_fullSize;
      m_fullSize ? FullScreenSize() : ResizeVideoWindow(400, 300);
      break;
    case kIdHelp:
      if (m_profile.helpButton) OpenHelp();
      break;
    default: break;
  }
}

void ViewerApp::ShowAbout() { ui::RunAboutBox(m_profile.about, m_panel.get()); }

void ViewerApp::OpenHelp() {
  // Nothing is reported when the guide or a program for it is missing.
  ui::OpenWithDesktop(QUrl::fromLocalFile(QDir::current().absoluteFilePath("vq_video.pdf")));
}

int RunViewer(const ViewerProfile& profile, const EngineProfile& engineProfile) {
  ViewerApp app(profile, engineProfile);
  ui::messages::Install(app.panel());
  QObject::connect(&app, &ViewerApp::finished, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
  qApp->setQuitOnLastWindowClosed(false);
  app.Start();
  QApplication::exec();
  return 0;
}

}  // namespace vq::viewer
