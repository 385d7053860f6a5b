#include "media/still/still_loader.h"

#include <turbojpeg.h>

// jpeglib.h needs FILE and size_t declared first.
#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "media/message.h"
#include "media/output_file.h"
#include "media/resources.h"
#include "media/still/photosphere.h"

namespace vq {
namespace {

struct TjDestroyer {
  void operator()(void* handle) const { tjDestroy(handle); }
};
using TjDecompressor = std::unique_ptr<void, TjDestroyer>;

// The whole file, or nothing when it cannot be read. Only regular files are
// read, opened without blocking, so a folder or a pipe named like a picture
// never blocks the loop.
std::optional<std::vector<std::uint8_t>> ReadWholeFile(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  std::string error;
  if (!ReadInputFile(std::filesystem::path{std::string(name)}, static_cast<std::uint64_t>(kMaxStillFileBytes),
                     bytes, error))
    return std::nullopt;
  return bytes;
}

// Progressive files built to take minutes per decode are refused, as
// TurboJPEG's scan limit does.
constexpr int kMaxScans = 500;

struct StrictErrors {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

[[noreturn]] void JumpOut(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<StrictErrors*>(cinfo->err)->jump, 1); }
void Quiet(j_common_ptr) {}
void LimitScans(j_common_ptr cinfo) {
  if (cinfo->is_decompressor && reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxScans)
    JumpOut(cinfo);
}

// Decodes a whole JPEG of width × height into bottom-up BGRX. Warnings (data
// that ends early: the missing part comes out grey) are borne; any fatal
// error, also one after warnings, refuses the picture, since the rows after it
// were never written. TurboJPEG cannot tell that case from warnings alone, so
// this goes through the libjpeg API of the same library. Only trivially
// destructible locals live here: the error path leaves by longjmp.
bool DecodeJpegStrict(std::span<const std::uint8_t> bytes, std::uint32_t* pixels, int width, int height) {
  jpeg_decompress_struct cinfo{};
  StrictErrors errors{};
  jpeg_progress_mgr progress{};
  cinfo.err = jpeg_std_error(&errors.mgr);
  errors.mgr.error_exit = JumpOut;
  errors.mgr.output_message = Quiet;
  if (setjmp(errors.jump) != 0) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  progress.progress_monitor = LimitScans;
  cinfo.progress = &progress;
  jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK || static_cast<int>(cinfo.image_width) != width ||
      static_cast<int>(cinfo.image_height) != height) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  cinfo.out_color_space = JCS_EXT_BGRX;
  cinfo.dct_method = JDCT_ISLOW;
  jpeg_start_decompress(&cinfo);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = reinterpret_cast<JSAMPROW>(pixels + static_cast<std::size_t>(height - 1 - static_cast<int>(cinfo.output_scanline)) *
                                                           static_cast<std::size_t>(width));
    if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) {
      jpeg_destroy_decompress(&cinfo);
      return false;
    }
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

}  // namespace

std::string_view TrimSpaces(std::string_view s) {
  const auto first = s.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

std::string DialogName(std::string_view name) {
  std::error_code ec;
  if (!name.empty() && std::filesystem::exists(std::filesystem::path(name), ec)) return std::string(name);
  return std::string(TrimSpaces(name));
}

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

  if (!DecodeJpegStrict(bytes, block.get(), width, height)) return unchanged;

  Install(std::move(block), blockPixels, width, height);
  return {true, m_width, m_height};
}

int StillLoader::LoadStillFile(std::string_view path, NameRule rule) {
  if (TrimSpaces(path).empty()) return 1;
  const std::string name = rule == NameRule::Exact ? std::string(path) : DialogName(path);

  bool shown = false, placed = false;
  float pan = 0, tilt = 0, fov = 0;
  if (const auto bytes = ReadWholeFile(name)) {
    const StillDecodeResult decoded = LoadJpegBytes(*bytes);
    shown = decoded.ok && (!m_engine.profile.stillSizeMultipleOf4 ||
                           (decoded.width % 4 == 0 && decoded.height % 4 == 0));
    if (shown) placed = PlacePhotosphere(*bytes, pan, tilt, fov);
  }
  if (!shown) InstallFallback();
  PreparePanorama(m_engine);
  if (placed) {
    fov = fov > 0 ? std::clamp(fov, m_engine.view.fovMin.load(), std::max(m_engine.view.fovMin.load(),
                                                                           m_engine.view.fovMax.load()))
                  : m_engine.view.fov.load();
    SetView(m_engine, pan, tilt, fov);
    SetView(m_engine, pan, clampTilt(m_engine, tilt), fov);  // the clamp reads the new field of view
  }
  if (!shown) ShowMessage(kNotPanoramaText, kNotPanoramaTitle, MessageIcon::Warning);
  return 0;
}

bool StillLoader::PlacePhotosphere(std::span<const std::uint8_t> bytes, float& pan, float& tilt, float& fov) {
  Photosphere sphere;
  std::string why;
  switch (ReadPhotosphere(bytes, sphere, &why)) {
    case XmpRead::None: return false;
    case XmpRead::Malformed:
      ShowMessage("The picture's photosphere data (XMP) is ignored: " + why + ".", kNotPanoramaTitle,
                  MessageIcon::Warning);
      return false;
    case XmpRead::Found: break;
  }
  if (sphere.projection != "equirectangular") {
    ShowMessage("The picture is a photosphere of projection \"" + sphere.projection +
                    "\", which cannot be placed on the sphere; it is shown as a plain panorama.",
                kNotPanoramaTitle, MessageIcon::Warning);
    return false;
  }
  SpherePlacement place;
  if (!vq::PlacePhotosphere(sphere, m_width, m_height, kMaxStillPixels, place)) {
    // No sizes, or sizes that fit no sphere: the picture as it is, its own view.
    if (sphere.fullWidth || sphere.fullHeight)
      ShowMessage("The picture's photosphere sizes (XMP) fit no sphere this program can show; it is shown as a "
                  "plain panorama.",
                  kNotPanoramaTitle, MessageIcon::Warning);
    place = {m_width, m_height, 0, 0, m_width, m_height};
  } else if (!place.Identity()) {
    const std::size_t blockPixels = StillBlockPixels(place.width, place.height);
    std::unique_ptr<std::uint32_t[]> block(blockPixels ? new (std::nothrow) std::uint32_t[blockPixels] : nullptr);
    if (!block) return false;  // shown as it is
    PlacePicture(place, m_block.get(), block.get());
    Install(std::move(block), blockPixels, place.width, place.height);
  }
  pan = -90;
  tilt = 0;
  PhotosphereView(sphere, place, pan, tilt, fov);
  return true;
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
