#include "media/still/jpeg_decode.h"

#include <unistd.h>

// jpeglib.h needs FILE and size_t declared first.
#include <csetjmp>
#include <cstdio>
#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <new>
#include <vector>

namespace vq {
namespace {

constexpr std::uint64_t kBudgetCap = std::uint64_t{1} << 30;  // 1 GiB

// Progressive files built to take minutes per decode are refused, as
// TurboJPEG's scan limit does.
constexpr int kMaxScans = 500;

// Grey, as libjpeg fills the rows of data that ends early.
constexpr std::uint32_t kMissingPixel = 0x808080;

// libjpeg reports errors through these callbacks and leaves by longjmp; the
// texts are kept in fixed arrays so that nothing needs a destructor.
struct DecodeErrors {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  int warnings;                       // those that mean damaged data
  char warning[JMSG_LENGTH_MAX];      // the first of them
  int fatalCode;                      // msg_code of the error that ended decoding
  char fatal[JMSG_LENGTH_MAX];
};

DecodeErrors& Errors(j_common_ptr cinfo) { return *reinterpret_cast<DecodeErrors*>(cinfo->err); }

[[noreturn]] void OnError(j_common_ptr cinfo) {
  DecodeErrors& e = Errors(cinfo);
  e.fatalCode = cinfo->err->msg_code;
  cinfo->err->format_message(cinfo, e.fatal);
  std::longjmp(e.jump, 1);
}

void OnMessage(j_common_ptr cinfo, int level) {
  if (level >= 0) return;  // trace output
  // A newer JFIF revision or an unknown Adobe transform says nothing about the data.
  const int code = cinfo->err->msg_code;
  if (code == JWRN_JFIF_MAJOR || code == JWRN_ADOBE_XFORM) return;
  DecodeErrors& e = Errors(cinfo);
  if (e.warnings++ == 0) cinfo->err->format_message(cinfo, e.warning);
}

void LimitScans(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor || reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number <= kMaxScans) return;
  DecodeErrors& e = Errors(cinfo);
  e.fatalCode = -1;  // not one of libjpeg's
  std::snprintf(e.fatal, sizeof e.fatal, "more than %d scans", kMaxScans);
  std::longjmp(e.jump, 1);
}

// Everything the two setjmp stages share: plain data only, since a longjmp
// skips destructors.
struct Decoder {
  jpeg_decompress_struct cinfo;
  DecodeErrors errors;
  jpeg_progress_mgr progress;
  volatile int rows;  // rows written so far; read after a longjmp
};

// Stage one: the header. False when it cannot be read.
bool ReadHeader(Decoder& d, const std::uint8_t* bytes, std::size_t size) {
  if (setjmp(d.errors.jump) != 0) return false;
  jpeg_mem_src(&d.cinfo, bytes, static_cast<unsigned long>(size));
  return jpeg_read_header(&d.cinfo, TRUE) == JPEG_HEADER_OK;
}

// CMYK (or YCCK, which libjpeg turns into CMYK) to BGRX in place. Adobe's
// files, the only common writer, store the inks inverted (255: no ink).
void CmykRowToBgrx(std::uint8_t* row, int width, bool inverted) {
  for (int x = 0; x < width; ++x) {
    std::uint8_t* p = row + 4 * x;
    const unsigned c = inverted ? p[0] : 255u - p[0], m = inverted ? p[1] : 255u - p[1],
                   y = inverted ? p[2] : 255u - p[2], k = inverted ? p[3] : 255u - p[3];
    // (255 − ink) · (255 − black) / 255, rounded.
    const auto mix = [k](unsigned v) { return static_cast<std::uint8_t>((v * k + 127) / 255); };
    p[0] = mix(y);
    p[1] = mix(m);
    p[2] = mix(c);
    p[3] = 0;
  }
}

// Stage two: the rows, bottom-up into `pixels` (W × H), or each into
// `scratch` when `pixels` is null. False when a fatal error ended it;
// d.rows then tells how far it came.
bool DecodeRows(Decoder& d, std::uint32_t* pixels, std::uint32_t* scratch, bool cmyk) {
  if (setjmp(d.errors.jump) != 0) return false;
  d.cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRX;
  d.cinfo.dct_method = JDCT_ISLOW;
  jpeg_start_decompress(&d.cinfo);
  const int width = static_cast<int>(d.cinfo.output_width), height = static_cast<int>(d.cinfo.output_height);
  const bool inverted = d.cinfo.saw_Adobe_marker;
  while (d.rows < height) {
    std::uint32_t* target =
        pixels ? pixels + static_cast<std::size_t>(height - 1 - d.rows) * static_cast<std::size_t>(width) : scratch;
    JSAMPROW row = reinterpret_cast<JSAMPROW>(target);
    if (jpeg_read_scanlines(&d.cinfo, &row, 1) != 1) return false;
    if (cmyk) CmykRowToBgrx(row, width, inverted);
    d.rows = d.rows + 1;
  }
  jpeg_finish_decompress(&d.cinfo);
  return true;
}

struct DecoderHandle {
  Decoder d{};
  DecoderHandle() {
    d.cinfo.err = jpeg_std_error(&d.errors.mgr);
    d.errors.mgr.error_exit = OnError;
    d.errors.mgr.emit_message = OnMessage;
    jpeg_create_decompress(&d.cinfo);
    d.progress.progress_monitor = LimitScans;
    d.cinfo.progress = &d.progress;
    // Beyond this the memory manager stops with an error instead of
    // allocating: libjpeg-turbo has no backing store.
    d.cinfo.mem->max_memory_to_use = static_cast<long>(StillMemoryBudget());
  }
  ~DecoderHandle() { jpeg_destroy_decompress(&d.cinfo); }
  DecoderHandle(const DecoderHandle&) = delete;
  DecoderHandle& operator=(const DecoderHandle&) = delete;
};

bool MemoryCode(int code) { return code == JERR_OUT_OF_MEMORY || code == JERR_NO_BACKING_STORE; }

}  // namespace

std::uint64_t StillMemoryBudget() {
  static const std::uint64_t budget = [] {
    const long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return kBudgetCap;
    return std::min(kBudgetCap, static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize) / 4);
  }();
  return budget;
}

std::int64_t StillPixelLimit() {
  return std::min<std::int64_t>(kMaxStillPixels, static_cast<std::int64_t>(StillMemoryBudget() / 4));
}

std::size_t StillBlockPixels(std::int64_t width, std::int64_t height) {
  if (width < 1 || height < 1 || width * height > kMaxStillPixels) return 0;
  return static_cast<std::size_t>((width + kStillSlack) * (height + kStillSlack));
}

namespace {

// Where a progressive file's last scan started before `failedAt`, or 0.
std::size_t LastScanStart(std::span<const std::uint8_t> bytes, std::size_t failedAt) {
  for (std::size_t i = std::min(failedAt, bytes.size()); i-- > 2;)
    if (bytes[i - 1] == 0xFF && bytes[i] == 0xDA) return i - 1;
  return 0;
}

JpegDecode Decode(std::span<const std::uint8_t> bytes, StillPixels* out, bool retry);

// A progressive picture is put together from all its scans before the first
// row comes out, so an error in a late scan would lose the picture that the
// earlier ones already make. It is decoded again, ending before the scan in
// which the error came: the decoder then bears the missing end as it does a
// file cut short.
bool DecodeEarlierScans(std::span<const std::uint8_t> bytes, std::size_t failedAt, StillPixels* out,
                        JpegDecode& result) {
  const std::size_t cut = LastScanStart(bytes, failedAt);
  if (cut == 0) return false;
  JpegDecode earlier = Decode(bytes.first(cut), out, false);
  if (!earlier.ok()) return false;
  earlier.problem = StillProblem::Damaged;
  earlier.detail = result.detail;
  result = std::move(earlier);
  return true;
}

JpegDecode Decode(std::span<const std::uint8_t> bytes, StillPixels* out, bool retry) {
  JpegDecode result;
  if (bytes.size() < 3 || bytes[0] != 0xFF || bytes[1] != 0xD8 || bytes[2] != 0xFF) {
    result.problem = StillProblem::NotJpeg;
    return result;
  }
  DecoderHandle handle;
  Decoder& d = handle.d;
  const bool header = ReadHeader(d, bytes.data(), bytes.size());
  // A frame header read before a later error still tells the size.
  result.width = static_cast<std::int32_t>(std::min<JDIMENSION>(d.cinfo.image_width, 0x7FFFFFFF));
  result.height = static_cast<std::int32_t>(std::min<JDIMENSION>(d.cinfo.image_height, 0x7FFFFFFF));
  if (result.width > 0 && result.height > 0) {
    if (result.width < kMinStillSide || result.height < kMinStillSide) {
      result.problem = StillProblem::TooSmall;
      return result;
    }
    if (std::int64_t{result.width} * result.height > StillPixelLimit()) {
      result.problem = StillProblem::TooLarge;
      return result;
    }
  }
  if (!header) {
    result.problem = StillProblem::Undecodable;
    result.detail = d.errors.fatal;
    return result;
  }
  result.cmyk = d.cinfo.jpeg_color_space == JCS_CMYK || d.cinfo.jpeg_color_space == JCS_YCCK;

  StillPixels pixels;
  std::vector<std::uint32_t> scratch;
  if (out) {
    pixels.blockPixels = StillBlockPixels(result.width, result.height);
    // Not cleared: the decoder writes every picture pixel; the slack is spare.
    pixels.block.reset(new (std::nothrow) std::uint32_t[pixels.blockPixels]);
    if (!pixels.block) {
      result.problem = StillProblem::OutOfMemory;
      return result;
    }
    pixels.width = result.width;
    pixels.height = result.height;
  } else {
    scratch.resize(static_cast<std::size_t>(result.width));
  }

  if (!DecodeRows(d, pixels.block.get(), scratch.data(), result.cmyk)) {
    if (MemoryCode(d.errors.fatalCode)) {
      result.problem = StillProblem::TooLarge;
      result.detail = d.errors.fatal;
      return result;
    }
    if (d.rows == 0) {
      result.problem = StillProblem::Undecodable;
      result.detail = d.errors.fatal[0] ? d.errors.fatal : "no row decodes";
      if (retry && d.cinfo.progressive_mode) {
        const std::size_t failedAt =
            d.cinfo.src ? static_cast<std::size_t>(d.cinfo.src->next_input_byte - bytes.data()) : 0;
        // The coefficients and the pixels of this attempt go before the next.
        jpeg_abort_decompress(&d.cinfo);
        pixels = {};
        (void)DecodeEarlierScans(bytes, failedAt, out, result);
      }
      return result;
    }
    // Shown as far as it came: the rest grey, as for data that ends early.
    if (out) {
      const std::size_t decoded = static_cast<std::size_t>(d.rows) * static_cast<std::size_t>(result.width);
      std::fill(pixels.block.get(), pixels.block.get() + pixels.width * std::size_t(pixels.height) - decoded,
                kMissingPixel);
    }
    result.problem = StillProblem::Damaged;
    result.detail = d.errors.fatal[0] ? d.errors.fatal : "the data ends early";
  } else if (d.errors.warnings > 0) {
    result.problem = StillProblem::Damaged;
    result.detail = d.errors.warning;
  }
  if (out) *out = std::move(pixels);
  return result;
}

}  // namespace

JpegDecode DecodeJpeg(std::span<const std::uint8_t> bytes, StillPixels* out) { return Decode(bytes, out, true); }

std::string StillProblemText(std::string_view name, const JpegDecode& decode, bool strict) {
  const std::string n(name);
  const std::string size = std::to_string(decode.width) + " × " + std::to_string(decode.height);
  switch (decode.problem) {
    case StillProblem::None: return {};
    case StillProblem::Damaged:
      return n + " is damaged (" + decode.detail + ")" +
             (strict ? "; refused (--strict)." : "; it is used as far as it decodes.");
    case StillProblem::NotJpeg: return n + " is not a JPEG picture.";
    case StillProblem::TooSmall:
      return n + " is too small (" + size + "): a panorama needs at least " + std::to_string(kMinStillSide) +
             " × " + std::to_string(kMinStillSide) + " pixels.";
    case StillProblem::TooLarge: {
      const std::string budget = std::to_string(StillMemoryBudget() >> 20) + " MiB";
      if (!decode.detail.empty())
        return n + " is too large (" + size + "): decoding it would take more than " + budget + ".";
      return n + " is too large (" + size + "): pictures of up to " + std::to_string(StillPixelLimit() / 1000000) +
             " million pixels are taken (" + budget + " set aside for a picture).";
    }
    case StillProblem::Undecodable: return n + " does not decode as a JPEG picture (" + decode.detail + ").";
    case StillProblem::OutOfMemory: return n + " (" + size + ") does not fit in memory.";
  }
  return {};
}

}  // namespace vq
