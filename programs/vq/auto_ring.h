#pragma once
// `--auto` of the commands that unwrap, and `vq ring`: what a detection is
// told as, on standard output a line that `--geometry` takes back.
#include <cstdint>
#include <string>
#include <string_view>

#include "converter/ring_detect.h"
#include "converter/ring_geometry.h"

namespace vq::cli {

// "geometry: --geometry X,Y,XSIZE,YSIZE,INNER"
std::string GeometryLine(const RingGeometry& geometry);

// A confident detection replaces `geometry` with the found ring; otherwise
// "vq COMMAND: no ring found in INPUT ..." goes to standard error and
// `geometry` stays. Then the geometry line goes to standard output.
void UseDetectedRing(std::string_view command, std::string_view input, const RingDetection& found,
                     std::int32_t width, std::int32_t height, RingGeometry& geometry);

// "confidence 0.23, 0.50 needed"
std::string ConfidenceNote(const RingDetection& found);

}  // namespace vq::cli
