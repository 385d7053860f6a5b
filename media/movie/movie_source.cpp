/*
 * Opens a movie file and keeps its video stream, optional sound stream, frame decoder and the
 * facts the loop reads: frame count, rate, frame size and sound format. Open must come before
 * OpenDecoder, and FetchFrame and Pixels return null until a decoder exists. Each opening error
 * goes through Report, which closes the source before showing the message, so a failed open leaves
 * nothing half-open.
 */
#include "media/movie/movie_source.h"

#include "media/message.h"

namespace vq {
namespace {

bool Report(AviSource& source, std::string_view text, std::string_view title) {
  source.Close();
  ShowMessage(text, title, MessageIcon::Error);
  return false;
}

}  // namespace

bool AviSource::Open(const std::filesystem::path& path, std::string_view errorTitle) {
  // Closing first lets a reopen drop the previous file's decoder and streams.
  Close();
  this->path = path;
  problem.clear();
  file = avi::AviFile::Open(path, &problem);
  if (!file) return Report(*this, kAviFileIncorrect, errorTitle);
  video = file->GetStream(avi::kStreamTypeVideo, 0);
  // A video stream without frames has nothing to show either.
  if (!video || video->Length() < 1) {
    problem = path.string() + (video ? ": the video stream holds no frames" : ": no video stream");
    return Report(*this, kVideoStreamError, errorTitle);
  }
  sound = file->GetStream(avi::kStreamTypeAudio, 0);
  hasSound = sound != nullptr;
  frameCount = video->Length();
  const avi::StreamInfo& info = video->Info();
  // A zero scale gives a rate of 0 instead of a division by zero; rate 30000 over scale 1001 gives
  // about 29.97.
  framesPerSecond = info.scale ? static_cast<float>(info.rate) / static_cast<float>(info.scale) : 0.0f;
  frameWidth = info.frame.right - info.frame.left;
  frameHeight = info.frame.bottom - info.frame.top;
  if (hasSound) {
    std::int32_t size = sizeof soundFormat;
    // An unreadable format is zeroed, so SoundDescription then reports "mono 0khz".
    if (!sound->ReadFormat(0, &soundFormat, &size)) soundFormat = {};
    soundLength = sound->Length();
  }
  return true;
}

bool AviSource::OpenDecoder(std::string_view errorTitle) {
  problem.clear();
  if (!video) return Report(*this, kNoDecompressor, errorTitle);
  const avi::BitmapInfoHeader wanted = avi::Bgrx32Header(frameWidth, frameHeight);
  decoder = video->OpenFrameFetch(&wanted, &problem);
  // A 360 movie in a form that cannot be shown says which, not "no decoder".
  if (const std::string unshown = avi::UnshownLayout(file->Description().spherical); !decoder && !unshown.empty())
    return Report(*this, unshown, errorTitle);
  if (!decoder) return Report(*this, kNoDecompressor, errorTitle);
  return true;
}

const avi::BitmapInfoHeader* AviSource::FetchFrame(std::int32_t index) {
  return decoder ? decoder->GetFrame(index) : nullptr;
}

const std::uint32_t* AviSource::Pixels() const {
  if (!decoder) return nullptr;
  // The decoder's buffer starts with a BitmapInfoHeader, and the 32-bit pixels follow directly
  // after it.
  return reinterpret_cast<const std::uint32_t*>(reinterpret_cast<const std::uint8_t*>(decoder->Buffer()) +
                                                sizeof(avi::BitmapInfoHeader));
}

bool AviSource::ReadSound(std::int32_t position, std::int32_t samples, void* buffer, std::int32_t bytes,
                          std::int32_t* bytesRead, std::int32_t* samplesRead) {
  if (!sound) {
    // Without a sound stream, the counts are zeroed so callers never read stale values.
    if (bytesRead) *bytesRead = 0;
    if (samplesRead) *samplesRead = 0;
    return false;
  }
  return sound->Read(position, samples, buffer, bytes, bytesRead, samplesRead);
}

void AviSource::Close() {
  decoder.reset();
  video = nullptr;
  sound = nullptr;
  hasSound = false;
  file.reset();
}

std::string SoundDescription(const AviSource& source) {
  if (!source.hasSound) return "off";
  // The rate is printed as stored, so two channels at 22050 give "stereo 22050khz".
  return std::string(source.soundFormat.channels == 2 ? "stereo" : "mono") + " " +
         std::to_string(source.soundFormat.samplesPerSec) + "khz";
}

}  // namespace vq
