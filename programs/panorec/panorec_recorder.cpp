/*
 * Builds the viewer extras whose attachRecorder hook connects the recorder to the control panel's
 * widgets and to the app's UI thread, playback and engine. The first call makes the recorder;
 * later calls return the same one, so its settings persist.
 */
#include "programs/panorec/panorec_recorder.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>

namespace vq::recorder {

viewer::ViewerExtras PanorecRecorder::Extras() {
  viewer::ViewerExtras extras;
  extras.attachRecorder = [this](viewer::ViewerApp& app) -> playback::RecorderHooks* {
    // Later calls return the recorder made first, still using the panel widgets looked up then.
    if (m_recorder) return m_recorder.get();
    viewer::ControlPanel* panel = app.panel();
    RecorderWidgets w;
    w.recordBox = qobject_cast<QCheckBox*>(panel->control(kIdStillRecord));
    w.fpsButton = panel->control(kIdFps);
    w.indicator = qobject_cast<QLabel*>(panel->control(kIdRecordIndicator));
    w.owner = panel;
    // The video window is made anew at every Power On: looked up when used.
    w.setStatusText = [&app](const QString& text) {
      if (viewer::VideoWindow* video = app.videoWindow())
        if (viewer::StatusBar* status = video->statusBar()) status->setPartText(0, text);
    };
    // These callbacks hold the app by reference and reach it only when the recorder calls them.
    w.runOnUi = [&app](std::function<void()> job) { app.RunOnUi(job); };
    w.clearMotion = [&app] { app.playback().StopMotion(); };
    w.frameSize = [&app] {
      const Engine* engine = app.engine();
      // An empty size when the app has no engine.
      return engine ? PixelSize{engine->frame.width, engine->frame.height} : PixelSize{};
    };
    m_recorder = std::make_unique<Recorder>(std::move(w));
    return m_recorder.get();
  };
  return extras;
}

}  // namespace vq::recorder
