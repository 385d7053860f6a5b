#include "media/still/still_loader.h"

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

// The whole file, or false with the reason ("NAME: no such file", a folder,
// a pipe, ...). Only regular files are read, opened without blocking, so a
// folder or a pipe named like a picture never blocks the loop.
bool ReadWholeFile(std::string_view name, std::vector<std::uint8_t>& bytes, std::string& error) {
  if (name.find('\0') != std::string_view::npos) {
    error = "the file name holds a NUL character";
    return false;
  }
  return ReadInputFile(std::filesystem::path{std::string(name)}, static_cast<std::uint64_t>(kMaxStillFileBytes),
                       bytes, error);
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

StillDecodeResult StillLoader::LoadJpegBytes(std::span<const std::uint8_t> bytes) {
  StillDecodeResult result{false, m_width, m_height, {}};
  StillPixels pixels;
  result.decode = DecodeJpeg(bytes, &pixels);
  if (!result.decode.ok()) return result;
  Install(std::move(pixels.block), pixels.blockPixels, pixels.width, pixels.height);
  result.ok = true;
  result.width = m_width;
  result.height = m_height;
  return result;
}

int StillLoader::LoadStillFile(std::string_view path, NameRule rule) {
  if (TrimSpaces(path).empty()) return 1;
  const std::string name = rule == NameRule::Exact ? std::string(path) : DialogName(path);

  bool placed = false;
  float pan = 0, tilt = 0, fov = 0;
  std::string shownText;  // what the message box says when it differs from m_refusal
  m_refusal.clear();
  m_damage.clear();
  m_decoded = {};
  std::vector<std::uint8_t> bytes;
  if (ReadWholeFile(name, bytes, m_refusal)) {
    const StillDecodeResult decoded = LoadJpegBytes(bytes);
    m_decoded = decoded.decode;
    if (!decoded.ok) {
      m_refusal = StillProblemText(name, decoded.decode);
    } else if (m_engine.profile.stillSizeMultipleOf4 && (decoded.width % 4 != 0 || decoded.height % 4 != 0)) {
      // A picture, but not of a shape this viewer shows: the specified text.
      m_refusal = name + " (" + std::to_string(decoded.width) + " × " + std::to_string(decoded.height) +
                  ") is not a true panorama format: this program shows widths and heights that are multiples of 4.";
      shownText = kNotPanoramaText;
    } else if (decoded.decode.problem == StillProblem::Damaged) {
      m_damage = StillProblemText(name, decoded.decode);
    }
    if (m_refusal.empty()) placed = PlacePhotosphere(bytes, pan, tilt, fov);
  }
  m_shown = m_refusal.empty();
  if (!m_shown) {
    m_damage.clear();
    InstallFallback();
  }
  PreparePanorama(m_engine);
  if (placed) {
    fov = fov > 0 ? std::clamp(fov, m_engine.view.fovMin.load(), std::max(m_engine.view.fovMin.load(),
                                                                           m_engine.view.fovMax.load()))
                  : m_engine.view.fov.load();
    SetView(m_engine, pan, tilt, fov);
    SetView(m_engine, pan, clampTilt(m_engine, tilt), fov);  // the clamp reads the new field of view
  }
  if (!m_shown) ShowMessage(shownText.empty() ? m_refusal : shownText, kNotPanoramaTitle, MessageIcon::Warning);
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
  if (!vq::PlacePhotosphere(sphere, m_width, m_height, StillPixelLimit(), place)) {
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
  const StillDecodeResult decoded = LoadJpegBytes(bytes);
  const bool shown = decoded.ok;
  m_shown = shown;
  m_decoded = decoded.decode;
  m_refusal = shown ? std::string() : StillProblemText("the built-in sample", decoded.decode);
  m_damage.clear();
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
  m_engine.image.rows = nullptr;  // every row of a still is there
}

}  // namespace vq
