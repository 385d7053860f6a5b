#pragma once
// Internal to the movie writer: the muxer's I/O on the output file's
// descriptor (it is never reopened by name), the read-back that moving the
// MP4 index to the front needs, and the spherical side data of a stream.
#include <cstdint>

#include "media/movie/ffmpeg_handles.h"
#include "media/movie/movie_file.h"

namespace vq::avi::writing {

// AVIOContext callbacks on the OutputFile passed as `opaque`.
int WriteToFd(void* opaque, std::uint8_t* data, int size);  // FFmpeg 5 API: not const
std::int64_t SeekFd(void* opaque, std::int64_t offset, int whence);
// Frees an AVIOContext made by avio_alloc_context and its buffer.
void FreeIo(AVIOContext*& pb);
// io_open / io_close2 of a muxer whose opaque is the OutputFile: a second,
// read-only handle on the same descriptor.
int OpenReadBack(AVFormatContext* s, AVIOContext** pb, const char* url, int flags, AVDictionary** options);
int CloseReadBack(AVFormatContext* s, AVIOContext* pb);
// FFmpeg's side data for `layout`; false when it cannot be attached.
bool AttachSpherical(AVStream* st, const SphericalLayout& layout);

}  // namespace vq::avi::writing
