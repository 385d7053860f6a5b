/*
 * Reads a BMP or JPEG still into a Picture, telling the two apart by the file's first two bytes
 * rather than its ending. LooksLikePicture reads only those two bytes. ReadPicture reads the whole
 * file once within kMaxStillFileBytes. A BMP is then read again by ReadBmp and converted to BGRX
 * in `converted`, while a JPEG is decoded from the bytes already read and keeps the decoder's
 * block. A damaged JPEG becomes a warning, or an error under `strict`.
 */
#include "programs/vq/read_picture.h"

#include "media/output_file.h"
#include "media/still/bmp.h"
#include "media/still/jpeg_decode.h"
#include "media/still/still_loader.h"

namespace vq::cli {
namespace {

// A file shorter than two bytes matches neither signature, so it is reported as neither format.
bool IsBmp(const std::uint8_t* b, std::size_t n) { return n >= 2 && b[0] == 'B' && b[1] == 'M'; }
bool IsJpeg(const std::uint8_t* b, std::size_t n) { return n >= 2 && b[0] == 0xFF && b[1] == 0xD8; }

}  // namespace

bool LooksLikePicture(const std::filesystem::path& path) {
  // Through the shared reader: a pipe is refused, not waited on.
  std::vector<std::uint8_t> head;
  std::string error;
  if (!ReadInputPrefix(path, 2, head, error)) return false;
  return IsBmp(head.data(), head.size()) || IsJpeg(head.data(), head.size());
}

bool ReadPicture(const std::filesystem::path& path, Picture& out, std::string& error, std::string& warning,
                 bool strict) {
  warning.clear();
  // Read once, as a regular file without blocking: a pipe gets a reason.
  std::vector<std::uint8_t> bytes;
  if (!ReadInputFile(path, static_cast<std::uint64_t>(kMaxStillFileBytes), bytes, error)) return false;
  if (IsBmp(bytes.data(), bytes.size())) {
    // Swapping with an empty vector frees the buffer before ReadBmp loads its own copy, so two
    // copies of the file are never held at once.
    std::vector<std::uint8_t>().swap(bytes);  // ReadBmp reads the file itself
    BmpImage bmp;
    if (!ReadBmp(path, bmp, error)) return false;
    // The product is taken in 64 bits, since 50000 × 50000 = 2.5e9 would overflow a 32-bit int and
    // slip under the limit.
    if (std::int64_t{bmp.width} * bmp.height > StillPixelLimit()) {
      error = path.string() + " is too large (" + std::to_string(bmp.width) + " × " + std::to_string(bmp.height) +
              ")";
      return false;
    }
    // `block` stays null, so data() falls back to `converted`.
    out = {bmp.width, bmp.height, nullptr, ToBgrx(bmp)};
    return true;
  }
  if (!IsJpeg(bytes.data(), bytes.size())) {
    error = path.string() + ": neither a BMP nor a JPEG picture";
    return false;
  }
  StillPixels pixels;
  const JpegDecode decoded = DecodeJpeg(bytes, &pixels);
  // A failed ok() leaves nothing usable; a damaged JPEG passes ok() and is only sorted into
  // warning or error below.
  if (!decoded.ok()) {
    error = StillProblemText(path.string(), decoded);
    return false;
  }
  if (decoded.problem == StillProblem::Damaged) {
    if (strict) {
      error = StillProblemText(path.string(), decoded, true);
      return false;
    }
    warning = StillProblemText(path.string(), decoded);
  }
  // The decoder's block is moved in rather than copied, and `converted` stays empty.
  out = {pixels.width, pixels.height, std::move(pixels.block), {}};
  return true;
}

}  // namespace vq::cli
