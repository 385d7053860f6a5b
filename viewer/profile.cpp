/*
 * Builds the two viewer programs' fixed records from shared tables in which each row carries a
 * control's place in both programs. PanelFor and DisplayFor take one program's places from those
 * rows, drop the controls that program lacks, and apply the per-program changes to identifiers,
 * looks and rows. MakePanorec and MakePanoview fill in the rest of each record: unit scales,
 * window outline, timers, load dialog and about box. The accessors build each record once, on
 * first call, in function-local statics, so the references they return stay valid for the rest of
 * the run. FindControlSpec and ToolTipFor search a built record, its display before its panel.
 */
#include "viewer/profile.h"

#include <array>

namespace vq::viewer {
namespace {

// Compared by equality only, so any other x counts as present, even the negative ones in the table
// such as -1000 or -2000.
constexpr int kAbsent = -32768;  // the program has no such control

struct Place {
  // A Place written as {} in a row keeps x = kAbsent, so that program gets no such control. {0, 0}
  // is a real place at the origin with zero size, used for images, which take their bitmap's size.
  int x = kAbsent, y = 0, w = 0, h = 0;
};

// One row of the panel table with the places of both programs.
struct Row {
  int id;
  ControlKind kind;
  Place rec;
  Place view;
  const char* content;
  std::uint32_t look;
  std::optional<Colours> colours;
  const char* tooltip;  // nullptr: none
  // Left out of most rows. ToSpec uses it only for panoview, and only when it is set; otherwise
  // both programs share `colours`.
  std::optional<Colours> viewColours = std::nullopt;  // panoview, where it differs
};

// Argument order is background, then text, so a row's C(a, b) paints b on a.
Colours C(QColor bg, QColor fg) { return {bg, fg}; }

const QColor kLcd(175, 196, 176), kLcdInk(41, 100, 65), kInfo(136, 200, 229), kBlue(0, 0, 255);

using K = ControlKind;

// Returns a fresh vector on each call, in creation order. Both programs read the same rows, one
// through `rec` and one through `view`.
std::vector<Row> PanelRows() {
  // Shared by the four size buttons and the middle window button 8702, so all five show the same
  // tooltip.
  const char* full = "Full size/Restore ";
  return {
      {1000, K::Image, {0, 0}, {0, 0}, "SKIN", kPlain, {}, nullptr},
      {3270, K::Image, {}, {-2000, -2000}, "caption", kEdge, {}, nullptr},
      {1002, K::Label, {}, {3, 1, 390, 12}, " Kelvara Video", kTransparent, C(Qt::transparent, Qt::white), nullptr},
      {1003, K::Button, {}, {-1000, 312, 427, 20}, "", kDisabled, {}, nullptr},
      {1004, K::ImageButton, {}, {-1000, 312, 72, 14}, "load2", kPlain, {}, "Load new virtual reality file"},
      {3002, K::ImageButton, {126, 26, 72, 16}, {243, 24, 72, 16}, "butt14", kEdge, {}, "Load new virtual reality file"},
      {3003, K::ImageButton, {}, {243, 39, 72, 16}, "butt34", kEdge, {}, " Help about viewer "},
      {3001, K::ImageButton, {126, 41, 72, 16}, {243, 134, 72, 16}, "power1", kEdge, {}, " Power ON/OFF "},
      {3004, K::ImageButton, {126, 56, 72, 16}, {243, 54, 72, 16}, "butt24", kEdge, {}, " Freeze/Play video stream "},
      {3005, K::ImageButton, {142, 126, 56, 18}, {142, 224, 56, 18}, "qual11", kEdge, {}, " quality mode [DRAFT] "},
      {3006, K::ImageButton, {142, 144, 56, 18}, {142, 242, 56, 18}, "qual21", kEdge, {}, " quality mode [MIXED] "},
      {3007, K::ImageButton, {142, 162, 56, 18}, {142, 260, 56, 18}, "qual31", kEdge, {}, " quality mode [HIGH] "},
      {3911, K::ImageButton, {53, 162, 89, 18}, {53, 260, 89, 18}, "about", kEdge, {}, " About "},
      {3009, K::ImageButton, {-3, 126, 56, 18}, {-3, 224, 56, 18}, "soft1", kEdge, {}, " Soften effect "},
      {3008, K::ImageButton, {-3, 144, 56, 18}, {-3, 242, 56, 18}, "butt21", kEdge, {}, " Sharpen effect "},
      {3010, K::ImageButton, {-3, 162, 56, 18}, {-3, 260, 56, 18}, "butt31", kEdge, {}, " Sound OFF/ON "},
      {3855, K::CheckBox, {67, 73, 123, 9}, {}, "Still Record", kDisabled, C({170, 162, 0}, {90, 83, 0}), "Write Still AVI movie"},
      {3858, K::ImageButton, {67, 42, 10, 30}, {}, "fps", kDisabled, {}, "Set FPS for output AVI"},
      {3878, K::Label, {68, 31, 9, 9}, {}, "", kSunken | kEdge, C({128, 128, 128}, {0, 0, 0}), "The Still AVI, Record Indicator"},
      {3907, K::ImageButton, {78, 27, 16, 15}, {245, 72, 16, 15}, "lup1", kPlain, {}, " Zoom out "},
      {3902, K::ImageButton, {94, 27, 16, 15}, {261, 72, 16, 15}, "up1", kPlain, {}, " moving Up "},
      {3908, K::ImageButton, {110, 27, 16, 15}, {277, 72, 16, 15}, "rup1", kPlain, {}, " Zoom in "},
      {3900, K::ImageButton, {78, 42, 16, 15}, {245, 87, 16, 15}, "left1", kPlain, {}, " moving Left "},
      {3904, K::ImageButton, {94, 42, 16, 15}, {261, 87, 16, 15}, "stop1", kPlain, {}, " stop "},
      {3901, K::ImageButton, {110, 42, 16, 15}, {277, 87, 16, 15}, "right1", kPlain, {}, " moving Right "},
      {3917, K::ImageButton, {78, 57, 16, 15}, {245, 102, 16, 15}, "ldown1", kPlain, {}, " Sound down "},
      {3903, K::ImageButton, {94, 57, 16, 15}, {261, 102, 16, 15}, "down1", kPlain, {}, " moving Down "},
      {3918, K::ImageButton, {110, 57, 16, 15}, {277, 102, 16, 15}, "rdown1", kPlain, {}, " Sound up "},
      {3920, K::Image, {0, 83}, {0, 90}, "nights1", kClickable, {}, " Inverse control "},
      {3921, K::Image, {0, 97}, {0, 105}, "nights3", kClickable, {}, " Noise control "},
      {3922, K::Image, {0, 111}, {0, 120}, "nights5", kClickable, {}, " Fog control "},
      {3421, K::Button, {17, 31, 40, 11}, {}, "Small", kPlain, {}, full},
      {3422, K::Button, {17, 43, 40, 11}, {}, "Standard", kPlain, {}, full},
      {3423, K::Button, {17, 55, 40, 11}, {}, "Wide", kPlain, {}, full},
      {3424, K::Button, {17, 67, 40, 11}, {}, "Full size", kPlain, {}, full},
      {6000, K::Trackbar, {181, 83, 10, 42}, {181, 180, 10, 42}, "", kStaticEdge, C({200, 190, 70}, Qt::black), " Viewing speed control "},
      {8701, K::ImageButton, {145, 1, 11, 11}, {265, 11, 11, 11}, "os1", kRaised, {}, " Minimize viewer "},
      {8702, K::ImageButton, {156, 1, 11, 11}, {276, 11, 11, 11}, "os2", kRaised, {}, full},
      {8703, K::ImageButton, {167, 1, 11, 11}, {287, 11, 11, 11}, "os3", kRaised, {}, " Power ON/OFF "},
      {4801, K::Label, {23, 92, 30, 8}, {23, 188, 30, 8}, "", kCentred, C(kLcd, kLcdInk), nullptr},
      {4802, K::Label, {23, 102, 149, 8}, {23, 198, 149, 8}, "", kCentred, C(kLcd, {61, 120, 85}), nullptr},
      {3011, K::ScrollBar, {18, 16, 160, 8}, {18, 12, 215, 10}, "", kRaised | kEdge, C({240, 220, 0}, Qt::black), "Select video stream position", C({200, 180, 0}, Qt::black)},
      {4500, K::Label, {54, 126, 87, 36}, {54, 224, 87, 36}, "", kSunken | kEdge, C(kInfo, Qt::black), nullptr},
      {4501, K::Label, {57, 132, 80, 28}, {57, 227, 82, 18}, "Kelvara 360 Video\nimmersive panoramas", kCentred, C(kInfo, {100, 20, 170}), nullptr, C(kInfo, kBlue)},
  };
}

// The display added at power-on; y values of panorec. panoview lies 97 units
// lower, the "type" row 98.
std::vector<Row> DisplayRows() {
  // Only `rec` is filled in these rows. DisplayFor reads `rec` for both programs and moves
  // panoview's rows down itself.
  return {
      {4701, K::Label, {23, 91, 19, 8}, {}, "mode", kCentred, C(kLcdInk, kLcd), nullptr},
      {4001, K::Label, {43, 91, 20, 8}, {}, "high", kPlain, C(kLcd, kLcdInk), nullptr},
      {4702, K::Label, {23, 100, 19, 8}, {}, "effect", kPlain, C(kLcdInk, kLcd), nullptr},
      {4002, K::Label, {43, 100, 20, 8}, {}, "off", kPlain, C(kLcd, kLcdInk), nullptr},
      {4703, K::Label, {23, 109, 12, 8}, {}, "file", kCentred, C(kLcdInk, kLcd), nullptr},
      {4003, K::Label, {37, 109, 90, 8}, {}, "internal", kPlain, C({195, 216, 196}, kLcdInk), nullptr},
      {4704, K::Label, {67, 91, 23, 8}, {}, "sound", kCentred, C(kLcdInk, kLcd), nullptr},
      {4004, K::Label, {92, 91, 18, 8}, {}, "off", kPlain, C(kLcd, kLcdInk), nullptr},
      {1001, K::Frame, {67, 100, 40, 8}, {}, "", kPlain, {}, nullptr},
      {4008, K::Label, {69, 102, 1, 4}, {}, "", kPlain, C({61, 160, 145}, {61, 160, 145}), nullptr},
      {4501, K::Label, {57, 130, 21, 8}, {}, "video", kCentred, C(kBlue, kInfo), nullptr},
      {4502, K::Label, {57, 139, 21, 8}, {}, "audio", kCentred, C(kBlue, kInfo), nullptr},
      {4503, K::Label, {57, 151, 21, 8}, {}, "type", kCentred, C(kBlue, kInfo), nullptr},
      {4511, K::Label, {79, 130, 60, 8}, {}, "", kPlain, C(kInfo, kBlue), nullptr},
      {4512, K::Label, {79, 139, 60, 8}, {}, "off", kPlain, C(kInfo, kBlue), nullptr},
      {4513, K::Label, {79, 151, 32, 8}, {}, "off", kPlain, C(kInfo, kBlue), nullptr},
      {4514, K::Label, {117, 151, 21, 8}, {}, "Jpeg", kCentred, C({150, 225, 240}, {45, 120, 140}), nullptr},
      {4000, K::Image, {132, 92}, {}, "speed1", kPlain, {}, nullptr},
      {4007, K::Image, {110, 91}, {}, "mode2", kPlain, {}, nullptr},
      {4005, K::Image, {160, 108}, {}, "sound1", kPlain, {}, nullptr},
      {4006, K::Image, {149, 108}, {}, "sharp3", kPlain, {}, nullptr},
      {4009, K::Image, {126, 108}, {}, "frez3", kPlain, {}, nullptr},
      {4010, K::Image, {138, 108}, {}, "sharp5", kPlain, {}, nullptr},
  };
}

// Copies one row at one chosen place into a spec. The colours come from viewColours only when both
// panoview is set and the row has them; otherwise they come from `colours`, which may be empty.
ControlSpec ToSpec(const Row& row, const Place& at, bool panoview) {
  ControlSpec spec;
  spec.id = row.id;
  spec.kind = row.kind;
  spec.x = at.x;
  spec.y = at.y;
  spec.w = at.w;
  spec.h = at.h;
  spec.content = row.content;
  spec.look = row.look;
  spec.colours = panoview && row.viewColours ? row.viewColours : row.colours;
  // A null tooltip leaves spec.tooltip unset, which is not the same as an empty text. Blanks are
  // kept, as in " Zoom out ".
  if (row.tooltip) spec.tooltip = row.tooltip;
  return spec;
}

// Keeps the table order, which is the creation order. Example: 3270 has no `rec` place, so panorec
// skips it; 3855 has no `view` place, so panoview skips it.
std::vector<ControlSpec> PanelFor(bool panoview) {
  std::vector<ControlSpec> out;
  for (const Row& row : PanelRows()) {
    const Place& at = panoview ? row.view : row.rec;
    if (at.x == kAbsent) continue;
    ControlSpec spec = ToSpec(row, at, panoview);
    if (!panoview) {
      if (row.id == 1000) spec.id = 0;  // panorec's skin has no identifier
    } else {
      spec.look &= ~kRaised;  // only panorec's window buttons are raised
      // 3011's table look already includes kRaised. This line puts back what the line above
      // cleared, so the scroll bar stays raised in both programs.
      if (row.id == 3011) spec.look |= kRaised;
    }
    out.push_back(spec);
  }
  return out;
}

// Every display row is used in both programs, because none is absent. Panorec keeps the table's y.
std::vector<ControlSpec> DisplayFor(bool panoview) {
  std::vector<ControlSpec> out;
  for (const Row& row : DisplayRows()) {
    ControlSpec spec = ToSpec(row, row.rec, panoview);
    // Example: "video" (4501) moves from y 130 to 227, while "type" (4503) moves from 151 to 249,
    // one unit further than the rest of the display.
    if (panoview) spec.y += (row.id == 4503 || row.id == 4513 || row.id == 4514) ? 98 : 97;
    else if (row.id == 1001) spec.id = 0;  // panorec's gauge frame has no identifier
    out.push_back(spec);
  }
  return out;
}

// 200 × 195 units over 295 × 315 pixels gives 1.475 pixels per horizontal unit and about 1.615 per
// vertical unit. Any field not set here keeps ViewerProfile's default, such as the 1000 ms off
// timer, the top-level video window and no full-size layout.
ViewerProfile MakePanorec() {
  ViewerProfile p;
  p.programName = "panorec";
  p.panelTitle = "Zentro 360 Video";
  p.panelUnits = {200, 195};
  p.unitX = 295.0 / 200.0;
  p.unitY = 315.0 / 195.0;
  p.panelOnTop = true;
  // Eight points: a rectangle whose corners are cut off diagonally, 15 pixels along each side.
  p.region = {{17, 2}, {280, 2}, {295, 17}, {295, 299}, {280, 314}, {17, 314}, {2, 299}, {2, 17}};
  p.controls = PanelFor(false);
  p.display = DisplayFor(false);
  p.about.caption = "Kelvara 360 Video";
  // The about box uses the panel's own unit scale.
  p.about.unitX = p.unitX;
  p.about.unitY = p.unitY;
  return p;
}

ViewerProfile MakePanoview() {
  ViewerProfile p;
  p.programName = "panoview";
  p.panelTitle = "VQ 360 Video";
  // 318 units across (not 311) so the right-hand column, which reaches
  // x = 315, lies inside the 469-pixel skin.
  p.panelUnits = {318, 290};
  // 469 / 318 ≈ 1.475, about the same horizontal scale as panorec. The vertical scale is 474 / 290
  // ≈ 1.634.
  p.unitX = 469.0 / 318.0;
  p.unitY = 474.0 / 290.0;
  p.panelOnTop = false;
  // Sixteen points; the first and last are both (18, 2).
  p.region = {{18, 2},    {68, 2},    {78, 2},    {455, 2},   {468, 15},  {468, 248},
              {463, 255}, {298, 350}, {295, 355}, {295, 457}, {280, 473}, {15, 473},
              {1, 459},   {1, 15},    {15, 2},    {18, 2}};
  p.controls = PanelFor(true);
  p.display = DisplayFor(true);
  p.offTimerMs = 800;
  p.loadInitialName = "*.AVI;*.jpg";
  // Patterns are written in capitals, unlike the default filter's lower-case ones.
  p.loadFilter =
      "VQ Files (*.AVI,*.JPG,*.JPEG,*.MP4,*.MOV,*.MKV,*.WEBM,*.M4V)|*.AVI;*.JPG;*.JPEG;*.MP4;*.MOV;*.MKV;*.WEBM;*.M4V|";
  // The video window becomes a child of the panel, placed at videoChildPos.
  p.topLevelVideo = false;
  // Fourteen controls keep a place in full-size mode, given in dialog units. Example: the scroll
  // bar 3011 moves to (94, 316).
  p.fullSizeLayout = {{3270, {3, 0}},    {1003, {3, 312}},  {3900, {5, 313}},  {3904, {21, 313}},
                      {3901, {37, 313}}, {3907, {57, 313}}, {3908, {73, 313}}, {3011, {94, 316}},
                      {3917, {314, 313}}, {3918, {330, 313}}, {1004, {352, 314}}, {8701, {395, 1}},
                      {8702, {406, 1}},  {8703, {417, 1}}};
  p.exitSound = true;
  p.helpButton = true;
  p.about.caption = "VQ TOOLS";
  p.about.titleRect = {45, 5, 140, 30};
  p.about.linkSplit = 70;
  p.about.fadeStep = 4;
  p.about.fadeSleepMs = 8;
  p.about.unitX = p.unitX;
  p.about.unitY = p.unitY;
  return p;
}

}  // namespace

// Built on the first call only. Initialising the static is thread-safe by the language's rules,
// and every call returns the same object.
const ViewerProfile& PanorecViewerProfile() {
  static const ViewerProfile profile = MakePanorec();
  return profile;
}

const ViewerProfile& PanoviewViewerProfile() {
  static const ViewerProfile profile = MakePanoview();
  return profile;
}

const ProgramProfile& PanorecProgram() {
  // Holds its own copy of the viewer record, built through PanorecViewerProfile, alongside the
  // playback part.
  static const ProgramProfile profile{PanorecViewerProfile(), playback::PanorecPlayback()};
  return profile;
}

const ProgramProfile& PanoviewProgram() {
  static const ProgramProfile profile{PanoviewViewerProfile(), playback::PanoviewPlayback()};
  return profile;
}

// Returns a pointer into the profile's vectors, valid as long as the profile lives. Asking for id
// 0 always gives null, so the unnamed skin and gauge frame cannot be looked up.
const ControlSpec* FindControlSpec(const ViewerProfile& profile, int id) {
  // The display is looked at first: 4501 is the notice before power-on and the
  // "video" key after it, and only the panel's 4501 has no tooltip either way.
  for (const auto* table : {&profile.display, &profile.controls})
    for (const ControlSpec& spec : *table)
      if (spec.id == id && id != 0) return &spec;
  return nullptr;
}

std::string ToolTipFor(const ViewerProfile& profile, int id) {
  const ControlSpec* spec = FindControlSpec(profile, id);
  // Empty both for an unknown id and for a control without a tooltip. A found text keeps its
  // blanks.
  return spec && spec->tooltip ? *spec->tooltip : std::string();
}

}  // namespace vq::viewer
