#include "programs/vq/read_picture.h"


#include "engine/engine.h"
#include "media/still/bmp.h"
#include "media/output_file.h"
#include "media/still/still_loader.h"

namespace vq::cli {
namespace {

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

bool ReadPicture(const std::filesystem::path& path, Picture& out, std::string& error) {
  // Read once, as a regular file without blocking: a pipe gets a reason.
  std::vector<std::uint8_t> bytes;
  if (!ReadInputFile(path, static_cast<std::uint64_t>(kMaxStillFileBytes), bytes, error)) return false;
  if (IsBmp(bytes.data(), bytes.size())) {
    BmpImage bmp;
    if (!ReadBmp(path, bmp, error)) return false;
    out = {bmp.width, bmp.height, ToBgrx(bmp)};
    return true;
  }
  if (!IsJpeg(bytes.data(), bytes.size())) {
    error = path.string() + ": neither a BMP nor a JPEG picture";
    return false;
  }
  Engine engine(PanorecProfile());
  StillLoader loader(engine);
  const StillDecodeResult decoded = loader.LoadJpegBytes(bytes);
  if (!decoded.ok) {
    error = path.string() + ": does not decode as a whole JPEG picture";
    return false;
  }
  const auto pixels = static_cast<std::size_t>(decoded.width) * static_cast<std::size_t>(decoded.height);
  out = {decoded.width, decoded.height, {engine.image.pixels, engine.image.pixels + pixels}};
  return true;
}

}  // namespace vq::cli
