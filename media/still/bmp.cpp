/*
 * Reads and writes uncompressed Windows bitmaps. ReadBmp loads the whole file through
 * ReadInputFile under a byte cap, checks the 14-byte file header and an info header of at least 40
 * bytes, and copies the stored rows into a BmpImage in bottom-up order. ToBgrx turns those rows
 * into 32-bit BGRX words; WriteBmp builds a 54-byte header and padded rows from such words and
 * hands the bytes to WriteOutputFile.
 */
#include "media/still/bmp.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <system_error>

#include "media/output_file.h"

namespace vq {
namespace {

constexpr std::int64_t kMaxPixels = std::int64_t{1} << 28;  // 256 Mpixel: far above any real picture
constexpr std::int64_t kMaxFileBytes = std::int64_t{1} << 31;  // 32 bits per pixel at kMaxPixels, plus headers

std::uint32_t Le32(const std::uint8_t* p) {
  // The top byte is widened to 32 bits before its shift, since p[3] promoted to int and shifted by
  // 24 could overflow into the sign bit.
  return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t{p[3]} << 24);
}
std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
void Put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void Put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

}  // namespace

bool ReadBmp(const std::filesystem::path& path, BmpImage& out, std::string& error) {
  std::vector<std::uint8_t> file;
  if (!ReadInputFile(path, static_cast<std::uint64_t>(kMaxFileBytes), file, error)) return false;
  // 54 bytes: the 14-byte file header plus the smallest accepted 40-byte info header.
  if (file.size() < 54 || file[0] != 'B' || file[1] != 'M') {
    error = path.string() + " is not a BMP file";
    return false;
  }
  const std::uint32_t dataOffset = Le32(&file[10]);
  const std::uint32_t headerSize = Le32(&file[14]);
  // The sum is taken in 64 bits so a huge header size cannot wrap round.
  if (headerSize < 40 || 14ull + headerSize > file.size()) {
    error = path.string() + ": unsupported BMP header";
    return false;
  }
  const auto width = static_cast<std::int32_t>(Le32(&file[18]));
  const auto rawHeight = static_cast<std::int32_t>(Le32(&file[22]));
  const int bpp = Le16(&file[28]);
  const std::uint32_t compression = Le32(&file[30]);
  // Bitfields with red, green and blue masks at bytes 54 to 65 in this order describe the same
  // byte layout as plain 32-bit data, so those rows are read as uncompressed.
  const bool bitfields32 = compression == 3 && bpp == 32 && file.size() >= 66 &&
                           Le32(&file[54]) == 0xFF0000 && Le32(&file[58]) == 0xFF00 &&
                           Le32(&file[62]) == 0xFF;
  if ((compression != 0 && !bitfields32) || (bpp != 16 && bpp != 24 && bpp != 32)) {
    error = path.string() + ": only uncompressed 16-, 24- and 32-bit BMP files are supported";
    return false;
  }
  // The smallest int32 is refused because negating it below would overflow.
  if (width <= 0 || rawHeight == 0 || rawHeight == std::numeric_limits<std::int32_t>::min()) {
    error = path.string() + ": invalid picture size";
    return false;
  }
  const std::int32_t height = rawHeight < 0 ? -rawHeight : rawHeight;
  if (std::int64_t{width} * height > kMaxPixels) {
    error = path.string() + ": picture too large";
    return false;
  }
  out.width = width;
  out.height = height;
  out.bitsPerPixel = bpp;
  // Rows pad to 4 bytes: 3 pixels at 24 bits give 9 bytes of data and 12 per row.
  const std::size_t rowBytes = out.rowBytes();
  const std::size_t total = rowBytes * static_cast<std::size_t>(height);
  // The offset is checked first so the subtraction cannot wrap.
  if (dataOffset > file.size() || file.size() - dataOffset < total) {
    error = path.string() + ": file is truncated";
    return false;
  }
  out.rows.resize(total);
  for (std::int32_t r = 0; r < height; ++r) {
    // A negative height marks a top-down file, whose output row r comes from stored row height - 1
    // - r.
    const std::int32_t src = rawHeight < 0 ? height - 1 - r : r;
    std::memcpy(&out.rows[rowBytes * r], &file[dataOffset + rowBytes * src], rowBytes);
  }
  return true;
}

std::vector<std::uint32_t> ToBgrx(const BmpImage& bmp) {
  std::vector<std::uint32_t> px(static_cast<std::size_t>(bmp.width) * bmp.height);
  const std::size_t rowBytes = bmp.rowBytes();
  for (std::int32_t r = 0; r < bmp.height; ++r) {
    const std::uint8_t* row = &bmp.rows[rowBytes * r];
    std::uint32_t* dst = &px[static_cast<std::size_t>(bmp.width) * r];
    for (std::int32_t c = 0; c < bmp.width; ++c) {
      std::uint32_t b, g, rr;
      if (bmp.bitsPerPixel == 16) {
        const std::uint16_t v = Le16(row + 2 * c);
        // Widen 5-bit channels to 8 bits by repeating their top bits.
        b = v & 31;
        g = (v >> 5) & 31;
        rr = (v >> 10) & 31;
        // 31 becomes 255 and 16 becomes 132, so full and empty channels stay exact.
        b = (b << 3) | (b >> 2);
        g = (g << 3) | (g >> 2);
        rr = (rr << 3) | (rr >> 2);
      } else {
        // 24- and 32-bit pixels both start with blue, green, red; the fourth byte of a 32-bit
        // pixel is dropped and the result's top byte stays 0.
        const std::uint8_t* p = row + c * (bmp.bitsPerPixel / 8);
        b = p[0];
        g = p[1];
        rr = p[2];
      }
      dst[c] = b | (g << 8) | (rr << 16);
    }
  }
  return px;
}

bool WriteBmp(const std::filesystem::path& path, const std::uint32_t* pixels, std::int32_t width,
              std::int32_t height, int bitsPerPixel, std::string& error,
              std::span<const std::filesystem::path> inputs) {
  if (width <= 0 || height <= 0 || (bitsPerPixel != 24 && bitsPerPixel != 32) ||
      std::int64_t{width} * height > kMaxPixels) {
    error = "cannot write a " + std::to_string(width) + " x " + std::to_string(height) + " bitmap";
    return false;
  }
  const std::size_t rowBytes = (static_cast<std::size_t>(width) * bitsPerPixel + 31) / 32 * 4;
  const std::size_t imageBytes = rowBytes * height;
  // Zero-filled, so the row padding, the reserved fields and the compression field (0,
  // uncompressed) need no writes.
  std::vector<std::uint8_t> file(54 + imageBytes, 0);
  file[0] = 'B';
  file[1] = 'M';
  Put32(&file[2], static_cast<std::uint32_t>(file.size()));
  Put32(&file[10], 54);
  Put32(&file[14], 40);
  Put32(&file[18], static_cast<std::uint32_t>(width));
  // A positive height stores the rows bottom-up, the order `pixels` already has.
  Put32(&file[22], static_cast<std::uint32_t>(height));
  Put16(&file[26], 1);
  Put16(&file[28], static_cast<std::uint16_t>(bitsPerPixel));
  Put32(&file[34], static_cast<std::uint32_t>(imageBytes));
  for (std::int32_t r = 0; r < height; ++r) {
    std::uint8_t* row = &file[54 + rowBytes * r];
    const std::uint32_t* src = pixels + static_cast<std::size_t>(width) * r;
    if (bitsPerPixel == 32) {
      // The words are copied in host byte order, which is B, G, R, X on a little-endian machine.
      std::memcpy(row, src, static_cast<std::size_t>(width) * 4);
    } else {
      for (std::int32_t c = 0; c < width; ++c) {
        row[3 * c] = static_cast<std::uint8_t>(src[c]);
        row[3 * c + 1] = static_cast<std::uint8_t>(src[c] >> 8);
        row[3 * c + 2] = static_cast<std::uint8_t>(src[c] >> 16);
      }
    }
  }
  return WriteOutputFile(path, file, inputs, error);
}

}  // namespace vq
