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

#include "ui/about_box.h"

namespace vq::viewer {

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
  QSize startPicture{480, 360};  // picture size before any source is prepared
  std::size_t workBufferBytes = 2'000'000;

  // View defaults applied by ViewerSetup.
  float defaultFov = 96, fovMin = 24, fovMax = 96;
  std::int32_t defaultSpeed = 5;

  bool topLevelVideo = true;  // panorec: own window with status bar
  QPoint videoChildPos{28, 46};  // panoview: place inside the panel, pixels
  bool smoothPresent = true;  // panorec: halftone stretch of the top fh − 2 rows
  bool exitSound = false;     // panoview: EWAVE on exit
  bool helpButton = false;    // panoview

  ui::AboutBoxSpec about;
};

const ViewerProfile& PanorecViewerProfile();
const ViewerProfile& PanoviewViewerProfile();

// The spec of control `id` in the creation table or the display, if any.
const ControlSpec* FindControlSpec(const ViewerProfile& profile, int id);

// Tooltip text for control `id`: its table text, or empty for controls without one.
std::string ToolTipFor(const ViewerProfile& profile, int id);

// Control identifiers used across the viewer.
enum ControlId : int {
  kIdPower = 3001, kIdLoad = 3002, kIdHelp = 3003, kIdFreeze = 3004,
  kIdDraft = 3005, kIdMixed = 3006, kIdHigh = 3007, kIdSharpen = 3008, kIdSoften = 3009,
  kIdSound = 3010, kIdPositionBar = 3011, kIdAbout = 3911,
  kIdLeft = 3900, kIdRight = 3901, kIdUp = 3902, kIdDown = 3903, kIdStop = 3904,
  kIdMagnify = 3907, kIdWiden = 3908, kIdSoundDown = 3917, kIdSoundUp = 3918,
  kIdInverse = 3920, kIdNoise = 3921, kIdFog = 3922,
  kIdStillRecord = 3855, kIdFps = 3858, kIdRecordIndicator = 3878,
  kIdSmall = 3421, kIdStandard = 3422, kIdWide = 3423, kIdFullSize = 3424,
  kIdSpeed = 6000, kIdMinimize = 8701, kIdFullRestore = 8702, kIdClose = 8703,
  kIdClock = 4801, kIdPrompt = 4802, kIdInfoScreen = 4500, kIdNotice = 4501,
  kIdSizeText = 4511, kIdAudioText = 4512, kIdTypeText = 4513, kIdSourceType = 4514,
  kIdQualityText = 4001, kIdEffectText = 4002, kIdFileText = 4003, kIdVolumeText = 4004,
  kIdVolumeGauge = 4008, kIdSpeedIndicator = 4000, kIdModeIndicator = 4007,
  kIdSoundIndicator = 4005, kIdFilterIndicator = 4006, kIdMovieIndicator = 4009,
  kIdEffectIndicator = 4010,
};

}  // namespace vq::viewer
