/*
 * Gives the muxer its I/O on the output file's already-open descriptor and a second, read-only
 * view of that same descriptor, and attaches spherical and stereo side data to a stream. WriteToFd
 * and SeekFd move the descriptor's own file offset. The read-back context uses pread with a
 * private offset, so reading back never shifts where the next write lands. OpenReadBack and
 * CloseReadBack are a matched pair: the ReadBack allocated in the first is deleted in the second.
 */
#include "media/movie/writer_io.h"

#include <cerrno>
#include <cmath>
#include <new>

extern "C" {
#include <libavutil/spherical.h>
#include <libavutil/stereo3d.h>
}

#include "media/output_file.h"

#include <sys/stat.h>
#include <unistd.h>

namespace vq::avi::writing {
namespace {

// Moving the MP4 index to the front, the muxer reads back what it wrote
// through a second handle; ours reads the same descriptor at its own offset.
struct ReadBack {
  // Borrowed from the OutputFile and never closed here.
  int fd;
  // Read position of this context alone; pread leaves the descriptor's offset alone.
  std::int64_t at = 0;
};

int ReadFd(void* opaque, std::uint8_t* data, int size) {
  auto* r = static_cast<ReadBack*>(opaque);
  ssize_t n;
  do n = ::pread(r->fd, data, static_cast<std::size_t>(size), static_cast<off_t>(r->at));
  while (n < 0 && errno == EINTR);
  if (n < 0) return AVERROR(errno);
  // AVIO expects AVERROR_EOF rather than 0 at end of file.
  if (n == 0) return AVERROR_EOF;
  r->at += n;
  return static_cast<int>(n);
}

std::int64_t SeekReadBack(void* opaque, std::int64_t offset, int whence) {
  auto* r = static_cast<ReadBack*>(opaque);
  struct stat st {};
  // The size is taken on every call because the writer may have grown the file since the last one.
  if (::fstat(r->fd, &st) != 0) return AVERROR(errno);
  // AVSEEK_FORCE is only a hint, so it is masked off. AVSEEK_SIZE reports the size without moving
  // `at`.
  switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE: return st.st_size;
    case SEEK_SET: r->at = offset; break;
    case SEEK_CUR: r->at += offset; break;
    // For example, a 1000-byte file with offset −8 gives at = 992.
    case SEEK_END: r->at = st.st_size + offset; break;
    default: return AVERROR(EINVAL);
  }
  return r->at;
}

}  // namespace

// The muxer writes through our own I/O on the output's temporary file
// descriptor: the file is never reopened by name.
int WriteToFd(void* opaque, std::uint8_t* data, int size) {  // FFmpeg 5 API: not const
  const int fd = static_cast<OutputFile*>(opaque)->fd();
  int done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, static_cast<std::size_t>(size - done));
    if (n < 0 && errno == EINTR) continue;
    // If write returns 0, this reports EIO instead of looping forever on a write that makes no
    // progress.
    if (n <= 0) return n < 0 ? AVERROR(errno) : AVERROR(EIO);
    done += static_cast<int>(n);
  }
  return size;
}

std::int64_t SeekFd(void* opaque, std::int64_t offset, int whence) {
  const int fd = static_cast<OutputFile*>(opaque)->fd();
  if (whence & AVSEEK_SIZE) {
    // The size is found by seeking to the end and then restoring the old position, so the next
    // write goes where it would have.
    const off_t here = ::lseek(fd, 0, SEEK_CUR);
    const off_t end = ::lseek(fd, 0, SEEK_END);
    ::lseek(fd, here, SEEK_SET);
    return end < 0 ? AVERROR(errno) : end;
  }
  const off_t at = ::lseek(fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
  return at < 0 ? AVERROR(errno) : at;
}

void FreeIo(AVIOContext*& pb) {
  if (!pb) return;
  // The buffer comes from pb itself, since AVIO may have replaced the one it was given;
  // avio_context_free does not free it and sets pb to null.
  av_freep(&pb->buffer);
  avio_context_free(&pb);
}

int OpenReadBack(AVFormatContext* s, AVIOContext** pb, const char*, int flags, AVDictionary**) {
  // Only pure read mode is accepted.
  if (flags != AVIO_FLAG_READ) return AVERROR(EPERM);  // the output is never reopened for writing
  constexpr int kBuffer = 1 << 16;
  // nothrow keeps a failed allocation from throwing through FFmpeg's C code.
  auto* r = new (std::nothrow) ReadBack{static_cast<OutputFile*>(s->opaque)->fd()};
  auto* buffer = static_cast<std::uint8_t*>(av_malloc(kBuffer));
  *pb = r && buffer ? avio_alloc_context(buffer, kBuffer, 0, r, ReadFd, nullptr, SeekReadBack) : nullptr;
  if (*pb) return 0;
  av_free(buffer);
  delete r;
  return AVERROR(ENOMEM);
}

int CloseReadBack(AVFormatContext*, AVIOContext* pb) {
  // The ReadBack is deleted first because FreeIo nulls pb.
  delete static_cast<ReadBack*>(pb->opaque);
  FreeIo(pb);
  return 0;
}

bool AttachSpherical(AVStream* st, const SphericalLayout& layout) {
  std::size_t size = 0;
  AVSphericalMapping* map = av_spherical_alloc(&size);
  if (!map) return false;
  // Any nonzero bound selects the tiled projection.
  const bool bounded = layout.boundLeft || layout.boundTop || layout.boundRight || layout.boundBottom;
  map->projection = layout.projection == Projection::Cubemap ? AV_SPHERICAL_CUBEMAP
                    : bounded                                ? AV_SPHERICAL_EQUIRECTANGULAR_TILE
                                                             : AV_SPHERICAL_EQUIRECTANGULAR;
  map->bound_left = layout.boundLeft;
  map->bound_top = layout.boundTop;
  map->bound_right = layout.boundRight;
  map->bound_bottom = layout.boundBottom;
  // Degrees in 16.16 fixed point.
  const auto fixed = [](double degrees) { return static_cast<std::int32_t>(std::lround(degrees * 65536.0)); };
  map->yaw = fixed(layout.yaw);
  map->pitch = fixed(layout.pitch);
  map->roll = fixed(layout.roll);
  // On success the stream owns map; only on failure is it freed here.
  if (av_stream_add_side_data(st, AV_PKT_DATA_SPHERICAL, reinterpret_cast<std::uint8_t*>(map), size) < 0) {
    av_free(map);
    return false;
  }
  AVStereo3D* stereo = av_stereo3d_alloc();
  if (!stereo) return false;
  stereo->type = layout.stereo == StereoLayout::TopBottom  ? AV_STEREO3D_TOPBOTTOM
                 : layout.stereo == StereoLayout::LeftRight ? AV_STEREO3D_SIDEBYSIDE
                                                            : AV_STEREO3D_2D;
  // On success the stream owns stereo.
  if (av_stream_add_side_data(st, AV_PKT_DATA_STEREO3D, reinterpret_cast<std::uint8_t*>(stereo), sizeof *stereo) < 0) {
    av_free(stereo);
    return false;
  }
  return true;
}

}  // namespace vq::avi::writing
