#pragma once
// The codec options that every `vq` command writing a movie takes:
// --codec NAME, --keyint N, --bitrate KBIT/S | --quality 0-100.
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "media/movie/movie_file.h"

namespace vq::cli {

inline constexpr std::string_view kCodecUsage = "[--codec NAME] [--keyint N] [--bitrate KBIT/S | --quality 0-100]";

// `text` as a whole number within [low, high].
inline bool ParseInt(std::string_view text, std::int32_t low, std::int32_t high, std::int32_t& out) {
  std::int32_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v < low || v > high) return false;
  out = v;
  return true;
}

struct CodecArgs {
  avi::CompressOptions options;
  bool haveBitrate = false;
  bool haveQuality = false;
  bool haveCodec = false;  // else the output container's default applies

  explicit CodecArgs(std::string_view defaultCodec) { options.encoder = defaultCodec; }

  static bool Takes(std::string_view name) {
    return name == "--codec" || name == "--keyint" || name == "--bitrate" || name == "--quality";
  }

  // Applies option `name` (one that Takes) with `value`; the problem, or "".
  std::string Apply(std::string_view name, std::string_view value) {
    std::int32_t number = 0;
    if (name == "--codec") {
      options.encoder = value;
      haveCodec = true;
    } else if (name == "--keyint") {
      if (!ParseInt(value, 0, 1 << 20, number)) return "--keyint needs a whole number";
      options.keyFrameEvery = number;
    } else if (name == "--bitrate") {
      if (!ParseInt(value, 8, 1 << 24, number)) return "--bitrate needs kilobits per second, 8 or more";
      options.dataRateKBps = number / 8;
      haveBitrate = true;
    } else if (name == "--quality") {
      if (!ParseInt(value, 0, 100, number)) return "--quality needs a number from 0 to 100";
      options.quality = number * 100;
      haveQuality = true;
    }
    return {};
  }

  // Without --codec, the encoder players of `output`'s container expect
  // (avi::DefaultEncoder: MJPEG for AVI, H.264 for MP4, MOV, Matroska).
  void DefaultFor(const std::filesystem::path& output) {
    if (!haveCodec) options.encoder = avi::DefaultEncoder(avi::OutputContainer(output));
  }

  // After all arguments: the problem, or "".
  std::string Check() const {
    if (haveBitrate && haveQuality) return "give either --bitrate or --quality, not both";
    if (avi::FindCompressor(options.encoder) == nullptr)
      return "no codec named '" + options.encoder + "' (see vq codecs)";
    return {};
  }
};

}  // namespace vq::cli
