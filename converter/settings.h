#pragma once
// The converter's settings file "vq_vpc.ini": the ring geometry kept between
// runs. 43 bytes, not text: the bytes 1 and 1, a 21-character signature, then
// X-pos, Y-pos, X-size, Y-size and the inner radius as little-endian int32.
#include <filesystem>
#include <string_view>

#include "converter/ring_geometry.h"

namespace vq {

// Opened by its bare name, so it lives in the current directory.
inline constexpr std::string_view kSettingsFileName = "vq_vpc.ini";
inline constexpr std::size_t kSettingsFileSize = 43;

// Writes the file, replacing any old one only once the new one is complete
// (media/output_file.h). No message either way; returns whether all 43 bytes
// were written.
bool SaveSettings(const RingGeometry& geometry,
                  const std::filesystem::path& file = kSettingsFileName);

enum class SettingsLoad {
  NoFile,         // nothing there: `geometry` is untouched
  Loaded,         // signature matched: values from the file (see below)
  WrongSignature  // not ours (also a folder, a pipe or an unreadable file):
                  // `geometry` set to the defaults, the file left alone (the
                  // window also takes 400 × 300 as its source frame size then)
};

// Reads the file if it exists. The values are taken as stored, unchecked. A
// file that ends after a matching signature but before all five values yields
// the values it holds in full, and the defaults for the rest.
SettingsLoad LoadSettings(RingGeometry& geometry,
                          const std::filesystem::path& file = kSettingsFileName);

// Where the converter window keeps the file between runs: the folder it was
// started from first (the file there wins, as always), and a per-user copy
// ($XDG_CONFIG_HOME/vq360/vq_vpc.ini, else ~/.config/vq360/vq_vpc.ini), so that
// a start from another folder finds the ring too.
std::filesystem::path UserSettingsFile();  // "" when neither variable is set

// Reads startFolder's file when it is there, else the per-user copy.
SettingsLoad LoadStartSettings(RingGeometry& geometry, const std::filesystem::path& startFolder);

// Writes both; true when both were written.
bool SaveStartSettings(const RingGeometry& geometry, const std::filesystem::path& startFolder);

}  // namespace vq
