/*
 * Turns a ring geometry and a detection's confidence into text, and applies a detection to a
 * geometry, printing the resulting geometry line.
 */
#include "programs/vq/auto_ring.h"

#include <cstdio>

#include "converter/ring_options.h"

namespace vq::cli {
namespace {

// Fixed two decimals: 0.234f gives "0.23".
std::string TwoPlaces(float v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", static_cast<double>(v));
  return text;
}

}  // namespace

std::string GeometryLine(const RingGeometry& geometry) { return "geometry: --geometry " + FormatRingGeometry(geometry); }

std::string ConfidenceNote(const RingDetection& found) {
  return "confidence " + TwoPlaces(found.confidence) + ", " + TwoPlaces(kRingConfidenceNeeded) + " needed";
}

void UseDetectedRing(std::string_view command, std::string_view input, const RingDetection& found,
                     std::int32_t width, std::int32_t height, RingGeometry& geometry) {
  // Only a confident detection changes `geometry`; otherwise the caller's geometry is kept and
  // printed.
  if (found.Confident()) {
    geometry = GeometryFromCircles(found.circles, width, height);
  } else {
    std::fprintf(stderr, "vq %.*s: no ring found in %.*s (%s); keeping %s\n", static_cast<int>(command.size()),
                 command.data(), static_cast<int>(input.size()), input.data(), ConfidenceNote(found).c_str(),
                 FormatRingGeometry(geometry).c_str());
  }
  std::printf("%s\n", GeometryLine(geometry).c_str());
  // Flushed so a reader of a pipe gets the line at once, before any long work that follows.
  std::fflush(stdout);
}

}  // namespace vq::cli
