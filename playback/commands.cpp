/*
 * Each command first writes the new setting into the ViewState and then records, in call order,
 * the picture or text each affected control must show, so the caller only has to apply the
 * returned or filled PanelChanges. Both functions change only the controls their group touches and
 * leave every other panel entry alone.
 */
#include "playback/commands.h"

#include "playback/control_ids.h"

namespace vq::playback {

using namespace ids;

PanelChanges SetQualityMode(ViewState& view, std::int32_t mode) {
  PanelChanges c;
  view.quality = mode;
  // Every quality button gets a picture on each call, so a button left lit by the previous mode is
  // switched back as well.
  c.Picture(kIdDraft, mode == kDraft ? "qual12" : "qual13");
  c.Picture(kIdMixed, mode == kMixed ? "qual22" : "qual23");
  c.Picture(kIdHigh, mode == kHigh ? "qual32" : "qual33");
  c.Picture(kIdSpeedIndicator, mode == kDraft ? "speed2" : "speed1");
  static const char* const kModePicture[] = {"mode3", "mode1", "mode2"};
  static const char* const kModeText[] = {"draft", "mixed", "high"};
  // view.quality keeps the raw mode, but a mode outside kDraft..kHigh shows as kHigh; the clamped
  // mode itself indexes both tables.
  const int m = mode < kDraft || mode > kHigh ? kHigh : mode;
  c.Picture(kIdModeIndicator, kModePicture[m]);
  c.Text(kIdQualityText, kModeText[m]);
  return c;
}

bool ToggleEffect(ViewState& v, int id, PanelChanges& c) {
  switch (id) {
    // Turning sharpen on also clears soften and shows soften's off picture; turning it off touches
    // only sharpen's own controls.
    case kIdSharpen:
      if (!v.sharpen) {
        v.sharpen = true;
        v.soften = false;
        c.Picture(kIdSoften, "soft3");
        c.Picture(kIdSharpen, "butt22");
        c.Picture(kIdFilterIndicator, "sharp1");
        c.Text(kIdEffectText, "sharp");
      } else {
        v.sharpen = false;
        c.Picture(kIdSharpen, "butt23");
        c.Picture(kIdFilterIndicator, "sharp3");
        c.Text(kIdEffectText, "off");
      }
      return true;
    case kIdSoften:
      if (v.soften) {
        v.soften = false;
        c.Picture(kIdSoften, "soft3");
        c.Picture(kIdFilterIndicator, "sharp3");
        c.Text(kIdEffectText, "off");
      } else {
        v.soften = true;
        v.sharpen = false;
        c.Picture(kIdSoften, "soft2");
        c.Picture(kIdSharpen, "butt23");
        c.Picture(kIdFilterIndicator, "sharp2");
        c.Text(kIdEffectText, "soft");
      }
      return true;
    case kIdInverse:
    case kIdNoise:
    case kIdFog: {
      std::atomic<bool>& flag = id == kIdInverse ? v.inverse : id == kIdNoise ? v.noise : v.fog;
      static const char* const kOff[] = {"nights1", "nights3", "nights5"};
      static const char* const kOn[] = {"nights2", "nights4", "nights6"};
      static const char* const kIndicator[] = {"sharp4", "sharp6", "sharp7"};
      // The three ids are consecutive, so which is 0, 1 or 2 and indexes the kOff, kOn and
      // kIndicator tables.
      const int which = id - kIdInverse;
      if (flag) {
        flag = false;
        c.Picture(id, kOff[which]);
        c.Picture(kIdEffectIndicator, "sharp5");
        return true;
      }
      // Otherwise the pressed effect becomes the only one set; for noise, which is 1, so the loop
      // sends fog nights5, inverse nights1, noise nights4.
      v.inverse = which == 0;
      v.noise = which == 1;
      v.fog = which == 2;
      // The other two buttons show their off pictures, fog first.
      for (int other : {2, 0, 1})
        c.Picture(kIdInverse + other, other == which ? kOn[other] : kOff[other]);
      c.Picture(kIdEffectIndicator, kIndicator[which]);
      return true;
    }
    // Any other id leaves the view and the changes untouched.
    default: return false;
  }
}

}  // namespace vq::playback
