// ViewerApp's life: construction, Power On and off, the windows, the
// published state that the loop hands over. Loading and the commands are in
// viewer_commands.cpp.
#include "viewer/viewer_app.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSettings>
#include <QtCore/QThread>
#include <QtCore/QTime>
#include <QtCore/QUrl>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QDropEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QSlider>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <chrono>
#include <cmath>
#include <thread>

#include "media/guide_path.h"
#include "media/message.h"
#include "media/still/still_loader.h"
#include "media/movie/movie_source.h"
#include "playback/commands.h"
#include "ui/about_box.h"
#include "ui/desktop.h"
#include "ui/file_dialog.h"
#include "ui/message_box.h"
#include "ui/signal_relay.h"
#include "viewer/click_sound.h"

namespace vq::viewer {

using namespace playback;

namespace {

// Where the suite keeps what the user chose (as the compression dialog does).
QSettings Remembered() { return QSettings("vq360", "vq360"); }
// The program name prefixes the key, so each viewer program keeps its own sharp-picture choice
// inside the suite's shared settings.
QString SharpPictureKey(const ViewerProfile& profile) {
  return QString::fromStdString(profile.programName) + "/sharpPicture";
}

}  // namespace

// The steady clock has no fixed epoch, so only differences between two SteadyMs values mean
// anything; they stay correct when the wall clock is changed.
std::int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A picture is always "Jpeg", whatever its name. A movie shows its upper-cased suffix, so
// "clip.mp4" gives "MP4". An empty suffix, or one longer than four characters ("a.longext"), gives
// "Movie".
QString SourceTypeText(const QString& name, bool movie) {
  if (!movie) return "Jpeg";
  const QString ending = QFileInfo(name).suffix().toUpper();
  return ending.isEmpty() || ending.size() > 4 ? QString("Movie") : ending;
}

// Playback gets a poster that queues each task onto this object's thread, so work the loop thread
// hands over runs on the UI thread.
ViewerApp::ViewerApp(const ProgramProfile& profile, ViewerExtras extras)
    : m_profile(profile),
      m_extras(std::move(extras)),
      m_playback(profile.playback, *this, [this](std::function<void()> task) {
        QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
      }) {
  m_panel = std::make_unique<ControlPanel>(profile.viewer);
  connect(m_panel.get(), &ControlPanel::command, this, &ViewerApp::OnCommand);
  connect(m_panel.get(), &ControlPanel::speedScrolled, this, &ViewerApp::OnSpeedScrolled);
  connect(m_panel.get(), &ControlPanel::positionScrolled, this, &ViewerApp::OnPositionScrolled);
  // Only the program without a top-level video window asks before ending; for the other, the close
  // request does nothing here.
  connect(m_panel.get(), &ControlPanel::systemCloseRequested, this, [this] {
    // panoview asks before it ends; panorec's panel ignores the close command.
    if (!m_profile.viewer.topLevelVideo) ConfirmExit();
  });
  connect(m_panel.get(), &ControlPanel::navigationKey, this, [this](int key, bool down) {
    // Navigation keys are dropped while the viewer is off, because Playback has no engine set up
    // before Power On.
    if (!m_powered) return;
    down ? m_playback.KeyDown(key) : m_playback.KeyUp(key);
  });
  connect(m_panel.get(), &ControlPanel::fileDropped, this, [this](const QString& path) {
    // A drop is ignored while off or while a load or fade runs (m_busy), so no second load starts
    // inside the first.
    if (m_powered && !m_busy) OpenFile(path);
  });
  // With nothing stored yet, the value defaults to true.
  m_sharp = Remembered().value(SharpPictureKey(profile.viewer), true).toBool();
  // The off timer drives OffTick (the clock and the blinking prompt) until PowerOn stops it.
  m_offTimer.setInterval(profile.viewer.offTimerMs);
  connect(&m_offTimer, &QTimer::timeout, this, &ViewerApp::OffTick);
  // Statistics run only when the variable is set. PrintStats divides by this 5000 ms interval to
  // get per-second rates.
  if (qEnvironmentVariableIsSet("VQ_PLAYBACK_STATS")) {
    m_statsTimer.setInterval(5000);
    connect(&m_statsTimer, &QTimer::timeout, this, &ViewerApp::PrintStats);
    m_statsTimer.start();
  }

  // The volume control reports through these callbacks. A level update writes the text and the
  // gauge width, and the sound state swaps the button and indicator pictures.
  m_playback.volume().SetView({
      .showLevel =
          [this](std::string_view text, int gaugeWidth) {
            m_panel->SetLabelText(kIdVolumeText, QString::fromUtf8(text.data(), qsizetype(text.size())));
            m_panel->SetControlWidth(kIdVolumeGauge, gaugeWidth);
          },
      .showSoundOn =
          [this](bool on) {
            m_panel->SetControlBitmap(kIdSound, on ? "butt33" : "butt32");
            m_panel->SetControlBitmap(kIdSoundIndicator, on ? "sound1" : "sound2");
          },
      .click = [] { PlayClickSound("bwave"); },
  });
}

ViewerApp::~ViewerApp() {
  // The off timer stops first, and the power-button thread is joined, so neither a tick nor a
  // posted picture change can reach a half-destroyed object.
  m_offTimer.stop();
  StopPowerButtonThread();
  delete m_video.data();  // runs ViewerTeardown if the viewer is on
  // This runs again so teardown also happens when there is no video window. When a window existed,
  // Teardown is reached twice.
  ViewerTeardown();
}

void ViewerApp::PumpWithoutInput() {
  // Handles at most 1 ms of non-input events, then sleeps 200 µs, so a wait loop that polls
  // through it does not spin at full speed.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 1);
  std::this_thread::sleep_for(std::chrono::microseconds(200));
}

void ViewerApp::RunOnUi(const std::function<void()>& job) {
  // Called from another thread, this blocks until the UI thread has run the job. The caller must
  // not be a thread the UI thread is itself waiting on.
  if (QThread::currentThread() == thread()) return job();
  QMetaObject::invokeMethod(this, job, Qt::BlockingQueuedConnection);
}

void ViewerApp::Start() {
  // The panel starts in the off state: the timer runs, and the panel is shown and then centred on
  // its screen's free area.
  m_offTimer.start();
  m_panel->RestoreOutline();
  m_panel->show();
  if (const QScreen* screen = m_panel->screen()) {
    const QRect area = screen->availableGeometry();
    // For example, a 1920×1040 free area has its centre at (959, 519), so a 400×300 panel moves to
    // (759, 369).
    m_panel->move(area.center() - QPoint(m_panel->width() / 2, m_panel->height() / 2));
  }
}

void ViewerApp::OffTick() {
  // XOR with 15 flips the value between 0 and 15 on each tick, so the prompt shows on every other
  // tick.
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
  // Every listed control gets its on-state picture; the power button starts pressed ("power3").
  for (const auto& [id, name] : kOnPictures) m_panel->SetControlBitmap(id, name);
  if (QWidget* record = m_panel->control(kIdStillRecord)) record->setEnabled(true);
  if (QWidget* fps = m_panel->control(kIdFps)) fps->setEnabled(true);
  m_panel->SetLabelColours(kIdRecordIndicator, Qt::black, Qt::black);
  m_panel->RemoveControl(kIdNotice);
  m_panel->AddControls(m_profile.viewer.display);
  // The timer stops before the clock and prompt labels are removed below, so no tick writes to
  // them afterwards.
  m_offTimer.stop();
  m_powered = true;
  m_playback.volume().PowerOnDefaults();
  // The pressed look for a moment, then the on-state picture.
  m_powerButtonDone.store(false);
  m_powerButtonCancel.store(false);
  // The thread waits 400 ms and then posts the switch to "power2". The cancel flag is checked
  // again inside the posted call because StopPowerButtonThread may set it after the post but
  // before the call runs.
  const bool started = m_powerButtonThread.Start(
      [this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        if (!m_powerButtonCancel.load())
          QMetaObject::invokeMethod(
              this,
              [this] {
                if (!m_powerButtonCancel.load()) m_panel->SetControlBitmap(kIdPower, "power2");
              },
              Qt::QueuedConnection);
        m_powerButtonDone.store(true);
      },
      kPowerButtonStackBytes);
  // If no thread could start, the released picture is set at once, without the pause.
  if (!started) {
    m_powerButtonDone.store(true);
    m_panel->SetControlBitmap(kIdPower, "power2");
  }
  m_panel->RemoveControl(kIdClock);
  m_panel->RemoveControl(kIdPrompt);
  // The video window and the loop are set up only after the panel holds its on-state controls.
  ViewerSetup();
  m_panel->update();
}

void ViewerApp::ViewerSetup() {
  m_playback.Setup();
  m_playback.SetWidenIntoPlanet(true);  // the wheel and the widen button go on into the little planet
  // The command state is reset so nothing from an earlier session carries over.
  m_commands = {};
  const EngineProfile& engine = m_profile.playback.engine;
  // The speed slider takes the engine's start speed; it is skipped if that control is missing or
  // is not a slider.
  if (auto* slider = qobject_cast<QSlider*>(m_panel->control(kIdSpeed))) slider->setValue(engine.startSpeed);

  // The window paints from m_frames, which ShowFrame fills from the loop thread.
  m_video = new VideoWindow(m_profile.viewer, QSize(engine.pictureAtStart.width, engine.pictureAtStart.height),
                            m_panel.get(), m_frames);
  m_video->setHandlers({
      .freeze = [this](QEvent* e) { m_playback.RequestFreeze(static_cast<FreezeEvent*>(e)->freeze); },
      .startSource = [this] { StartSource(); },
      .systemCommand = [this] { RepaintVideo(); },
      .rightClick =
          [this] {
            m_panel->showNormal();
            m_panel->raise();
            m_panel->activateWindow();
          },
      .key = [this](int key, bool down) { down ? m_playback.KeyDown(key) : m_playback.KeyUp(key); },
      .mouse = [this](MouseAction action, QPoint at,
                      bool leftAlone) { m_playback.Mouse(action, at.x(), at.y(), leftAlone); },
      .destroyed = [this] { ViewerTeardown(); },
      .wheel = [this](int notches) { m_playback.WheelZoom(notches); },
      .drop =
          [this](const QString& path) {
            if (!m_busy) OpenFile(path);
          },
      .projection = [this] { return m_playback.projection(); },
      .chooseProjection = [this](Projection projection) { m_playback.ChooseProjection(projection); },
      .doubleClick = [this] { m_playback.FlyToFlat(); },
      .sharp = [this] { return m_sharp; },
      .setSharp = [this](bool on) { SetSharpPicture(on); },
      .pixelRatioChanged = [this] { SharePictureScale(); },
  });
  m_video->show();
  // This is called after show(), so devicePixelRatioF reflects the screen the window is actually
  // on.
  SharePictureScale();
  m_panel->activateWindow();
  if (m_extras.attachRecorder) {
    // The recorder may be null; Playback is handed it either way.
    m_recorder = m_extras.attachRecorder(*this);
    m_playback.SetRecorder(m_recorder);
  }
  if (!m_initialFile.isEmpty()) {
    // A file named on the command line takes the sample's place.
    const QString name = std::exchange(m_initialFile, QString());
    // PrintStats measures the first frame's delay from this moment.
    m_loadConfirmedMs = SteadyMs();
    // If SetSource fails, the labels keep their values and StartSource below still runs.
    if (m_playback.SetSource(QFile::encodeName(name).toStdString())) {
      // This flag lets MovieFailed fall back to the sample once.
      m_sampleIfInitialFails = true;
      // section('.', 0, 0) keeps the text before the first dot, so "my.pano.avi" shows "my".
      m_panel->SetLabelText(kIdFileText, QFileInfo(name).fileName().section('.', 0, 0));
      m_panel->SetLabelText(kIdSourceType, SourceTypeText(name, m_playback.movie()));
    }
  }
  StartSource();
}

void ViewerApp::StartSource() {
  if (!m_playback.StartSource())
    ShowMessage("Cannot start the picture loop.", kViewerErrorTitle, MessageIcon::Error);
}

// PumpWithoutInput is passed as the wait pump, so user input cannot start a command while the loop
// stops.
void ViewerApp::StopSource() { m_playback.StopSource(&ViewerApp::PumpWithoutInput); }

void ViewerApp::ViewerTeardown() {
  m_playback.Teardown(&ViewerApp::PumpWithoutInput);
  // Frames are cleared after the loop has stopped, so no stale frame is painted later and the loop
  // cannot publish a new one.
  m_frames.Clear();
}

void ViewerApp::ResizeVideoWindow(std::int32_t width, std::int32_t height) {
  // The engine's picture size is updated only while an engine exists; the window and the scale
  // update regardless.
  if (Engine* engine = m_playback.engine()) {
    engine->picture.width = width;
    engine->picture.height = height;
  }
  if (m_video) m_video->ResizeVideoWindow(width, height);
  SharePictureScale();
}

void ViewerApp::SetSharpPicture(bool on) {
  m_sharp = on;
  // The choice is written at once, so the next start of this program reads it back in the
  // constructor.
  Remembered().setValue(SharpPictureKey(m_profile.viewer), on);
  SharePictureScale();
}

void ViewerApp::SharePictureScale() {
  Engine* engine = m_playback.engine();
  if (!engine) return;
  // Without a video window, the ratio falls back to 1.0.
  engine->picture.pixelRatio = m_video ? static_cast<float>(m_video->devicePixelRatioF()) : 1.0f;
  engine->picture.sharp = m_sharp;
  m_playback.RequestRedraw();
}

std::int32_t FullSizeHeight(std::int32_t screenWidth) {
  // 0.666 as a single-precision constant, rounded half to even.
  return static_cast<std::int32_t>(std::nearbyint(0.666f * static_cast<float>(screenWidth)));
}

void ViewerApp::FullScreenSize() {
  Engine* engine = m_playback.engine();
  if (!m_video || !engine) return;
  // If the window has no screen, the primary screen is used; with no screen at all, the width is
  // 640 and no cap applies.
  const QScreen* screen = m_video->screen() ? m_video->screen() : QGuiApplication::primaryScreen();
  const std::int32_t width = screen ? screen->geometry().width() : 640;
  std::int32_t height = FullSizeHeight(width);
  if (screen) {
    // On a screen wider than 3:2 the formula would push the status bar off
    // the screen: the picture keeps to the free height.
    const int frame = m_video->frameGeometry().height() - m_video->geometry().height();
    height = std::min(height, screen->availableGeometry().height() - frame - 20);
  }
  engine->picture.width = width;
  engine->picture.height = height;
  m_video->ResizeVideoWindow(width, height, false);
  SharePictureScale();
}

void ViewerApp::ConfirmExit() {
  // The guard stays set until the end, so a second exit request while this one runs returns at
  // once.
  if (m_exitGuard) return;
  m_exitGuard = true;
  if (!ui::messages::Confirm(m_panel.get(), "Are you sure?", "Exit VQ_VIDEO")) {
    // The guard is cleared when the user declines, so a later request can ask again.
    m_exitGuard = false;
    return;
  }
  m_panel->repaint();
  m_panel->activateWindow();
  // Setting the cancel flag turns any already-posted "power2" change into a no-op before "power3"
  // is set.
  StopPowerButtonThread();  // the button keeps its pressed look to the end
  m_panel->SetControlBitmap(kIdPower, "power3");
  m_panel->repaint();
  // Pending paints and the sound are processed before msleep blocks the UI thread for exitDelayMs
  // (1600 by default).
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  if (m_profile.viewer.exitSound) {
    PlayClickSound("EWAVE");
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  }
  QThread::msleep(static_cast<unsigned long>(exitDelayMs));
  delete m_video.data();  // ViewerTeardown runs as the window goes
  m_panel->EndPanel();
  m_exitGuard = false;
  // finished is connected with a queued connection, so quit runs after this method has returned.
  emit finished();
}

void ViewerApp::EndOnSignal(int signal) {
  // m_ending makes repeated signals do nothing after the first.
  if (m_ending) return;
  m_ending = true;
  m_exitStatus = ui::SignalExitStatus(signal);
  // The recorder learns of the early end before the window goes, so the teardown that follows
  // closes the recording as cut short.
  if (m_recorder) m_recorder->EndEarly(signal);
  StopPowerButtonThread();
  m_offTimer.stop();
  delete m_video.data();  // ViewerTeardown: the loop ends, a recording is finished
  m_panel->EndPanel();
  emit finished();
}

void ViewerApp::StopPowerButtonThread() {
  // The flag is set first, so the join waits at most for the thread's 400 ms sleep and no later
  // picture change is applied.
  m_powerButtonCancel.store(true);
  m_powerButtonThread.Join();
}

// --- Published state --------------------------------------------------------

void ViewerApp::Notify() {
  // Only the first Notify after each OnNotices posts; later calls return until OnNotices clears
  // the flag. m_noticesPosted therefore counts posts, not calls.
  if (m_noticePending.exchange(true)) return;
  m_noticesPosted.fetch_add(1, std::memory_order_relaxed);
  QMetaObject::invokeMethod(this, &ViewerApp::OnNotices, Qt::QueuedConnection);
}

void ViewerApp::PrintStats() {
  StatsSample& last = m_statsLast;
  const Playback::Stats& s = m_playback.stats();
  const StatsSample now{s.passes.load(),       s.renders.load(),      s.frames.load(), s.skipped.load(),
                        m_noticesPosted.load(), s.pictures.load(), s.pictureSkips.load()};
  // Each rate is a difference divided by the interval; for example, 600 more renders over 5 s
  // prints 120.0 renders/s.
  const double seconds = m_statsTimer.interval() / 1000.0;
  // The first-frame delays print −1 when no load or fade time has been recorded, or when the first
  // render came before it.
  const std::int64_t first = s.firstRenderMs.load();
  std::fprintf(stderr,
               "playback: %.1f passes/s, %.1f renders/s, %.1f frames/s, %lld skipped, %.1f UI notices/s, "
               "first frame %lld ms after the load (%lld ms after the fade); "
               "%.1f pictures/s, %lld pictures skipped, longest hold %lld ms\n",
               double(now.passes - last.passes) / seconds, double(now.renders - last.renders) / seconds,
               double(now.frames - last.frames) / seconds, static_cast<long long>(now.skipped - last.skipped),
               double(now.notices - last.notices) / seconds,
               static_cast<long long>(m_loadConfirmedMs && first >= m_loadConfirmedMs ? first - m_loadConfirmedMs : -1),
               static_cast<long long>(m_fadeEndMs && first >= m_fadeEndMs ? first - m_fadeEndMs : -1),
               double(now.pictures - last.pictures) / seconds,
               static_cast<long long>(now.pictureSkips - last.pictureSkips),
               static_cast<long long>(m_playback.TakeLongestHoldMs()));
  // The sample is kept, so the next line reports only the next interval.
  last = now;
}

void ViewerApp::OnNotices() {
  // The flag is cleared before the notices are taken, so a Notify during the drain posts another
  // OnNotices instead of being lost.
  m_noticePending.store(false);
  for (const Notice& n : m_playback.TakeNotices()) {
    switch (n.kind) {
      case Notice::Kind::PlayPictures: ShowFreezePictures(false); break;
      case Notice::Kind::PositionRange:
        // Both the panel's position bar and the video window's progress bar get the same range.
        if (auto* bar = qobject_cast<QAbstractSlider*>(m_panel->control(kIdPositionBar))) bar->setRange(n.a, n.b);
        if (m_video && m_video->progressBar()) m_video->progressBar()->setRange(n.a, n.b);
        break;
      case Notice::Kind::PositionSteps:
        if (auto* bar = qobject_cast<QAbstractSlider*>(m_panel->control(kIdPositionBar))) {
          bar->setSingleStep(n.a);
          bar->setPageStep(n.b);
        }
        break;
      case Notice::Kind::ResetSeekPosition: break;  // the next frame number moves the bar
      case Notice::Kind::AudioText: m_panel->SetLabelText(kIdAudioText, QString::fromStdString(n.text)); break;
      case Notice::Kind::PictureInfo:
        m_panel->SetLabelText(kIdSizeText, QString::fromStdString(n.text));
        m_panel->SetLabelText(kIdAudioText, QString::fromStdString(n.text2));
        m_panel->SetLabelText(kIdTypeText, QString::fromStdString(n.text3));
        break;
      case Notice::Kind::PictureSize:
        // Unlike ResizeVideoWindow, this resizes only the window and leaves the engine's picture
        // size unchanged.
        if (m_video) m_video->ResizeVideoWindow(n.a, n.b);
        SharePictureScale();
        break;
      case Notice::Kind::FileError: break;  // already shown by the loop
      case Notice::Kind::MovieFailed: MovieFailed(); break;
      case Notice::Kind::StillDamage: ShowStillDamage(QString::fromStdString(n.text)); break;
    }
  }
  // The bar follows the shown frame only for a movie, and not while the user drags it.
  if (!m_draggingPosition && m_playback.movie()) SetPosition(m_playback.shownFrame());
}

void ViewerApp::ShowStillDamage(const QString& text) {
  // The panel's type field and panorec's status bar say "damaged" (the
  // sentence does not fit them), their tooltips the whole sentence; a whole
  // picture after a damaged one clears them.
  if (QWidget* type = m_panel->control(kIdTypeText)) type->setToolTip(text);
  // An empty text still clears the tooltip above but leaves the type label as it was.
  if (!text.isEmpty()) m_panel->SetLabelText(kIdTypeText, "damaged");
  if (StatusBar* status = m_video ? m_video->statusBar() : nullptr) {
    status->setToolTip(text);
    // " Ready" is written back only if this code had put the damage text there, so other status
    // text is not overwritten.
    if (!text.isEmpty()) status->setPartText(0, " Damaged picture");
    else if (std::exchange(m_statusSaysDamage, false)) status->setPartText(0, " Ready");
    if (!text.isEmpty()) m_statusSaysDamage = true;
  }
}

void ViewerApp::MovieFailed() {
  // std::exchange makes the fallback happen at most once.
  if (std::exchange(m_sampleIfInitialFails, false)) {
    // A file named at start that cannot be played leaves the sample, as if
    // none had been named, rather than an empty window.
    StopSource();
    m_playback.UseSample();
    m_panel->SetLabelText(kIdFileText, "internal");
    m_panel->SetLabelText(kIdSourceType, SourceTypeText({}, false));
    StartSource();
    return;
  }
  // Nothing plays: no field may describe the movie before.
  for (const int id : {kIdSizeText, kIdAudioText, kIdTypeText}) m_panel->SetLabelText(id, {});
  // The freeze button and indicator take their stopped pictures, and both bars collapse to 0–0.
  m_panel->SetControlBitmap(kIdFreeze, "butt24");
  m_panel->SetControlBitmap(kIdMovieIndicator, "frez1");
  if (auto* bar = qobject_cast<QAbstractSlider*>(m_panel->control(kIdPositionBar))) bar->setRange(0, 0);
  if (m_video && m_video->progressBar()) m_video->progressBar()->setRange(0, 0);
}

void ViewerApp::ShowFrame(const Engine& engine) {
  const FrameBuffer& frame = ShownFrame(engine);
  // A shown screen is rendered sharp at the device pixel ratio. Otherwise the frame is stretched
  // to the picture size with the profile's options.
  if (engine.screen.shown) {
    m_frames.Publish(m_presenter.Sharp(frame.pixels(), frame.width, frame.height, engine.picture.pixelRatio.load()));
  } else {
    const QSize picture(engine.picture.width.load(), engine.picture.height.load());
    const PresentOptions options{engine.profile.presentHiddenBottomRows, engine.profile.presentHalftone};
    m_frames.Publish(m_presenter.Stretch(frame.pixels(), frame.width, frame.height, picture, options));
  }
  // Repaints are coalesced: only the first frame since the last RepaintVideo posts one.
  if (!m_repaintPending.exchange(true)) QMetaObject::invokeMethod(this, &ViewerApp::RepaintVideo, Qt::QueuedConnection);
}

void ViewerApp::RepaintVideo() {
  // The flag is cleared before update, so a frame published after this point posts a new repaint.
  m_repaintPending.store(false);
  if (m_video) m_video->update();
}

void ViewerApp::SetPosition(int position) {
  if (auto* bar = qobject_cast<QAbstractSlider*>(m_panel->control(kIdPositionBar))) {
    // -1 (below every range) shows the bar at its start.
    const QSignalBlocker quiet(bar);
    // A value below the range is clamped; for example, −1 on a 0–500 bar shows 0.
    bar->setValue(std::max(position, bar->minimum()));
  }
  if (m_video && m_video->progressBar())
    m_video->progressBar()->setValue(std::max(position, m_video->progressBar()->minimum()));
}

void ViewerApp::ShowFreezePictures(bool frozen) {
  m_panel->SetControlBitmap(kIdFreeze, frozen ? "butt20" : "butt2");
  m_panel->SetControlBitmap(kIdMovieIndicator, frozen ? "frez1" : "frez2");
}

void ViewerApp::ShowChanges(const PanelChanges& changes) {
  // Pictures are applied before texts. Each entry names a control id.
  for (const auto& [id, name] : changes.pictures) m_panel->SetControlBitmap(id, name);
  for (const auto& [id, text] : changes.texts) m_panel->SetLabelText(id, QString::fromStdString(text));
}

int RunViewer(const ProgramProfile& profile, int argc, char** argv, ViewerExtras extras) {
  ViewerApp app(profile, std::move(extras));
  // Only argv[1] is used; QFile::decodeName turns it from the local file-name encoding into a
  // QString.
  if (argc > 1) app.SetInitialFile(QFile::decodeName(argv[1]));
  ui::messages::Install(app.panel());
  QObject::connect(&app, &ViewerApp::finished, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
  // Closing a window does not end the program; only finished quits the event loop.
  qApp->setQuitOnLastWindowClosed(false);
  // The relay lives until RunViewer returns, so a signal during exec ends the viewer through
  // EndOnSignal.
  const ui::SignalRelay relay([&app](int signal) { app.EndOnSignal(signal); });
  app.Start();
  QApplication::exec();
  // The status is 0 after a normal exit and the value EndOnSignal set after a signal.
  return app.exitStatus();
}

}  // namespace vq::viewer
