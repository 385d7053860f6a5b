#pragma once
// Baseline JFIF encoder: three components at full resolution, quantization
// tables scaled by a quality number, Huffman tables optimised for each
// picture, one interleaved scan. Standard library only.
//
// Input pictures are device-independent bitmap rows: the first row in memory
// is the bottom row of the picture, each row padded to a multiple of 4 bytes,
// 16 bits per pixel (5-5-5), 24 bits (B, G, R) or 32 bits (B, G, R, unused).
// A 32-bit BGRX buffer with stride 4 × width (the suite's frame layout) can be
// passed as it is with bitsPerPixel 32.
//
// Every function here is reentrant: all working storage belongs to the call.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace vq {

inline constexpr std::int32_t kJpegDefaultQuality = 75;

// Quality outside 50..100 means the default 75.
std::int32_t NormalizeJpegQuality(std::int32_t quality);

// Encodes the picture and returns the complete file image. bitsPerPixel 0
// means 32. Returns an empty vector, and does nothing else, for a null pixel
// pointer, a width or height below 1 or above 65535, an unsupported bit depth
// or a picture too large to hold in memory.
std::vector<std::uint8_t> EncodeJpeg(const void* pixels, std::int32_t width, std::int32_t height,
                                     std::int32_t bitsPerPixel, std::int32_t quality);

// Encodes the picture and writes it to `path` through OutputFile
// (media/output_file.h): a temporary file in the same folder renamed over the
// target, so a failed or partial write never leaves a file behind. A target
// that is a folder, not writable, or the same file as one of `inputs` is left
// alone. On failure returns false with a one-line reason.
[[nodiscard]] bool WriteJpegFile(const std::filesystem::path& path, const void* pixels,
                                 std::int32_t width, std::int32_t height,
                                 std::int32_t bitsPerPixel, std::int32_t quality,
                                 std::string& error,
                                 std::span<const std::filesystem::path> inputs = {});

}  // namespace vq

// The encoder's exported entry point. `fileName` is a BASIC dynamic string
// passed by reference: a pointer to a pointer to the first character, with
// the byte length as an unsigned 32-bit value in the four bytes just before
// it. A null pointer or a length of 0 writes nothing. Always returns 0.
extern "C" __attribute__((visibility("default"))) std::int32_t JPEGMAIN(
    const char* const* fileName, const void* pixels, std::int32_t width, std::int32_t height,
    std::int32_t bitsPerPixel, std::int32_t quality);
