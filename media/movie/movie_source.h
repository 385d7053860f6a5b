#pragma once
// AviSource: an opened panorama movie with its video stream, its optional
// sound stream and its frame decoder, as the viewers and the converter use it.
//
// Call order: Open, OpenDecoder, then FetchFrame / ReadSound / the time
// conversions, then Close (or destroy). Open and OpenDecoder show their error
// through ShowMessage with the title given, then return false; the source is
// then closed. FetchFrame belongs to the thread that plays the movie; the
// sound stream may be read from another thread at the same time.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "media/movie/movie_file.h"

namespace vq {

inline constexpr std::string_view kViewerErrorTitle = "VQ Error Monitoring";
inline constexpr std::string_view kAviFileIncorrect = "Avi file is incorrect or codec error";
inline constexpr std::string_view kVideoStreamError = "Video stream error";
inline constexpr std::string_view kNoDecompressor = "No suitable decompressor found or file error";

struct AviSource {
  std::filesystem::path path;  // as given to Open
  std::unique_ptr<avi::AviFile> file;
  avi::AviStream* video = nullptr;
  avi::AviStream* sound = nullptr;  // null when the movie has no (decodable) sound
  bool hasSound = false;
  std::unique_ptr<avi::FrameFetcher> decoder;
  std::int32_t frameCount = 0;
  float framesPerSecond = 0.0f;  // rate ÷ scale of the video stream, single precision
  std::int32_t frameWidth = 0;
  std::int32_t frameHeight = 0;
  avi::WaveFormat soundFormat{};  // the sound as read (always PCM, see movie_file.h)
  std::int32_t soundLength = 0;   // samples
  // The file name and the underlying reason of the last failed Open or
  // OpenDecoder ("m.avi: No such file or directory"), for a command line to
  // print under the message; empty after success.
  std::string problem;

  // Opens the movie read-only and reads its video header. Errors:
  // kAviFileIncorrect (not a readable AVI), kVideoStreamError (no video
  // stream, or one without frames).
  [[nodiscard]] bool Open(const std::filesystem::path& path, std::string_view errorTitle = kViewerErrorTitle);

  // Opens the frame decoder for 32-bit bottom-up frames of the movie's size.
  // Error: kNoDecompressor (no decoder for the codec, or frames too large to
  // hold).
  [[nodiscard]] bool OpenDecoder(std::string_view errorTitle = kViewerErrorTitle);

  // Decodes frame `index` in place and returns the header in front of the
  // pixels (the address never changes), or null when the frame cannot be
  // decoded; the buffer then keeps the last good frame.
  const avi::BitmapInfoHeader* FetchFrame(std::int32_t index);

  // The decoded pixels: 32-bit BGRX, bottom-up, stride 4 × frameWidth.
  const std::uint32_t* Pixels() const;

  std::int32_t TimeToFrame(std::int32_t ms) const { return video ? video->TimeToSample(ms) : 0; }
  std::int32_t FrameToTime(std::int32_t index) const { return video ? video->SampleToTime(index) : 0; }

  // The sound position just after the last sample; 0 without sound.
  std::int32_t SoundEnd() const { return sound ? sound->Start() + sound->Length() : 0; }

  bool ReadSound(std::int32_t position, std::int32_t samples, void* buffer, std::int32_t bytes,
                 std::int32_t* bytesRead, std::int32_t* samplesRead);

  // Closes the decoder and the file. Safe to call more than once.
  void Close();

  ~AviSource() { Close(); }
};

// The control panel's audio field: "stereo 44100khz", "mono 22050khz", or
// "off" for a movie without sound.
std::string SoundDescription(const AviSource& source);

}  // namespace vq
