// vq jpeg IN.bmp OUT.jpg [--quality Q]: the converter's JPEG encoder on a BMP.
#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>

#include "jpeg/jpeg_encoder.h"
#include "media/still/bmp.h"
#include "media/message.h"
#include "programs/vq/command.h"
#include "programs/vq/picture_names.h"

namespace vq::cli {
namespace {

int RunJpeg(std::span<char* const> args);

// The command's name, its usage text and the function that runs it; the registration on the next
// line makes it known by that name.
const Command kJpeg{"jpeg", "IN.bmp OUT.jpg [--quality Q]", RunJpeg};
const CommandRegistration kRegistration(kJpeg);

int RunJpeg(std::span<char* const> args) {
  std::vector<std::string_view> files;
  std::int32_t quality = kJpegDefaultQuality;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // The value is taken either from the next argument or from after the equals sign, so
    // "--quality 90" and "--quality=90" set the same thing.
    if (arg == "--quality" || arg.starts_with("--quality=")) {
      std::string_view value;
      if (arg == "--quality") {
        // The increment consumes the value, so the loop then resumes after it.
        if (++i == args.size()) return UsageError(kJpeg, "--quality needs a value");
        value = args[i];
      } else {
        value = arg.substr(std::string_view("--quality=").size());
      }
      // Parsed as long long, so a large number such as 500 reaches the range check below and gets
      // the default with a note, rather than a usage error.
      long long q = 0;
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), q);
      if (ec != std::errc() || end != value.data() + value.size())
        return UsageError(kJpeg, "quality must be a whole number");
      // Out of 50..100 means the default, as for every caller of the encoder;
      // a script is told so rather than left to guess.
      quality = q < 50 || q > 100 ? kJpegDefaultQuality : static_cast<std::int32_t>(q);
      // The run goes on after this note; only a value that is not a number stops it.
      if (q < 50 || q > 100)
        std::fprintf(stderr, "vq jpeg: quality %lld is outside 50 to 100; the encoder uses %d\n", q,
                     static_cast<int>(kJpegDefaultQuality));
    } else if (arg.starts_with("--")) {
      // A single dash followed by text, such as "-x", does not start with "--" and is taken as a
      // file name.
      return UsageError(kJpeg, "unknown option " + std::string(arg));
    } else {
      files.push_back(arg);
    }
  }
  if (files.size() != 2) return UsageError(kJpeg, "expected an input BMP and an output JPEG");
  if (!IsJpegName(files[1])) return UsageError(kJpeg, "OUT must end in .jpg or .jpeg");

  BmpImage bmp;
  std::string error;
  const std::filesystem::path inputs[] = {std::filesystem::path(files[0])};
  // The write is tried only after a successful read, and whichever step fails leaves its text in
  // `error`, shown once.
  if (!ReadBmp(inputs[0], bmp, error) ||
      !WriteJpegFile(std::filesystem::path(files[1]), bmp.rows.data(), bmp.width, bmp.height,
                     bmp.bitsPerPixel, quality, error, inputs)) {
    ShowMessage(error, "vq jpeg");
    return 1;
  }
  return 0;
}

}  // namespace
}  // namespace vq::cli
