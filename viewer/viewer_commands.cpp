// ViewerApp's commands: loading a file, the panel's buttons and scroll bars,
// the full-size mode, about and help.
#include "viewer/viewer_app.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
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
#include "viewer/click_sound.h"

namespace vq::viewer {

using namespace playback;

// --- Fade-out and loading ---------------------------------------------------

void ViewerApp::FadeOut() {
  // Playback rendering is suppressed before the shown frame is touched, so the loop below is the
  // only code publishing frames until the next source starts. The frame is darkened in place over
  // 64 steps; afterwards the still picture is cleared and the end time is stored in m_fadeEndMs.
  Engine* engine = m_playback.engine();
  if (!engine || !m_video) return;
  m_playback.SuppressRendering(&ViewerApp::PumpWithoutInput);
  m_video->repaint();
  const QSize picture(engine->picture.width.load(), engine->picture.height.load());
  const PresentOptions plain{engine->profile.presentHiddenBottomRows, false};
  // The engine is the UI thread's until the next source starts: the frame
  // shown last (sharp or specified) fades.
  FrameBuffer& frame = ShownFrame(*engine);
  const bool sharp = engine->screen.shown;
  const qreal ratio = engine->picture.pixelRatio.load();
  auto* bytes = reinterpret_cast<std::uint8_t*>(frame.pixels());
  // Four bytes per pixel; a negative framePixels gives a count of zero, so nothing is darkened.
  const std::size_t count = std::size_t(std::max(frame.framePixels, 0)) * 4;
  // Each step lowers every byte by 4 and clamps at zero. A byte at 255 is at 3 after 63 steps and
  // reaches 0 on the 64th, so every byte ends black.
  for (int step = 0; step < 64; ++step) {
    for (std::size_t i = 0; i < count; ++i) bytes[i] = bytes[i] > 4 ? std::uint8_t(bytes[i] - 4) : 0;
    // The repainted frame goes through the same path as during playback: at the pixel ratio when
    // the sharp frame was shown, otherwise stretched to the picture size with only the
    // hidden-bottom-rows option.
    m_frames.Publish(sharp ? m_presenter.Sharp(frame.pixels(), frame.width, frame.height, ratio)
                           : m_presenter.Stretch(frame.pixels(), frame.width, frame.height, picture, plain));
    m_video->repaint();
  }
  m_playback.ClearStillPicture();
  m_video->repaint();
  m_fadeEndMs = SteadyMs();
}

// m_busy blocks re-entry and blocks the other panel commands in OnCommand while the dialog is
// open. The video is frozen and motion is stopped before the dialog opens. If the user cancels,
// only the freeze button, the movie indicator and the position are reset.
void ViewerApp::LoadNewFile() {
  if (m_busy || !m_video) return;
  m_busy = true;
  FreezeEvent freeze(true);
  QCoreApplication::sendEvent(m_video, &freeze);
  m_playback.StopMotion();
  QString name = QString::fromStdString(m_profile.viewer.loadInitialName);
  const ui::FileDialogRequest request{
      .owner = m_panel.get(),
      .title = kLoadTitle,
      .fileName = name,
      .startFolder = QDir::currentPath(),
      .filter = QString::fromStdString(m_profile.viewer.loadFilter),
      .defaultExtension = {},
      .mode = ui::FileDialogMode::Open,
  };
  if (ui::FileDialog(request, name)) {
    m_panel->repaint();
    RepaintVideo();
    // Pending paints run before OpenFile, which may fade and load for a while. Input is excluded
    // so no command can start in the meantime.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    OpenFile(name);
  }
  // The freeze button's picture is chosen by whether the new source is played as a movie.
  m_panel->SetControlBitmap(kIdFreeze, m_playback.movie() ? "butt20" : "butt24");
  m_panel->SetControlBitmap(kIdMovieIndicator, "frez1");
  SetPosition(-1);
  m_busy = false;
}

// An empty name, one of only spaces, or playback that is not ready does nothing.
void ViewerApp::OpenFile(const QString& name) {
  const std::string path = DialogName(QFile::encodeName(name).toStdString());
  if (TrimSpaces(path).empty() || !m_playback.ready()) return;
  const QString trimmed = QFile::decodeName(path.c_str());
  // m_busy is restored to the caller's value rather than cleared. Called from LoadNewFile, it
  // stays set until LoadNewFile returns.
  const bool wasBusy = std::exchange(m_busy, true);
  m_sampleIfInitialFails = false;
  m_loadConfirmedMs = SteadyMs();
  FadeOut();
  ShowChanges(SetQualityMode(*m_playback.view(), kHigh));
  // The label keeps the text before the first dot: "clip.final.mov" shows as "clip".
  m_panel->SetLabelText(kIdFileText, QFileInfo(trimmed).fileName().section('.', 0, 0));
  SwitchSource(trimmed);
  // Labelled by how it is played, which the source switch has just decided.
  m_panel->SetLabelText(kIdSourceType, SourceTypeText(trimmed, m_playback.movie()));
  m_busy = wasBusy;
}

// If SetSource refuses the name, the current source keeps running. Otherwise the old source is
// stopped, and the start is posted rather than sent, so it runs after the current handlers return.
void ViewerApp::SwitchSource(const QString& name) {
  if (!m_playback.SetSource(QFile::encodeName(name).toStdString())) return;
  StopSource();
  if (m_video) QCoreApplication::postEvent(m_video, new QEvent(kMsgStartSource));
}

// --- Commands ---------------------------------------------------------------

void ViewerApp::OnSpeedScrolled(int code, int position) { m_playback.SpeedScrolled(code, position); }

// Code 5 only moves the position and marks a drag; the seek waits for code 8. A code 8 without a
// drag, and any other code not listed as a step, is ignored.
void ViewerApp::OnPositionScrolled(int code, int position) {
  if (!m_powered || !m_playback.movie() || !m_video) return;
  const auto freeze = [this](bool on) {
    FreezeEvent e(on);
    QCoreApplication::sendEvent(m_video, &e);
  };
  if (code == 5) {  // thumb tracking
    freeze(true);
    SetPosition(position);
    m_draggingPosition = true;
    return;
  }
  // The end of a drag, and any step of the arrows, the page areas or the
  // wheel, is a complete seek. A drag leaves the movie playing; after a step
  // a movie the user froze stays frozen.
  const bool step = (code >= 0 && code <= 4) || code == 6 || code == 7;
  if (!(code == 8 && m_draggingPosition) && !step) return;
  // This is read before this handler sends its own freeze below.
  const bool stayFrozen = !m_draggingPosition && m_playback.freezeRequested();
  freeze(true);
  SetPosition(position);
  m_playback.RequestSeek(position);
  m_draggingPosition = false;
  if (stayFrozen) return;
  ShowFreezePictures(false);
  freeze(false);
}

// Magnify and widen are exclusive. Switching one on sends Shift or Control and clears the other
// flag. For example, pressing widen while magnify is on sets widen, clears magnify and sends
// Control. Switching either off stops motion.
void ViewerApp::ToggleMagnify(bool magnify) {
  bool& mine = magnify ? m_commands.magnify : m_commands.widen;
  bool& other = magnify ? m_commands.widen : m_commands.magnify;
  mine = !mine;
  if (mine) {
    m_playback.KeyDown(magnify ? kKeyShift : kKeyControl);
    other = false;
  } else {
    m_playback.StopMotion();
  }
}

void ViewerApp::OnCommand(int id) {
  // Minimize works in every state. While powered off, only power and close respond.
  if (id == kIdMinimize) return m_panel->showMinimized();
  if (!m_powered) {
    if (id == kIdPower) PowerOn();
    else if (id == kIdClose) ConfirmExit();
    return;
  }
  if (m_busy) return;
  ViewState* view = m_playback.view();
  if (!view) return;
  PanelChanges changes;
  switch (id) {
    // Once powered on, the power button asks to exit just like close.
    case kIdPower:
    case kIdClose: ConfirmExit(); break;
    case kIdLoad: LoadNewFile(); break;
    case kIdLoadFullSize:
      if (m_profile.viewer.helpButton) LoadNewFile();  // panoview's full-size load button
      break;
    case kIdHelp:
      if (m_profile.viewer.helpButton) OpenHelp();
      break;
    case kIdFreeze:
      if (!m_playback.movie() || !m_video) break;
      {
        // The toggle follows the requested freeze state, so a freeze still pending counts as
        // frozen.
        const bool frozen = m_playback.freezeRequested();
        ShowFreezePictures(!frozen);
        FreezeEvent e(!frozen);
        QCoreApplication::sendEvent(m_video, &e);
      }
      break;
    case kIdDraft: ShowChanges(SetQualityMode(*view, kDraft)); break;
    case kIdMixed: ShowChanges(SetQualityMode(*view, kMixed)); break;
    case kIdHigh: ShowChanges(SetQualityMode(*view, kHigh)); break;
    case kIdSharpen:
    case kIdSoften:
    case kIdInverse:
    case kIdNoise:
    case kIdFog:
      // Effect toggles gather their panel changes first and show them in one call.
      ToggleEffect(*view, id, changes);
      ShowChanges(changes);
      break;
    case kIdSound: m_playback.volume().ToggleMute(); break;
    case kIdSoundDown: m_playback.volume().VolumeDown(); break;
    case kIdSoundUp: m_playback.volume().VolumeUp(); break;
    case kIdLeft: m_playback.KeyDown(kKeyLeft); break;
    case kIdRight: m_playback.KeyDown(kKeyRight); break;
    case kIdUp: m_playback.KeyDown(kKeyUp); break;
    case kIdDown: m_playback.KeyDown(kKeyDown); break;
    case kIdStop: m_playback.StopMotion(); break;
    case kIdMagnify: ToggleMagnify(true); break;
    case kIdWiden: ToggleMagnify(false); break;
    case kIdAbout: ShowAbout(); break;
    case kIdStillRecord:
    case kIdFps:
      if (m_recorder) m_recorder->HandleCommand(id);
      break;
    case kIdSmall: ResizeVideoWindow(400, 300); break;
    case kIdStandard: ResizeVideoWindow(480, 360); break;
    case kIdWide: ResizeVideoWindow(640, 480); break;
    case kIdFullSize: FullScreenSize(); break;
    case kIdFullRestore:
      // With a full-size layout in the profile, this button switches the panel layout. Without
      // one, it flips m_fullSize between the whole screen and 400x300.
      if (!m_profile.viewer.fullSizeLayout.empty()) {
        SetFullSizeMode(!m_fullSizeMode);
        break;
      }
      m_fullSize = !m_fullSize;
      m_fullSize ? FullScreenSize() : ResizeVideoWindow(400, 300);
      break;
    default: break;
  }
}

void ViewerApp::SetFullSizeMode(bool on) {
  // Nothing happens without a full-size layout, or when the mode is already the one asked for.
  if (!m_video || m_profile.viewer.fullSizeLayout.empty() || on == m_fullSizeMode) return;
  m_playback.KeyUp(kKeyLeft);  // moving := false
  ControlPanel& panel = *m_panel;
  if (on) {
    m_fullSizeMode = true;
    // The panel's position is kept so switching back returns it there.
    m_panelPlace = panel.pos();
    panel.SetControlBitmap(kIdFullRestore, "os22");
    ResizeVideoWindow(640, 480);
    panel.clearMask();
    // The outline mask is dropped, so the whole 652x545 rectangle shows. The 640x480 video sits at
    // (5,24) inside it.
    panel.setFixedSize(652, 545);
    panel.move(20, 10);
    m_video->setGeometry(5, 24, 640, 480);
    SharePictureScale();
    RelocateControls(true);
  } else {
    panel.SetControlBitmap(kIdFullRestore, "os2");
    // Controls are moved back while m_fullSizeMode is still true, and the flag is cleared only
    // afterwards.
    RelocateControls(false);
    m_fullSizeMode = false;
    panel.RestoreOutline();
    ResizeVideoWindow(320, 240);
    const QSize units = m_profile.viewer.panelUnits;
    // The restored size comes from the profile's panel units, converted to pixels.
    panel.setFixedSize(panel.UnitsToPixels(0, 0, units.width(), units.height()).size());
    panel.move(m_panelPlace);
    m_video->setGeometry(QRect(m_profile.viewer.videoChildPos, QSize(320, 240)));
  }
  panel.update();
}

void ViewerApp::RelocateControls(bool fullSize) {
  ControlPanel& panel = *m_panel;
  for (int id : panel.controlIds()) {
    QWidget* w = panel.control(id);
    // (-1000,0) in units puts a control off the panel. In full-size mode that hides every control
    // the layout does not list, and in normal mode every control without a spec.
    QPoint units(-1000, 0);
    if (fullSize) {
      // If an id is listed more than once, the last entry wins.
      for (const auto& [placed, at] : m_profile.viewer.fullSizeLayout)
        if (placed == id) units = at;
    } else if (const ControlSpec* spec = FindControlSpec(m_profile.viewer, id)) {
      units = QPoint(spec->x, spec->y);
      // The top buttons come back a little lower than they were created.
      if (id == kIdLoad) units.setY(28);
      if (id == kIdHelp) units.setY(43);
      if (id == kIdFreeze) units.setY(58);
      // The full-size load button is hidden outside full-size mode.
      if (id == kIdLoadFullSize) units = QPoint(-1000, 0);
    }
    w->move(panel.UnitsToPixels(units.x(), units.y()));
  }
}

void ViewerApp::ShowAbout() { ui::RunAboutBox(m_profile.viewer.about, m_panel.get()); }

void ViewerApp::OpenHelp() {
  // The current folder first, then where the guide was installed. Nothing is
  // reported when the guide or a program for it is missing.
  const std::filesystem::path guide = FindUserGuide();
  // A relative guide path is resolved against the current folder; an absolute one is used as is.
  ui::OpenWithDesktop(QUrl::fromLocalFile(QDir::current().absoluteFilePath(QFile::decodeName(guide.c_str()))));
}

}  // namespace vq::viewer
