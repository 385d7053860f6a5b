#pragma once
// media/still/: stills, the JPEG panoramas here and uncompressed bitmaps in
// bmp.h.
//
// Still panoramas: a JPEG file or the built-in sample decoded into the
// engine's current PanoramaImage (32-bit BGRX, bottom-up, stride 4·W).
//
// Runs on the still source loop, the same thread that renders; the loader is
// the only writer of engine.image while it loads. Order of calls: one of
// LoadStillFile / LoadSamplePicture per picture, then render steps.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "engine/engine.h"
#include "media/still/jpeg_decode.h"

namespace vq {

// The black picture installed when a file cannot be shown as a panorama.
inline constexpr std::int32_t kFallbackWidth = 1200;
inline constexpr std::int32_t kFallbackHeight = 300;
// Files larger than this are not read at all.
inline constexpr std::int64_t kMaxStillFileBytes = std::int64_t{256} << 20;

inline constexpr std::string_view kSampleResourceName = "vq360s";
inline constexpr std::string_view kSampleResourceType = "vjpg";
inline constexpr std::string_view kNotPanoramaText =
    "Not a true panorama format.\r\nPlease use true image file format";
inline constexpr std::string_view kNotPanoramaTitle = "VQ Error Monitoring";

struct StillDecodeResult {
  bool ok = false;
  std::int32_t width = 0;   // the current picture's size: new on success,
  std::int32_t height = 0;  // unchanged on failure
  JpegDecode decode;        // what the decoder made of the bytes (damaged, or why not)
};

// Owns the pixel block of the current still picture and installs it into
// engine.image. The block must outlive every render step that reads it: keep
// the loader alive as long as engine.image may point into it.
// How LoadStillFile reads the name it is given.
enum class NameRule { Dialog, Exact };

class StillLoader {
 public:
  explicit StillLoader(Engine& engine) : m_engine(engine) {}
  StillLoader(const StillLoader&) = delete;
  StillLoader& operator=(const StillLoader&) = delete;

  // Decodes a JPEG (baseline or progressive; YCbCr, grey, RGB, CMYK) held
  // in memory. On success the new block replaces the old one in engine.image
  // (width, height, pixels); PreparePanorama is NOT called. Damaged data is
  // a success: the picture as far as it decodes, decode.problem Damaged. On
  // failure (decode says why: not a JPEG, too small, too large, no row
  // decodes, out of memory) nothing changes.
  [[nodiscard]] StillDecodeResult LoadJpegBytes(std::span<const std::uint8_t> bytes);

  // Loads the file named by `path`: as a dialog passes it (the name as given
  // when such a file exists, else without leading and trailing spaces), or
  // exactly as given (`vq`). Returns 1 when no name is left, without
  // touching anything. Otherwise
  // always installs a usable picture, runs PreparePanorama and returns 0:
  // the decoded picture, or the black fallback plus a warning saying why
  // when the file cannot be read (not found, a folder, ...), is no JPEG, is
  // too small or too large, does not decode, or (profile
  // stillSizeMultipleOf4) has a width or height that is no multiple of 4 (the
  // "not a panorama" text). A damaged picture is shown as far as it decodes
  // and said in damage(), not in a message: the viewers put it in their
  // status, `vq` on stderr.
  // A photosphere (media/still/photosphere.h) is placed on its sphere, black
  // elsewhere, and opens at its initial view; XMP that cannot be trusted or a
  // projection other than equirectangular is said in a warning, and the
  // picture is shown as any other. A JPEG without GPano fields is shown as
  // it always was.
  [[nodiscard]] int LoadStillFile(std::string_view path, NameRule rule = NameRule::Dialog);

  // Loads the built-in sample ("vq360s" / "vjpg") and runs PreparePanorama.
  // A program built without the sample gets the fallback path instead.
  void LoadSamplePicture();

  // After LoadStillFile: whether the picture is on view (false: the black
  // fallback); why not, in one sentence naming the file (the message box may
  // say it in the viewers' own words); the sentence saying the picture is
  // damaged (empty when it is whole or not shown); what the decoder said.
  bool shown() const { return m_shown; }
  const std::string& refusal() const { return m_refusal; }
  const std::string& damage() const { return m_damage; }
  const JpegDecode& decoded() const { return m_decoded; }

  std::int32_t width() const { return m_width; }
  std::int32_t height() const { return m_height; }
  // The whole block: (W + 4) · (H + 4) pixels, the first W · H the picture.
  std::span<const std::uint32_t> block() const { return {m_block.get(), m_blockPixels}; }

 private:
  void InstallFallback();
  // Places a photosphere's picture; true with the view to start from.
  bool PlacePhotosphere(std::span<const std::uint8_t> bytes, float& pan, float& tilt, float& fov);
  void Install(std::unique_ptr<std::uint32_t[]> block, std::size_t blockPixels,
               std::int32_t width, std::int32_t height);

  Engine& m_engine;
  std::unique_ptr<std::uint32_t[]> m_block;
  std::size_t m_blockPixels = 0;
  std::int32_t m_width = 0;
  std::int32_t m_height = 0;
  bool m_shown = false;
  std::string m_refusal;
  std::string m_damage;
  JpegDecode m_decoded;
};

// `s` without its leading and trailing spaces (other white space stays, as
// in the names the panels pass on).
std::string_view TrimSpaces(std::string_view s);

// A name as the windows' dialogs and panels pass it: as given when a file of
// that name exists (" trail.jpg " is a name like any other), else trimmed of
// the spaces the dialogs pad names with.
std::string DialogName(std::string_view name);

}  // namespace vq
