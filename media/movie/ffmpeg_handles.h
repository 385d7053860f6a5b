#pragma once
// Internal to the movie file service: owning handles for FFmpeg objects and the
// few helpers the reading and writing sides share. Nothing outside media/movie/
// includes this.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <cstdint>
#include <memory>
#include <string>

namespace vq::avi::ffmpeg {

struct InputCloser {
  void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct CodecFreer {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFreer {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFreer {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwsFreer {
  void operator()(SwsContext* s) const { sws_freeContext(s); }
};
struct SwrFreer {
  void operator()(SwrContext* s) const { swr_free(&s); }
};
struct AvFreer {
  void operator()(void* p) const { av_free(p); }
};

using InputPtr = std::unique_ptr<AVFormatContext, InputCloser>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFreer>;
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;
using SwsPtr = std::unique_ptr<SwsContext, SwsFreer>;
using SwrPtr = std::unique_ptr<SwrContext, SwrFreer>;
using AvBytes = std::unique_ptr<std::uint8_t, AvFreer>;

// FFmpeg's text for an error code.
std::string ErrorText(int code);

// Quietens FFmpeg's own logging to real errors, once per process.
void InitLogging();

// Opens `path` with the AVI demuxer only; sets `why` and returns null on failure.
InputPtr OpenAviInput(const std::string& path, std::string* why);

// Opens a local movie of any container FFmpeg reads. A name ending in ".avi"
// and a file FFmpeg finds to be an AVI take OpenAviInput's path unchanged
// (*isAvi set); anything else is probed by content. Still-picture formats
// (JPEG, PNG, ...) are refused: they are pictures, not movies.
InputPtr OpenMovieInput(const std::string& path, std::string* why, bool* isAvi);

// True for the demuxers of single pictures (image2, jpeg_pipe, png_pipe, ...).
bool IsStillFormat(const AVInputFormat* format);

// Largest frame the service decodes or encodes, in bytes of 32-bit pixels, and
// the largest side; anything past these is taken for a corrupt header.
constexpr std::int64_t kMaxFrameBytes = std::int64_t{1} << 30;
constexpr std::int32_t kMaxFrameSide = 32768;

// width × height × 4 when both sides are within limits and the product fits
// kMaxFrameBytes; otherwise -1.
std::int64_t FrameBytes(std::int64_t width, std::int64_t height);

}  // namespace vq::avi::ffmpeg
