// Playback without windows: the inputs snapshot, the command table and the
// wheel zoom, on a set-up engine with no loop running.
#include "playback/playback.h"

#include <gtest/gtest.h>

#include <cmath>

#include "playback/commands.h"
#include "playback/control_ids.h"

namespace vq::playback {
namespace {

using namespace ids;

class NullView final : public PlaybackView {
 public:
  void Notify() override {}
  void ShowFrame(const Engine&) override {}
};

class PlaybackInputs : public ::testing::Test {
 protected:
  void SetUp() override { playback.Setup(); }
  ViewState& view() { return *playback.view(); }
  // What a render step would see.
  ViewState& Applied() {
    playback.ApplyInputs();
    return view();
  }

  NullView sink;
  Playback playback{PanorecPlayback(), sink, [](std::function<void()> task) { task(); }};
};

TEST_F(PlaybackInputs, ArrowKeysSetADisplacementOfSpeedOnOneAxis) {
  view().speed = 7;
  playback.Mouse(MouseAction::Move, 3, 4, false);
  struct Case {
    int key;
    int cursorX, cursorY, anchorX, anchorY;
  };
  // Applied one after another: each key keeps the other axis' cursor.
  const Case cases[] = {
      {kKeyLeft, 0, 4, 7, 4},
      {kKeyRight, 7, 4, 0, 4},
      {kKeyUp, 7, 0, 7, 7},
      {kKeyDown, 7, 7, 7, 0},
  };
  for (const Case& c : cases) {
    playback.KeyDown(c.key);
    const ViewState& v = Applied();
    EXPECT_TRUE(v.moving.load()) << c.key;
    EXPECT_EQ(v.cursorX.load(), c.cursorX) << c.key;
    EXPECT_EQ(v.cursorY.load(), c.cursorY) << c.key;
    EXPECT_EQ(v.anchorX.load(), c.anchorX) << c.key;
    EXPECT_EQ(v.anchorY.load(), c.anchorY) << c.key;
  }
  playback.KeyUp(kKeyDown);
  EXPECT_FALSE(Applied().moving.load());
}

TEST_F(PlaybackInputs, ShiftNarrowsAndControlWidensUntilReleased) {
  playback.KeyDown(kKeyShift);
  EXPECT_TRUE(Applied().fovDecreasing.load());
  playback.KeyDown(kKeyControl);
  EXPECT_TRUE(Applied().fovIncreasing.load());
  EXPECT_FALSE(view().fovDecreasing.load());
  playback.KeyUp(kKeyControl);
  EXPECT_FALSE(Applied().fovIncreasing.load());
}

TEST_F(PlaybackInputs, DraggingWithTheLeftButtonMovesFromTheAnchor) {
  playback.Mouse(MouseAction::LeftDown, 100, 50, false);
  EXPECT_FALSE(Applied().moving.load());
  EXPECT_EQ(view().anchorX.load(), 100);
  EXPECT_EQ(view().cursorY.load(), 50);
  playback.Mouse(MouseAction::Move, 150, 60, true);
  EXPECT_TRUE(Applied().moving.load());
  EXPECT_EQ(view().cursorX.load(), 150);
  // While moving, a move without the left button alone leaves the cursor.
  playback.Mouse(MouseAction::Move, 10, 10, false);
  EXPECT_EQ(Applied().cursorX.load(), 150);
  // A drag past the left edge turns left, it does not wrap to 65535.
  playback.Mouse(MouseAction::Move, -40, 60, true);
  EXPECT_EQ(Applied().cursorX.load() - view().anchorX.load(), -140);
  playback.Mouse(MouseAction::LeftUp, -40, 60, false);
  EXPECT_FALSE(Applied().moving.load());
}

TEST_F(PlaybackInputs, SpeedTrackbarClampsAndAlwaysTurnsRight) {
  struct Case {
    int start, code, position, speed;
  };
  const Case cases[] = {{50, 3, 0, 50}, {1, 2, 0, 1}, {5, 3, 0, 6}, {5, 2, 0, 4}, {5, 5, 17, 17}, {5, 8, 30, 5}};
  for (const Case& c : cases) {
    view().speed = c.start;
    playback.StopMotion();
    playback.SpeedScrolled(c.code, c.position);
    const ViewState& v = Applied();
    EXPECT_EQ(v.speed.load(), c.speed) << c.start << " code " << c.code;
    EXPECT_TRUE(v.moving.load());
    EXPECT_EQ(v.cursorX.load() - v.anchorX.load(), c.speed);
  }
}

TEST_F(PlaybackInputs, WheelZoomStepsTheFieldOfViewWithinItsLimits) {
  const float start = view().fov.load();
  playback.WheelZoom(1);
  const float closer = Applied().fov.load();
  EXPECT_NEAR(closer, start / std::pow(1.012f, float(Playback::kWheelZoomSteps)), 1e-3);
  playback.WheelZoom(-1);
  EXPECT_NEAR(Applied().fov.load(), start, 1e-3);
  playback.WheelZoom(500);
  EXPECT_FLOAT_EQ(Applied().fov.load(), view().fovMin.load());
  playback.WheelZoom(-500);
  EXPECT_FLOAT_EQ(Applied().fov.load(), view().fovMax.load());
}

TEST_F(PlaybackInputs, ProjectionsComeWithTheLoopsNextPass) {
  playback.ChooseProjection(kFisheye);
  EXPECT_EQ(view().projection.load(), kFlat);  // not before the loop applies it
  EXPECT_EQ(Applied().projection.load(), kFisheye);
  EXPECT_EQ(playback.projection(), kFisheye);
  EXPECT_EQ(view().fov.load(), DefaultProjectionFov(kFisheye));
  playback.FlyToFlat();  // only the little planet flies back
  EXPECT_FALSE(Applied().flyToFlat.load());
  playback.ChooseProjection(kStereographic);
  playback.FlyToFlat();
  EXPECT_TRUE(Applied().flyToFlat.load());
}

TEST_F(PlaybackInputs, WithTheViewersSwitchTheWheelWidensIntoTheLittlePlanetAndBack) {
  playback.SetWidenIntoPlanet(true);
  view().tilt = 40.0f;
  playback.WheelZoom(-3);  // 18 steps out from fovMax: into the family
  EXPECT_EQ(Applied().projection.load(), kStereographic);
  EXPECT_FLOAT_EQ(view().perspective.load(), PerspectiveForWidening(view().fov.load(), view().fovMax.load()));
  EXPECT_GT(view().perspective.load(), 0.0f);
  playback.WheelZoom(-500);
  EXPECT_EQ(Applied().fov.load(), MaxProjectionFov(kStereographic, 1.0f));
  view().tilt = 150.0f;  // over the pole, as the little planet allows
  playback.WheelZoom(500);
  EXPECT_EQ(Applied().projection.load(), kFlat);
  EXPECT_FLOAT_EQ(view().fov.load(), view().fovMin.load());
  EXPECT_LE(view().tilt.load(), 90.0f);  // the flat view's limits again
}

// --- The command table -------------------------------------------------------

using Pictures = std::vector<std::pair<int, std::string>>;
using Texts = std::vector<std::pair<int, std::string>>;

TEST(Commands, QualityModesShowTheirPicturesAndTexts) {
  struct Case {
    std::int32_t mode;
    Pictures pictures;
    std::string text;
  };
  const Case cases[] = {
      {kDraft, {{kIdDraft, "qual12"}, {kIdMixed, "qual23"}, {kIdHigh, "qual33"}, {kIdSpeedIndicator, "speed2"}, {kIdModeIndicator, "mode3"}}, "draft"},
      {kMixed, {{kIdDraft, "qual13"}, {kIdMixed, "qual22"}, {kIdHigh, "qual33"}, {kIdSpeedIndicator, "speed1"}, {kIdModeIndicator, "mode1"}}, "mixed"},
      {kHigh, {{kIdDraft, "qual13"}, {kIdMixed, "qual23"}, {kIdHigh, "qual32"}, {kIdSpeedIndicator, "speed1"}, {kIdModeIndicator, "mode2"}}, "high"},
  };
  for (const Case& c : cases) {
    ViewState view;
    const PanelChanges changes = SetQualityMode(view, c.mode);
    EXPECT_EQ(view.quality.load(), c.mode);
    EXPECT_EQ(changes.pictures, c.pictures) << c.text;
    EXPECT_EQ(changes.texts, (Texts{{kIdQualityText, c.text}}));
  }
}

TEST(Commands, EffectGroupsKeepAtMostOneOn) {
  // Clicks in order, each with what it shows and the flags it leaves.
  struct Step {
    int id;
    Pictures pictures;
    Texts texts;
    bool sharpen, soften, inverse, noise, fog;
  };
  const Step steps[] = {
      {kIdSharpen, {{kIdSoften, "soft3"}, {kIdSharpen, "butt22"}, {kIdFilterIndicator, "sharp1"}}, {{kIdEffectText, "sharp"}}, true, false, false, false, false},
      {kIdSoften, {{kIdSoften, "soft2"}, {kIdSharpen, "butt23"}, {kIdFilterIndicator, "sharp2"}}, {{kIdEffectText, "soft"}}, false, true, false, false, false},
      {kIdSoften, {{kIdSoften, "soft3"}, {kIdFilterIndicator, "sharp3"}}, {{kIdEffectText, "off"}}, false, false, false, false, false},
      {kIdSharpen, {{kIdSoften, "soft3"}, {kIdSharpen, "butt22"}, {kIdFilterIndicator, "sharp1"}}, {{kIdEffectText, "sharp"}}, true, false, false, false, false},
      {kIdSharpen, {{kIdSharpen, "butt23"}, {kIdFilterIndicator, "sharp3"}}, {{kIdEffectText, "off"}}, false, false, false, false, false},
      {kIdInverse, {{kIdFog, "nights5"}, {kIdInverse, "nights2"}, {kIdNoise, "nights3"}, {kIdEffectIndicator, "sharp4"}}, {}, false, false, true, false, false},
      {kIdNoise, {{kIdFog, "nights5"}, {kIdInverse, "nights1"}, {kIdNoise, "nights4"}, {kIdEffectIndicator, "sharp6"}}, {}, false, false, false, true, false},
      {kIdFog, {{kIdFog, "nights6"}, {kIdInverse, "nights1"}, {kIdNoise, "nights3"}, {kIdEffectIndicator, "sharp7"}}, {}, false, false, false, false, true},
      {kIdFog, {{kIdFog, "nights5"}, {kIdEffectIndicator, "sharp5"}}, {}, false, false, false, false, false},
      {kIdNoise, {{kIdFog, "nights5"}, {kIdInverse, "nights1"}, {kIdNoise, "nights4"}, {kIdEffectIndicator, "sharp6"}}, {}, false, false, false, true, false},
      {kIdNoise, {{kIdNoise, "nights3"}, {kIdEffectIndicator, "sharp5"}}, {}, false, false, false, false, false},
  };
  ViewState v;
  int n = 0;
  for (const Step& s : steps) {
    PanelChanges changes;
    ASSERT_TRUE(ToggleEffect(v, s.id, changes));
    EXPECT_EQ(changes.pictures, s.pictures) << "step " << n;
    EXPECT_EQ(changes.texts, s.texts) << "step " << n;
    EXPECT_EQ(v.sharpen.load(), s.sharpen) << "step " << n;
    EXPECT_EQ(v.soften.load(), s.soften) << "step " << n;
    EXPECT_EQ(v.inverse.load(), s.inverse) << "step " << n;
    EXPECT_EQ(v.noise.load(), s.noise) << "step " << n;
    EXPECT_EQ(v.fog.load(), s.fog) << "step " << n;
    ++n;
  }
  PanelChanges none;
  EXPECT_FALSE(ToggleEffect(v, kIdPower, none));
}

TEST(PositionBarSteps, ASecondPerArrowAndTenSecondsOrATenthPerPage) {
  struct Case {
    std::int32_t frames;
    float fps;
    std::int32_t arrow, page;
  };
  for (const Case c : {Case{9000, 25.0f, 25, 250}, Case{9000, 29.97f, 30, 300}, Case{900, 25.0f, 25, 90},
                       Case{90, 25.0f, 9, 9}, Case{5, 25.0f, 1, 1}, Case{1, 0.0f, 1, 1}, Case{100000, 1e30f, 10000, 10000}}) {
    const BarSteps s = PositionBarSteps(c.frames, c.fps);
    EXPECT_EQ(s.arrow, c.arrow) << c.frames << " frames at " << c.fps;
    EXPECT_EQ(s.page, c.page) << c.frames << " frames at " << c.fps;
  }
}

}  // namespace
}  // namespace vq::playback
