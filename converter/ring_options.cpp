/*
 * Converts a ring geometry to and from five comma-separated numbers, and picks the geometry a
 * batch command uses: one given on the command line as it stands, else a named settings file that
 * must load, else the current directory's file, where any failure just leaves the defaults.
 */
#include "converter/ring_options.h"

#include <charconv>
#include <cstdint>

#include "converter/settings.h"

namespace vq {

bool ParseRingGeometry(std::string_view text, RingGeometry& out) {
  std::int32_t values[5];
  const char* at = text.data();
  const char* const end = text.data() + text.size();
  for (int i = 0; i < 5; ++i) {
    if (i > 0) {
      if (at == end || *at != ',') return false;
      ++at;
    }
    // from_chars takes a leading minus but no plus sign or spaces, and a number outside int32
    // gives an error, so such text is refused.
    const auto [next, ec] = std::from_chars(at, end, values[i]);
    if (ec != std::errc()) return false;
    at = next;
  }
  // Anything after the fifth number is refused, and `out` is written only on full success.
  if (at != end) return false;
  out = {values[0], values[1], values[2], values[3], values[4]};
  return true;
}

std::string FormatRingGeometry(const RingGeometry& g) {
  return std::to_string(g.xPos) + "," + std::to_string(g.yPos) + "," + std::to_string(g.xSize) + "," +
         std::to_string(g.ySize) + "," + std::to_string(g.innerRadius);
}

bool ResolveRingGeometry(const std::optional<RingGeometry>& given,
                         const std::optional<std::filesystem::path>& settingsFile,
                         RingGeometry& out, std::string& error) {
  if (given) {
    out = *given;
    return true;
  }
  out = DefaultRingGeometry();
  if (!settingsFile) {
    // Whatever the window would start with: a foreign file means the defaults.
    (void)LoadSettings(out);
    return true;
  }
  switch (LoadSettings(out, *settingsFile)) {
    case SettingsLoad::Loaded: return true;
    case SettingsLoad::NoFile: error = "Settings file not found: " + settingsFile->string(); break;
    case SettingsLoad::WrongSignature:
      error = "Not a converter settings file: " + settingsFile->string();
      break;
  }
  return false;
}

}  // namespace vq
