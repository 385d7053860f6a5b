#pragma once
// Internal to the movie file service: choosing and opening the video encoder a
// compressed stream writes with.
#include <string>

#include "media/movie/ffmpeg_handles.h"
#include "media/movie/movie_file.h"

namespace vq::avi::ffmpeg {

// Opens options.encoder for frames of width × height, one frame per
// `frameTime`. The pixel format is one that holds 8-bit BGR without loss when
// the encoder has one (so lossless codecs stay exact), else the encoder's own
// first choice, which is what players expect of it. Null with a reason when
// the encoder is missing or refuses the size or settings.
// `globalHeader`: the codec's setup goes into the container's header (MP4,
// MOV, Matroska) rather than into the first frame.
// With `codedWidth` and `codedHeight` given, an encoder that stores colour at
// half resolution and refuses an odd side is opened one pixel larger on that
// side (the caller repeats the last column or row); they get the size opened.
// The refusal names the size and, where one is found, the nearest size taken.
CodecPtr OpenEncoder(const CompressOptions& options, int width, int height, AVRational frameTime,
                     std::string* why, bool globalHeader = false, int* codedWidth = nullptr,
                     int* codedHeight = nullptr);

}  // namespace vq::avi::ffmpeg
