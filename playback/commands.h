#pragma once
// The command table of the viewers' on state: what a click on a panel control
// changes in the view settings and which pictures and texts the panel shows
// for it. Window-free: the windows apply the returned changes.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine.h"

namespace vq::playback {

// What the panel shows after a command: bitmaps and label texts by control id.
struct PanelChanges {
  std::vector<std::pair<int, std::string>> pictures;
  std::vector<std::pair<int, std::string>> texts;
  void Picture(int id, std::string name) { pictures.emplace_back(id, std::move(name)); }
  void Text(int id, std::string text) { texts.emplace_back(id, std::move(text)); }
};

// Panel-side state of the commands that is not part of the view.
struct CommandState {
  bool magnify = false;  // magnify and widen toggles: at most one set
  bool widen = false;
};

// Quality buttons: `quality` := mode, with the pictures and texts of the mode.
PanelChanges SetQualityMode(ViewState& view, std::int32_t mode);

// Sharpen/soften (3008, 3009) and inverse/noise/fog (3920-3922): each group
// all off or exactly one on. Returns false for another id.
bool ToggleEffect(ViewState& view, int id, PanelChanges& changes);

}  // namespace vq::playback
