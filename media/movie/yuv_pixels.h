#pragma once
// Internal to the movie file service: pixel conversions that swscale has no
// fast path for, done here in plain integer loops the compiler vectorises.
// All use ITU-R BT.601 colours, full range for the JPEG formats (yuvj*) and
// studio range (16..235, 16..240) otherwise, and round to nearest.
#include <cstddef>
#include <cstdint>

extern "C" {
#include <libavutil/frame.h>
}

namespace vq::avi::ffmpeg {

// Whether the processor runs the AVX2 builds of the loops below (false
// off x86-64, where there are none).
bool CpuHasAvx2();

// Whether Yuv444ToBgrx takes frames of pixel format `format`: 8-bit planar
// YUV 4:4:4, full range (the JPEG formats) or studio range.
bool IsYuv444(int format);

// Writes `frame` (of a format IsYuv444 takes) as 32-bit pixels, byte 0 blue,
// 1 green, 2 red, 3 zero, row after row `dstStride` bytes apart (negative for
// bottom-up).
void Yuv444ToBgrx(const AVFrame& frame, std::uint8_t* dst, int dstStride);

// The same for one row of samples; `avx2` picks the AVX2 build of the loop,
// which gives the same bytes (for tests; Yuv444ToBgrx picks by the CPU).
void Yuv444RowToBgrx(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, std::uint32_t* out,
                     int width, bool fullRange, bool avx2);

// Whether HalfChromaToBgrx takes frames of pixel format `format`: 8-bit
// planar YUV 4:2:0 or 4:2:2, full or studio range.
bool IsHalfChroma(int format);

// Writes rows top .. top + rows − 1 of `frame` (of a format IsHalfChroma
// takes) like Yuv444ToBgrx, each colour sample standing for its two (4:2:2)
// or four (4:2:0) pixels, as swscale's fast path does; `dst` takes row `top`.
// Each row is converted on its own, so bands of a picture may go to
// different threads. `readSoon`: the rows are read right after (kept in the
// caches rather than written past them); the bytes are the same.
void HalfChromaToBgrx(const AVFrame& frame, int top, int rows, std::uint8_t* dst, int dstStride,
                      bool readSoon = false);

// One row: `u` and `v` hold (width + 1) / 2 samples. `avx2` as above.
void HalfChromaRowToBgrx(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, std::uint32_t* out,
                         int width, bool fullRange, bool avx2);

// Sets byte 3 of `count` 32-bit pixels to zero.
void ClearUnusedBytes(std::uint32_t* pixels, std::size_t count);

// Whether BgrxToYuv420 writes frames of pixel format `format`: 8-bit planar
// YUV 4:2:0, full or studio range.
bool IsYuv420(int format);

// Converts width × height BGRx pixels, rows `srcStride` bytes apart (negative
// for bottom-up), into `frame` (of a format IsYuv420 takes, at least that
// size). Each colour sample is taken from the mean of its 2 × 2 pixels, the
// centred siting of JPEG; an odd last column or row stands for itself.
void BgrxToYuv420(const std::uint8_t* src, int srcStride, int width, int height, AVFrame& frame);
// The same with the AVX2 build of the loops or without (for tests).
void BgrxToYuv420(const std::uint8_t* src, int srcStride, int width, int height, AVFrame& frame, bool avx2);

}  // namespace vq::avi::ffmpeg
