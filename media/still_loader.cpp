#include "media/still_loader.h"

#include <turbojpeg.h>

#include <filesystem>
#include <fstream>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "media/message.h"
#include "media/resources.h"

namespace vq {
namespace {

struct TjDestroyer {
  void operator()(void* handle) const { tjDestroy(handle); }
};
using TjDecompressor = std::unique_ptr<void, TjDestroyer>;

std::string_view TrimSpaces(std::string_view s) {
  const auto first = s.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// The whole file, or nothing when it cannot be read. Only regular files are
// read, so a directory or a pipe named like a picture never blocks the loop.
std::optional<std::vector<std::uint8_t>> ReadWholeFile(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return std::nullopt;
  const std::filesystem::path path{std::string(name)};
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec || size > static_cast<std::uintmax_t>(kMaxStillFileBytes)) return std::nullopt;

  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (static_cast<std::uintmax_t>(in.gcount()) != size) return std::nullopt;
  return bytes;
}

}  // namespace

std::size_t StillBlockPixels(std::int64_t width, std::int64_t height) {
  if (width < 1 || height < 1 || width * height > kMaxStillPixels) return 0;
  return static_cast<std::size_t>((width + kStillSlack) * (height + kStillSlack));
}

StillDecodeResult StillLoader::LoadJpegBytes(std::span<const std::uint8_t> bytes) {
  const StillDecodeResult unchanged{false, m_width, m_height};
  if (bytes.empty()) return unchanged;

  TjDecompressor tj(tjInitDecompress());
  if (!tj) return unchanged;

  int width = 0;
  int height = 0;
  int subsampling = 0;
  int colorspace = 0;
  if (tjDecompressHeader3(tj.get(), bytes.data(), bytes.size(), &width, &height, &subsampling,
                          &colorspace) != 0)
    return unchanged;
  // The engine's tables and the bilinear renderer need two rows at least.
  if (height < 2) return unchanged;
  // Size checked before allocating: a header may claim 65535 × 65535.
  const std::size_t blockPixels = StillBlockPixels(width, height);
  if (blockPixels == 0) return unchanged;

  // Not cleared: the decoder writes every picture pixel; the slack is spare.
  std::unique_ptr<std::uint32_t[]> block(new (std::nothrow) std::uint32_t[blockPixels]);
  if (!block) return unchanged;

  // LIMITSCANS refuses progressive files built to take minutes per decode.
  const int flags = TJFLAG_BOTTOMUP | TJFLAG_LIMITSCANS;
  if (tjDecompress2(tj.get(), bytes.data(), bytes.size(),
                    reinterpret_cast<unsigned char*>(block.get()), width, 4 * width, height,
                    TJPF_BGRX, flags) != 0 &&
      tjGetErrorCode(tj.get()) != TJERR_WARNING) {
    // A warning (for example data that ends early) still leaves a whole
    // picture, the missing part grey; only fatal errors refuse it.
    return unchanged;
  }

  Install(std::move(block), blockPixels, width, height);
  return {true, m_width, m_height};
}

int StillLoader::LoadStillFile(std::string_view path) {
  const std::string_view name = TrimSpaces(path);
  if (name.empty()) return 1;

  bool shown = false;
  if (const auto bytes = ReadWholeFile(name)) {
    const StillDecodeResult decoded = LoadJpegBytes(*bytes);
    shown = decoded.ok && (!m_engine.profile.stillSizeMultipleOf4 ||
                           (decoded.width % 4 == 0 && decoded.height % 4 == 0));
  }
  if (!shown) InstallFallback();
  PreparePanorama(m_engine);
  if (!shown) ShowMessage(kNotPanoramaText, kNotPanoramaTitle, MessageIcon::Warning);
  return 0;
}

void StillLoader::LoadSamplePicture() {
  const auto bytes = FindResource(kSampleResourceName, kSampleResourceType);
  const bool shown = LoadJpegBytes(bytes).ok;
  if (!shown) InstallFallback();
  PreparePanorama(m_engine);
  if (!shown) ShowMessage(kNotPanoramaText, kNotPanoramaTitle, MessageIcon::Warning);
}

void StillLoader::InstallFallback() {
  const std::size_t blockPixels = StillBlockPixels(kFallbackWidth, kFallbackHeight);
  // Value-initialised: the fallback block is black, slack included.
  Install(std::make_unique<std::uint32_t[]>(blockPixels), blockPixels, kFallbackWidth,
          kFallbackHeight);
}

void StillLoader::Install(std::unique_ptr<std::uint32_t[]> block, std::size_t blockPixels,
                          std::int32_t width, std::int32_t height) {
  // The old block goes only once the new picture is complete, so a failed
  // load never leaves engine.image pointing at freed memory.
  m_block = std::move(block);
  m_blockPixels = blockPixels;
  m_width = width;
  m_height = height;
  m_engine.image.width = width;
  m_engine.image.height = height;
  m_engine.image.pixels = m_block.get();
  m_engine.image.rowStride = 4 * width;
}

}  // namespace vq
