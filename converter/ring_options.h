#pragma once
// How the batch commands (`vq unwrap`, `vq convert`) obtain the ring geometry.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "converter/ring_geometry.h"

namespace vq {

// "XPOS,YPOS,XSIZE,YSIZE,INNER": five whole numbers in preview coordinates.
[[nodiscard]] bool ParseRingGeometry(std::string_view text, RingGeometry& out);
// The same five numbers written the way ParseRingGeometry reads them.
std::string FormatRingGeometry(const RingGeometry& geometry);

// The geometry given on the command line if any; else the settings file named
// there, which must exist and carry our signature; else "vq_vpc.ini" in the
// current directory as the converter window would read it; else the defaults.
[[nodiscard]] bool ResolveRingGeometry(const std::optional<RingGeometry>& given,
                                       const std::optional<std::filesystem::path>& settingsFile,
                                       RingGeometry& out, std::string& error);

}  // namespace vq
