// Video encoders for AVI files: the compression options list and opening one.
#include <algorithm>
#include <cctype>
#include <string_view>
#include <vector>

extern "C" {
#include <libavutil/cpu.h>
#include <libavutil/pixdesc.h>
}

#include "media/movie/encoder.h"

namespace vq::avi {
namespace ffmpeg {
namespace {

#if defined(__SANITIZE_THREAD__)
// FFmpeg is not built with the thread sanitizer, which therefore does not see
// the atomic reference counts by which frame threads hand pictures back and
// reports races inside FFmpeg. The bytes are the same either way, so under it
// the encoder stays on the caller's thread.
constexpr bool kFrameThreads = false;
#else
constexpr bool kFrameThreads = true;
#endif

bool Usable(AVPixelFormat f) {
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(f);
  return d && !(d->flags & AV_PIX_FMT_FLAG_HWACCEL) && sws_isSupportedOutput(f);
}

AVPixelFormat ChoosePixelFormat(const AVCodec* codec) {
  if (!codec->pix_fmts) return AV_PIX_FMT_BGR0;
  std::vector<AVPixelFormat> usable;
  for (const AVPixelFormat* f = codec->pix_fmts; *f != AV_PIX_FMT_NONE; ++f)
    if (Usable(*f)) usable.push_back(*f);
  if (usable.empty()) return AV_PIX_FMT_NONE;
  usable.push_back(AV_PIX_FMT_NONE);
  int loss = 0;
  const AVPixelFormat best = avcodec_find_best_pix_fmt_of_list(usable.data(), AV_PIX_FMT_BGR0, 0, &loss);
  return (loss & ~FF_LOSS_ALPHA) == 0 ? best : usable.front();
}

bool Fail(std::string* why, std::string reason) {
  if (why) *why = std::move(reason);
  return false;
}

}  // namespace

namespace {

// One trial of `codec` at width × height in pixel format `fmt`; null with
// FFmpeg's code in *rc when it refuses.
CodecPtr TryOpen(const AVCodec* codec, AVPixelFormat fmt, const CompressOptions& options, int width, int height,
                 AVRational frameTime, bool globalHeader, int* rc) {
  CodecPtr ctx(avcodec_alloc_context3(codec));
  if (!ctx) return *rc = AVERROR(ENOMEM), nullptr;
  ctx->width = width;
  ctx->height = height;
  ctx->pix_fmt = fmt;
  ctx->time_base = frameTime;
  ctx->framerate = av_inv_q(frameTime);
  ctx->max_b_frames = 0;  // AVI has no room for reordered frames
  if (globalHeader) ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (options.keyFrameEvery > 0) ctx->gop_size = options.keyFrameEvery;
  if (options.dataRateKBps > 0) ctx->bit_rate = std::int64_t{options.dataRateKBps} * 8000;
  if (options.quality >= 0) {
    // 10000 (best) → quantiser 1, 0 → 31.
    const int q = 1 + (10000 - std::clamp(options.quality, 0, 10000)) * 30 / 10000;
    ctx->flags |= AV_CODEC_FLAG_QSCALE;
    ctx->global_quality = FF_QP2LAMBDA * q;
  }
  // Frame threads write the same bytes as one thread only where each frame is
  // coded on its own, with no rate control carried from frame to frame:
  // intra-only codecs at a fixed quantiser, or lossless ones. Slice threads
  // would change the bytes with the number of cores, so they are never used.
  const AVCodecDescriptor* desc = avcodec_descriptor_get(codec->id);
  const bool independent = kFrameThreads && desc && (desc->props & AV_CODEC_PROP_INTRA_ONLY) &&
                           (options.quality >= 0 || !(desc->props & AV_CODEC_PROP_LOSSY));
  // The encoder is one stage of the caller's pipeline; more threads would
  // only hold more frames in flight.
  ctx->thread_type = FF_THREAD_FRAME;
  ctx->thread_count = independent ? std::clamp(av_cpu_count(), 1, 4) : 1;
  *rc = avcodec_open2(ctx.get(), codec, nullptr);
  return *rc < 0 ? nullptr : std::move(ctx);
}

int RoundUp(int side, int multiple) { return (side + multiple - 1) / multiple * multiple; }

std::string SizeText(int width, int height) { return std::to_string(width) + "x" + std::to_string(height); }

}  // namespace

CodecPtr OpenEncoder(const CompressOptions& options, int width, int height, AVRational frameTime,
                     std::string* why, bool globalHeader, int* codedWidth, int* codedHeight) {
  const AVCodec* codec = avcodec_find_encoder_by_name(options.encoder.c_str());
  if (!codec || codec->type != AVMEDIA_TYPE_VIDEO) return Fail(why, "no encoder '" + options.encoder + "'"), nullptr;
  const AVPixelFormat fmt = ChoosePixelFormat(codec);
  if (fmt == AV_PIX_FMT_NONE) return Fail(why, options.encoder + " takes no pixel format we can convert to"), nullptr;
  // Whether a frame size is taken is the encoder's own decision (MJPEG takes
  // odd sides, libx264 at 4:2:0 does not): opening it with the real size and
  // pixel format is the trial.
  int rc = 0;
  if (CodecPtr ctx = TryOpen(codec, fmt, options, width, height, frameTime, globalHeader, &rc)) {
    if (codedWidth) *codedWidth = width;
    if (codedHeight) *codedHeight = height;
    return ctx;
  }
  const int refusal = rc;
  // Colour stored at half resolution needs whole pairs of pixels: such an
  // encoder gets the picture with its last column and row repeated.
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(fmt);
  if (codedWidth && codedHeight && d && (d->log2_chroma_w || d->log2_chroma_h)) {
    const int w = RoundUp(width, 1 << d->log2_chroma_w), h = RoundUp(height, 1 << d->log2_chroma_h);
    if (w != width || h != height)
      if (CodecPtr ctx = TryOpen(codec, fmt, options, w, h, frameTime, globalHeader, &rc)) {
        *codedWidth = w;
        *codedHeight = h;
        return ctx;
      }
  }
  if (why) {
    // A size every encoder takes: refused too, it is not the size.
    if (!TryOpen(codec, fmt, options, 352, 288, frameTime, globalHeader, &rc)) {
      *why = options.encoder + " refuses these settings (" + ErrorText(refusal) + "), whatever the frame size (" +
             SizeText(width, height) + "): its frame rates or options differ; choose another codec";
      return nullptr;
    }
    // Say what would be taken: the nearest size with sides a multiple of 2,
    // 4, 8 or 16, which is what block-based encoders ask for.
    std::string hint = "; choose another codec (MJPEG takes any size)";
    for (const int m : {2, 4, 8, 16}) {
      const int w = RoundUp(width, m), h = RoundUp(height, m);
      if ((w != width || h != height) && TryOpen(codec, fmt, options, w, h, frameTime, globalHeader, &rc)) {
        hint = "; it takes " + SizeText(w, h) + " (sides a multiple of " + std::to_string(m) + ")";
        break;
      }
    }
    *why = options.encoder + " refuses " + SizeText(width, height) + " frames (" + ErrorText(refusal) + ")" + hint;
  }
  return nullptr;
}

}  // namespace ffmpeg

namespace {

std::vector<Compressor> Probe() {
  using namespace ffmpeg;
  InitLogging();
  std::vector<Compressor> list{{"rawvideo", "Uncompressed 32-bit frames", 0}};
  const AVOutputFormat* avi = av_guess_format("avi", nullptr, nullptr);
  if (!avi) return list;
  // Trial opens of absent libraries and devices complain; they are expected here.
  const int level = av_log_get_level();
  av_log_set_level(AV_LOG_QUIET);
  void* it = nullptr;
  std::vector<Compressor> found;
  while (const AVCodec* c = av_codec_iterate(&it)) {
    if (!av_codec_is_encoder(c) || c->type != AVMEDIA_TYPE_VIDEO || c->id == AV_CODEC_ID_RAWVIDEO) continue;
    if (c->capabilities & (AV_CODEC_CAP_EXPERIMENTAL | AV_CODEC_CAP_HARDWARE | AV_CODEC_CAP_HYBRID)) continue;
    if (avformat_query_codec(avi, c->id, FF_COMPLIANCE_NORMAL) != 1) continue;
    // SVT-AV1 hangs when its encoder is closed before it has seen a frame,
    // which is what a refused format or an empty recording does.
    if (std::string_view(c->name) == "libsvtav1") continue;
    // Built-in encoders that wrap a device or system library (OpenMAX, ...)
    // are only usable where that exists, so they are tried. The external
    // library wrappers are linked in and present; trying them is slow.
    CompressOptions o;
    o.encoder = c->name;
    std::uint32_t tag = av_codec_get_tag(avi->codec_tag, c->id);
    if (!c->wrapper_name) {
      const CodecPtr trial = OpenEncoder(o, 64, 64, AVRational{1, 25}, nullptr);
      if (!trial) continue;
      if (trial->codec_tag) tag = trial->codec_tag;  // the variant for the pixel format we use
    }
    const AVCodecDescriptor* desc = avcodec_descriptor_get(c->id);
    const int props = desc ? desc->props : 0;
    found.push_back({c->name, c->long_name ? c->long_name : c->name, tag, (props & AV_CODEC_PROP_LOSSY) != 0,
                     (props & AV_CODEC_PROP_INTRA_ONLY) != 0});
  }
  av_log_set_level(level);
  std::ranges::sort(found, {}, &Compressor::name);
  list.insert(list.end(), found.begin(), found.end());
  return list;
}

}  // namespace

const std::vector<Compressor>& ListCompressors() {
  static const std::vector<Compressor> list = Probe();
  return list;
}

const Compressor* FindCompressor(std::string_view name) {
  for (const Compressor& c : ListCompressors())
    if (c.name == name) return &c;
  return nullptr;
}

}  // namespace vq::avi

namespace vq::avi {

std::string_view OutputContainer(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == ".mp4") return "mp4";
  if (ext == ".mov") return "mov";
  if (ext == ".mkv") return "matroska";
  return "avi";
}

namespace {

bool Holds(std::string_view container, std::string_view encoder) {
  if (container == "avi") return FindCompressor(encoder) != nullptr;
  const AVCodec* codec = avcodec_find_encoder_by_name(std::string(encoder).c_str());
  const AVOutputFormat* format = av_guess_format(std::string(container).c_str(), nullptr, nullptr);
  return codec && format && codec->id != AV_CODEC_ID_RAWVIDEO &&
         avformat_query_codec(format, codec->id, FF_COMPLIANCE_NORMAL) == 1;
}

// What players of each container expect, best first.
std::vector<std::string_view> UsualEncoders(std::string_view container) {
  if (container == "avi") return {"rawvideo"};  // then every one by name
  return {"libx264", "libx265", "mpeg4", "mjpeg"};
}

}  // namespace

bool ContainerTakes(const std::filesystem::path& path, std::string_view encoder, std::string* why) {
  const std::string_view container = OutputContainer(path);
  if (container == "avi") return true;
  const bool takes = Holds(container, encoder);
  if (!takes && why) {
    const AVCodec* codec = avcodec_find_encoder_by_name(std::string(encoder).c_str());
    *why = "a " + path.extension().string() + " file cannot hold " +
           (codec && codec->id == AV_CODEC_ID_RAWVIDEO ? std::string("uncompressed frames")
                                                       : "frames of " + std::string(encoder)) +
           "; choose another codec (H.264, MJPEG, FFV1, ...) or an .avi name";
  }
  return takes;
}

std::vector<Compressor> CompressorsFor(std::string_view container) {
  std::vector<Compressor> list;
  for (const std::string_view name : UsualEncoders(container))
    if (const Compressor* c = FindCompressor(name); c && Holds(container, name)) list.push_back(*c);
  for (const Compressor& c : ListCompressors())
    if (Holds(container, c.name) && std::ranges::find(list, c.name, &Compressor::name) == list.end())
      list.push_back(c);
  return list;
}

std::string DefaultEncoder(std::string_view container) {
  // MJPEG plays everywhere AVI does and takes any frame size.
  if (container == "avi") return FindCompressor("mjpeg") ? "mjpeg" : "rawvideo";
  const std::vector<Compressor> list = CompressorsFor(container);
  return list.empty() ? std::string("rawvideo") : list.front().name;
}

}  // namespace vq::avi
