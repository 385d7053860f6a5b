#pragma once
// Everything in which the two viewer programs differ, in one record chosen
// once at start-up: panel layout, sizes, timer periods, buffer sizes and
// which controls and behaviours exist.
#include <QtCore/QPoint>
#include <QtCore/QRect>
#include <QtCore/QSize>
#include <QtGui/QColor>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "playback/control_ids.h"
#include "playback/playback.h"
#include "ui/about_box.h"

namespace vq::viewer {

using namespace vq::playback::ids;

enum class ControlKind { ImageButton, Image, Button, CheckBox, Label, ScrollBar, Trackbar, Frame };

// Look flags of a control, combined with |.
enum Look : std::uint32_t {
  kPlain = 0,
  kEdge = 1u << 0,         // sunken client edge
  kCentred = 1u << 1,      // centred text
  kTransparent = 1u << 2,  // no background of its own
  kRaised = 1u << 3,       // raised button, not flat
  kDisabled = 1u << 4,     // created disabled
  kClickable = 1u << 5,    // an image that sends click commands
  kSunken = 1u << 6,       // sunken frame (labels)
  kStaticEdge = 1u << 7,   // thin static edge (trackbar)
};

struct Colours {
  QColor background;
  QColor text;
};

struct ControlSpec {
  int id = 0;  // 0: the skin image of panorec, which has no identifier
  ControlKind kind = ControlKind::Label;
  int x = 0, y = 0, w = 0, h = 0;  // dialog units; images take their bitmap's size
  std::string content;             // bitmap name or text
  std::uint32_t look = kPlain;
  std::optional<Colours> colours;
  std::optional<std::string> tooltip;  // texts keep their blanks
};

struct ViewerProfile {
  std::string programName;  // "panorec" or "panoview"
  std::string panelTitle;
  QSize panelUnits;         // dialog units
  double unitX = 1.5;       // pixels per horizontal dialog unit
  double unitY = 1.6;       // pixels per vertical dialog unit
  bool panelOnTop = false;
  std::vector<QPoint> region;  // window outline in pixels
  std::vector<ControlSpec> controls;  // created with the panel, in order
  std::vector<ControlSpec> display;   // added at power-on, in order

  int offTimerMs = 1000;
  // The load dialog's initial name and filter ("|"-separated, as written).
  std::string loadInitialName = "*.avi;*.jpg";
  std::string loadFilter =
      "VQ Files (*.AVI,*.JPG,*.JPEG,*.MP4,*.MOV,*.MKV,*.WEBM,*.M4V)|*.avi;*.jpg;*.jpeg;*.mp4;*.mov;*.mkv;*.webm;*.m4v|";

  bool topLevelVideo = true;  // panorec: own window with status bar
  QPoint videoChildPos{28, 46};  // panoview: place inside the panel, pixels
  bool exitSound = false;     // panoview: EWAVE on exit
  bool helpButton = false;    // panoview
  // panoview's full-size mode: where the listed controls go (dialog units);
  // every other control leaves the window. Empty: no such mode.
  std::vector<std::pair<int, QPoint>> fullSizeLayout;

  ui::AboutBoxSpec about;
};

const ViewerProfile& PanorecViewerProfile();
const ViewerProfile& PanoviewViewerProfile();

// Everything in which one program differs from the other, chosen once in main().
struct ProgramProfile {
  ViewerProfile viewer;                // windows, panel, dialogs
  playback::PlaybackProfile playback;  // engine, movie loop, loop pacing
};
const ProgramProfile& PanorecProgram();
const ProgramProfile& PanoviewProgram();

// The spec of control `id` in the creation table or the display, if any.
const ControlSpec* FindControlSpec(const ViewerProfile& profile, int id);

// Tooltip text for control `id`: its table text, or empty for controls without one.
std::string ToolTipFor(const ViewerProfile& profile, int id);


}  // namespace vq::viewer
