#pragma once
// What the record controls set, and the rules by which they read the user's
// input. Window-free.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace vq::recorder {

// Held by the viewer from start-up to exit; not saved. The UI thread writes
// every field; the movie loop reads `armed` once per run, and the rest through
// the UI thread when a recording starts.
struct RecordSettings {
  std::atomic<bool> armed{false};
  std::string outputPath;  // whole, however long (UI thread only)
  std::atomic<std::int32_t> fpsCorrection{0};  // whole frames per second added to the rate
  std::atomic<bool> soundOff{false};           // "Audio stream Off"
};

inline constexpr std::int32_t kMaxFpsCorrection = 1000;

// The FPS dialog's reading of its correction text: leading blanks skipped, an
// optional sign, a decimal number read as far as it goes ("+3", "-2", "0
// automatic", "7", "2.5"); no digits gives 0. Rounded to the nearest whole
// number, ties to even, then kept within ±kMaxFpsCorrection.
std::int32_t ReadFpsCorrection(std::string_view text);

// The record check box's caption for an output file: its last path component
// (after the last "/" or "\"), in lower case, up to its first ".".
// "C:\Movies\Tour.One.avi" and "/films/Tour.One.avi" give "tour".
std::string RecordCaption(std::string_view path);

}  // namespace vq::recorder
