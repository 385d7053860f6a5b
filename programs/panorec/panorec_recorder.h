#pragma once
// panorec's recorder on the viewer's windows: the record check box (3855),
// the FPS button (3858) and the record indicator (3878) of the control panel,
// part 0 of the video window's status bar, the panel as owner of the
// dialogs. The recorder is made at the first Power On and kept, with its
// settings, until the program ends.
//
// Usage: a PanorecRecorder that outlives the ViewerApp, and its Extras()
// passed to the ViewerApp (or RunViewer).
#include <memory>

#include "recorder/recorder.h"
#include "viewer/viewer_app.h"

namespace vq::recorder {

class PanorecRecorder {
 public:
  viewer::ViewerExtras Extras();
  // Null before the first Power On.
  Recorder* recorder() const { return m_recorder.get(); }

 private:
  std::unique_ptr<Recorder> m_recorder;
};

}  // namespace vq::recorder
