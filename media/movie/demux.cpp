// Reading side of the movie file service on libavformat and libavcodec: the
// opened file, its streams and their descriptions.
//
// The opened file keeps one demuxer for the stream descriptions. Each frame
// fetcher and each sound stream's reader opens the file again for its own
// demuxer, so that the movie thread's frame fetches and the UI thread's sound
// refills never share a read position.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <thread>
#include <vector>

#include "media/movie/reading.h"

extern "C" {
#include <libavutil/spherical.h>
#include <libavutil/stereo3d.h>
}

namespace vq::avi {
namespace reading {

CodecPtr OpenDecoder(const AVCodecParameters* par, std::string* why, bool frameThreads) {
  const AVCodec* codec = avcodec_find_decoder(par->codec_id);
  if (!codec) {
    if (why) *why = "no decoder for codec '" + FourCCToString(par->codec_tag) + "'";
    return nullptr;
  }
  CodecPtr ctx(avcodec_alloc_context3(codec));
  if (!ctx || avcodec_parameters_to_context(ctx.get(), par) < 0) {
    if (why) *why = "cannot set up the decoder";
    return nullptr;
  }
  // Slice threads only for AVI, where a fetch may stop at any packet: frame
  // threads would delay every picture by a frame. The fetcher of other
  // containers reads on until a picture comes out and takes frame threads
  // (H.264 from cameras has one slice per picture). FFmpeg is not built with
  // the thread sanitizer, which cannot see the reference counts by which frame
  // threads hand pictures back; the pictures are the same either way, so under
  // it the decoder keeps to slice threads.
#if defined(__SANITIZE_THREAD__)
  frameThreads = false;
#endif
  ctx->thread_type = frameThreads ? FF_THREAD_FRAME | FF_THREAD_SLICE : FF_THREAD_SLICE;
  // Two pictures in flight per core: a frame thread often waits for rows of
  // the picture it refers to, and FFmpeg's own choice (one more than the
  // cores) left a 4K H.264 fetch 15-30 % behind `ffmpeg -threads 2`, two per
  // core 9-14 %.
  ctx->thread_count = frameThreads ? static_cast<int>(std::clamp(2 * std::thread::hardware_concurrency(), 2u, 8u)) : 0;
  if (const int rc = avcodec_open2(ctx.get(), codec, nullptr); rc < 0) {
    if (why) *why = std::string("decoder ") + codec->name + ": " + ErrorText(rc);
    return nullptr;
  }
  return ctx;
}

}  // namespace reading

namespace {

using namespace reading;

std::uint32_t ClampU32(std::int64_t v) {
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 0, INT32_MAX));
}

// A four-character code for codecs that containers other than AVI name in
// their own way (the code AVI files use for them).
std::uint32_t CodecFourCC(AVCodecID id) {
  const AVCodecTag* const tables[] = {avformat_get_riff_video_tags(), nullptr};
  const std::uint32_t tag = av_codec_get_tag(tables, id);
  return tag;
}

// The Spherical Video V2 metadata FFmpeg's demuxers leave as side data.
SphericalLayout ReadSpherical(const AVStream* st) {
  SphericalLayout l;
  std::size_t size = 0;
  const auto* map = reinterpret_cast<const AVSphericalMapping*>(
      av_stream_get_side_data(st, AV_PKT_DATA_SPHERICAL, &size));
  if (map && size >= sizeof *map) {
    switch (map->projection) {
      case AV_SPHERICAL_EQUIRECTANGULAR:
      case AV_SPHERICAL_EQUIRECTANGULAR_TILE: l.projection = Projection::Equirectangular; break;
      case AV_SPHERICAL_CUBEMAP: l.projection = Projection::Cubemap; break;
      default: l.projection = Projection::Other; break;
    }
    if (l.projection == Projection::Equirectangular) {
      l.boundLeft = map->bound_left;
      l.boundTop = map->bound_top;
      l.boundRight = map->bound_right;
      l.boundBottom = map->bound_bottom;
    }
    l.yaw = map->yaw / 65536.0;
    l.pitch = map->pitch / 65536.0;
    l.roll = map->roll / 65536.0;
  }
  const auto* stereo = reinterpret_cast<const AVStereo3D*>(av_stream_get_side_data(st, AV_PKT_DATA_STEREO3D, &size));
  if (stereo && size >= sizeof *stereo) {
    switch (stereo->type) {
      case AV_STEREO3D_2D: l.stereo = StereoLayout::Mono; break;
      case AV_STEREO3D_TOPBOTTOM: l.stereo = StereoLayout::TopBottom; break;
      case AV_STEREO3D_SIDEBYSIDE: l.stereo = StereoLayout::LeftRight; break;
      default: l.stereo = StereoLayout::Other; break;
    }
    // A flag says the right eye comes first; we show the left.
    if (stereo->flags & AV_STEREO3D_FLAG_INVERT && l.stereo != StereoLayout::Mono) l.stereo = StereoLayout::Other;
  }
  return l;
}

// FFmpeg 5 drops an sv3d box whose projection is a mesh (mshp) without a
// word, and such a movie would show as a flat, garbled picture. So where the
// demuxer found no projection in an MP4 or MOV, the box is looked for in the
// places the index lies (the file's first and last 4 MiB).
bool HoldsMeshProjection(const std::string& path, const AVFormatContext* input) {
  if (std::string_view(input->iformat->name).find("mp4") == std::string_view::npos) return false;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  constexpr long kSpan = 4 << 20;
  std::vector<char> bytes;
  bool found = false;
  for (const int from : {SEEK_SET, SEEK_END}) {
    if (std::fseek(f, from == SEEK_SET ? 0 : -kSpan, from) != 0) std::fseek(f, 0, SEEK_SET);
    bytes.resize(kSpan);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
    const std::string_view view(bytes.data(), bytes.size());
    for (auto at = view.find("sv3d"); at != std::string_view::npos && !found; at = view.find("sv3d", at + 4)) {
      if (at < 4) continue;
      const auto* b = reinterpret_cast<const unsigned char*>(view.data() + at - 4);
      const std::size_t size = std::size_t{b[0]} << 24 | std::size_t{b[1]} << 16 | std::size_t{b[2]} << 8 | b[3];
      found = size >= 8 && view.substr(at, std::min(size - 4, view.size() - at)).find("mshp") != std::string_view::npos;
    }
  }
  std::fclose(f);
  return found;
}

SphericalLayout ReadSpherical(const std::string& path, const AVFormatContext* input, const AVStream* st) {
  SphericalLayout l = ReadSpherical(st);
  if (l.projection == Projection::Flat && HoldsMeshProjection(path, input)) l.projection = Projection::Mesh;
  return l;
}

// A zeroed frame buffer of w × h pixels behind its header (set in `header`).
// The pixels start on a 64-byte boundary, which swscale prefers; the header
// sits right before them.
AvBytes FrameBuffer(std::int32_t w, std::int32_t h, BitmapInfoHeader*& header) {
  constexpr std::size_t kLead = 64 - sizeof(BitmapInfoHeader);
  const std::int64_t bytes = FrameBytes(w, h);
  if (bytes < 0) return nullptr;
  AvBytes storage(static_cast<std::uint8_t*>(av_mallocz(kLead + sizeof(BitmapInfoHeader) + static_cast<std::size_t>(bytes))));
  if (!storage) return nullptr;
  header = reinterpret_cast<BitmapInfoHeader*>(storage.get() + kLead);
  *header = Bgrx32Header(w, h);
  header->sizeImage = static_cast<std::uint32_t>(bytes);
  return storage;
}

class StreamImpl final : public AviStream {
 public:
  StreamImpl(std::string path, int index, StreamInfo info) : m_path(std::move(path)), m_index(index), m_info(info) {}

  const StreamInfo& Info() const override { return m_info; }

  static std::unique_ptr<StreamImpl> Video(const std::string& path, AVFormatContext* input, AVStream* st) {
    const AVCodecParameters* par = st->codecpar;
    StreamInfo info;
    info.type = kStreamTypeVideo;
    info.handler = par->codec_tag;
    info.scale = static_cast<std::uint32_t>(std::max(1, st->time_base.num));
    info.rate = static_cast<std::uint32_t>(std::max(0, st->time_base.den));
    info.length = ClampU32(VideoFramesHeld(input, st));
    info.frame = {0, 0, par->width, par->height};
    auto s = std::make_unique<StreamImpl>(path, st->index, info);
    s->m_avi = true;
    s->m_bitmap.width = par->width;
    s->m_bitmap.height = par->height;
    s->m_bitmap.bitCount = static_cast<std::uint16_t>(par->bits_per_coded_sample > 0 ? par->bits_per_coded_sample : 24);
    s->m_bitmap.compression = par->codec_tag;
    return s;
  }

  // A video stream of any other container: numbered by presentation time at
  // the stream's average frame rate.
  static std::unique_ptr<StreamImpl> TimedVideo(const std::string& path, AVFormatContext* input, AVStream* st,
                                                const SphericalLayout& layout) {
    const AVCodecParameters* par = st->codecpar;
    FrameClock clock;
    clock.rate = st->avg_frame_rate;
    if (clock.rate.num <= 0 || clock.rate.den <= 0) clock.rate = st->r_frame_rate;
    if (clock.rate.num <= 0 || clock.rate.den <= 0) clock.rate = {25, 1};
    clock.timeBase = st->time_base;
    clock.start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
    std::int64_t frames = st->nb_frames;
    if (frames <= 0) {
      // Matroska and WebM state no count: the duration at the average rate.
      if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
        frames = av_rescale_q_rnd(st->duration, st->time_base, av_inv_q(clock.rate), AV_ROUND_NEAR_INF);
      else if (input->duration != AV_NOPTS_VALUE && input->duration > 0)
        frames = av_rescale_q_rnd(input->duration, AV_TIME_BASE_Q, av_inv_q(clock.rate), AV_ROUND_NEAR_INF);
    }
    frames = TimedFramesHeld(input, st, clock, frames);
    StreamInfo info;
    info.type = kStreamTypeVideo;
    info.handler = par->codec_tag ? par->codec_tag : CodecFourCC(par->codec_id);
    info.scale = static_cast<std::uint32_t>(clock.rate.den);
    info.rate = static_cast<std::uint32_t>(clock.rate.num);
    info.length = ClampU32(frames);
    // Of a spherical movie, what is shown: one eye, at its place.
    SphereView view;
    std::string unshown;
    const bool shown = PlanSphereView(layout, par->width, par->height, view, &unshown);
    const std::int32_t w = shown ? view.place.width : par->width, h = shown ? view.place.height : par->height;
    info.frame = {0, 0, w, h};
    auto s = std::make_unique<StreamImpl>(path, st->index, info);
    s->m_clock = clock;
    s->m_sphere = view;
    s->m_unshown = unshown;
    s->m_coded = {par->width, par->height};
    s->m_bitmap.width = w;
    s->m_bitmap.height = h;
    s->m_bitmap.bitCount = 24;
    s->m_bitmap.compression = info.handler;
    return s;
  }

  // Null when the sound cannot be decoded or its header is unusable.
  // `origin`: the time of the movie's frame 0 (AV_TIME_BASE units), where
  // the sound's sample 0 goes.
  static std::unique_ptr<StreamImpl> Sound(const std::string& path, const AVFormatContext* input,
                                           const AVStream* st, bool avi, std::int64_t origin) {
    const AVCodecParameters* par = st->codecpar;
    const int channels = par->ch_layout.nb_channels;
    if (channels < 1 || channels > 8 || par->sample_rate < 1 || par->sample_rate > 1000000 ||
        st->time_base.num < 1)
      return nullptr;
    CodecPtr probe = OpenDecoder(par, nullptr);
    if (!probe) return nullptr;
    const bool u8 = probe->sample_fmt == AV_SAMPLE_FMT_U8;
    WaveFormat wf;
    wf.formatTag = kWaveFormatPcm;
    wf.channels = static_cast<std::uint16_t>(channels);
    wf.samplesPerSec = static_cast<std::uint32_t>(par->sample_rate);
    wf.bitsPerSample = u8 ? 8 : 16;
    wf.blockAlign = static_cast<std::uint16_t>(channels * wf.bitsPerSample / 8);
    wf.avgBytesPerSec = wf.samplesPerSec * wf.blockAlign;
    StreamInfo info;
    info.type = kStreamTypeAudio;
    info.scale = wf.blockAlign;
    info.rate = wf.avgBytesPerSec;
    info.sampleSize = wf.blockAlign;
    std::int64_t units = StreamUnits(st);
    std::int64_t length = av_rescale_q(units, st->time_base, AVRational{1, par->sample_rate});
    if (units <= 0 && input->duration != AV_NOPTS_VALUE && input->duration > 0)  // no stream duration stated
      length = av_rescale_q(input->duration, AV_TIME_BASE_Q, AVRational{1, par->sample_rate});
    const std::int64_t originTs = av_rescale_q(origin, AV_TIME_BASE_Q, st->time_base);
    if (!avi && st->start_time != AV_NOPTS_VALUE)  // sound that starts late ends late
      length += av_rescale_q(st->start_time - originTs, st->time_base, AVRational{1, par->sample_rate});
    info.length = ClampU32(length);
    info.suggestedBufferSize = wf.avgBytesPerSec;
    auto s = std::make_unique<StreamImpl>(path, st->index, info);
    s->m_wave = wf;
    s->m_sound = MakeSoundReader(path, st->index, wf, avi, originTs);
    return s;
  }

  bool ReadFormat(std::int32_t, void* format, std::int32_t* size) const override {
    if (!size) return false;
    const void* src = IsVideo() ? static_cast<const void*>(&m_bitmap) : static_cast<const void*>(&m_wave);
    const std::int32_t full = IsVideo() ? sizeof(BitmapInfoHeader) : sizeof(WaveFormat);
    if (!format) {
      *size = full;
      return true;
    }
    const std::int32_t n = std::clamp(*size, 0, full);
    std::memcpy(format, src, static_cast<std::size_t>(n));
    *size = n;
    return true;
  }

  bool Read(std::int32_t start, std::int32_t samples, void* buffer, std::int32_t bufferBytes,
            std::int32_t* bytesRead, std::int32_t* samplesRead) override {
    auto report = [&](std::int64_t n) {
      if (samplesRead) *samplesRead = static_cast<std::int32_t>(n);
      if (bytesRead) *bytesRead = static_cast<std::int32_t>(n * m_wave.blockAlign);
    };
    report(0);
    if (!m_sound) return false;
    const std::int64_t ba = m_wave.blockAlign;
    std::int64_t n = std::max(0, samples);
    n = std::min<std::int64_t>(n, std::max<std::int64_t>(0, std::int64_t{Length()} - start));
    if (!buffer) {
      report(n);
      return true;
    }
    n = std::min<std::int64_t>(n, std::max(0, bufferBytes) / ba);
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::int64_t pos = start, done = 0;
    if (pos < 0 && n > 0) {
      done = std::min(n, -pos);
      m_sound->FillSilence(out, done);
      pos += done;
    }
    if (done < n) {
      const std::int64_t got = m_sound->Decode(pos, n - done, out + done * ba, nullptr);
      if (got < 0) {
        report(done);
        return false;
      }
      done += got;
    }
    report(done);
    return true;
  }

  std::unique_ptr<FrameFetcher> OpenFrameFetch(const BitmapInfoHeader* wanted, std::string* why) override {
    auto fail = [&](std::string reason) -> std::unique_ptr<FrameFetcher> {
      if (why) *why = std::move(reason);
      return nullptr;
    };
    if (!IsVideo()) return fail("not a video stream");
    const std::int32_t w = m_info.frame.right - m_info.frame.left;
    const std::int32_t h = m_info.frame.bottom - m_info.frame.top;
    const std::int64_t bytes = FrameBytes(w, h);
    if (bytes < 0) return fail("frame size " + std::to_string(w) + "x" + std::to_string(h) + " is not usable");
    if (wanted && (wanted->size < 40 || wanted->width != w || wanted->height != h || wanted->bitCount != 32 ||
                   wanted->compression != 0 || wanted->planes != 1))
      return fail("only 32-bit bottom-up frames of the movie's size can be delivered");
    if (!m_unshown.empty()) return fail(m_unshown);
    bool avi = true;
    InputPtr input = OpenMovieInput(m_path, why, &avi);
    if (!input) return nullptr;
    if (avi != m_avi) return fail("the file has changed");
    if (m_index >= static_cast<int>(input->nb_streams)) return fail("stream vanished");
    CodecPtr decoder = OpenDecoder(input->streams[m_index]->codecpar, why, !m_avi);
    if (!decoder) return nullptr;
    BitmapInfoHeader* header = nullptr;
    AvBytes storage = FrameBuffer(w, h, header);
    if (!storage) return fail("out of memory for " + std::to_string(w) + "x" + std::to_string(h) + " frames");
    if (m_avi) {
      auto f = MakeAviFetcher(std::move(input), m_index, std::move(decoder), w, h, Length(), std::move(storage), header);
      return f ? std::move(f) : fail("out of memory");
    }
    if (m_sphere.Plain(m_coded.width, m_coded.height)) {
      auto f = MakeTimedFetcher(std::move(input), m_index, std::move(decoder), m_clock, Length(), std::move(storage),
                                header);
      return f ? std::move(f) : fail("out of memory");
    }
    // The decoder fills a buffer of the stored size; the shown picture is made from it.
    BitmapInfoHeader* coded = nullptr;
    AvBytes codedStorage = FrameBuffer(m_coded.width, m_coded.height, coded);
    if (!codedStorage) return fail("out of memory");
    auto inner = MakeTimedFetcher(std::move(input), m_index, std::move(decoder), m_clock, Length(),
                                  std::move(codedStorage), coded);
    if (!inner) return fail("out of memory");
    return MakeSphereFetcher(std::move(inner), m_sphere, std::move(storage), header);
  }

 private:
  std::string m_path;
  int m_index;
  StreamInfo m_info;
  bool m_avi = false;
  FrameClock m_clock;  // other containers only
  SphereView m_sphere;      // of a spherical movie, what is shown
  std::string m_unshown;    // why it cannot be shown, or ""
  struct {
    std::int32_t width = 0, height = 0;
  } m_coded;                // the stored pictures' size
  BitmapInfoHeader m_bitmap;
  WaveFormat m_wave;
  std::unique_ptr<SoundReader> m_sound;
};

class FileImpl final : public AviFile {
 public:
  AviStream* GetStream(std::uint32_t type, int index) override {
    for (auto& s : m_streams)
      if (s->Info().type == type && index-- == 0) return s.get();
    return nullptr;
  }

  const MediaDescription& Description() const override { return m_description; }

  std::vector<std::unique_ptr<StreamImpl>> m_streams;
  MediaDescription m_description;
};

}  // namespace

std::unique_ptr<AviFile> AviFile::Open(const std::filesystem::path& path, std::string* why) {
  bool avi = true;
  InputPtr input = OpenMovieInput(path.string(), why, &avi);
  if (!input) return nullptr;
  // Containers other than AVI may state rates, durations and start times
  // only in their packets; the AVI headers say all there is.
  if (!avi && avformat_find_stream_info(input.get(), nullptr) < 0) {
    if (why) *why = path.string() + ": the streams cannot be read";
    return nullptr;
  }
  auto file = std::make_unique<FileImpl>();
  MediaDescription& d = file->m_description;
  d.avi = avi;
  d.container = input->iformat->long_name ? input->iformat->long_name : input->iformat->name;
  if (input->duration != AV_NOPTS_VALUE && input->duration > 0)
    d.seconds = static_cast<double>(input->duration) / AV_TIME_BASE;
  // Frame 0 is the first picture of the first video stream; other
  // containers than AVI may start their clocks anywhere (MPEG-TS at 1.4 s).
  std::int64_t origin = 0;
  for (unsigned i = 0; i < input->nb_streams && !avi; ++i) {
    const AVStream* st = input->streams[i];
    if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO || (st->disposition & AV_DISPOSITION_ATTACHED_PIC)) continue;
    if (st->start_time != AV_NOPTS_VALUE) origin = av_rescale_q(st->start_time, st->time_base, AV_TIME_BASE_Q);
    break;
  }
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    AVStream* st = input->streams[i];
    const char* codec = avcodec_get_name(st->codecpar->codec_id);
    if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
      // Cover pictures that MP4 and Matroska files carry are no video.
      if (!avi && (st->disposition & AV_DISPOSITION_ATTACHED_PIC)) continue;
      // The first video stream's spherical metadata (AVI has none); later
      // ones are taken as they are stored.
      const bool first = d.videoCodec.empty();
      const SphericalLayout layout = first && !avi ? ReadSpherical(path.string(), input.get(), st) : ReadSpherical(st);
      if (first) {
        d.videoCodec = codec;
        d.spherical = layout;
      }
      file->m_streams.push_back(avi ? StreamImpl::Video(path.string(), input.get(), st)
                                    : StreamImpl::TimedVideo(path.string(), input.get(), st, layout));
    } else if (st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
      if (auto s = StreamImpl::Sound(path.string(), input.get(), st, avi, origin)) {
        if (d.soundCodec.empty()) d.soundCodec = codec;
        file->m_streams.push_back(std::move(s));
      }
    }
  }
  return file;
}

}  // namespace vq::avi

namespace vq::avi {

bool IsMovieFile(const std::filesystem::path& path) {
  bool avi = true;
  InputPtr input = ffmpeg::OpenMovieInput(path.string(), nullptr, &avi);
  if (!input) return false;
  // The headers name the streams of every container the viewers play; the
  // few that find them only in packets (MPEG program streams) are probed.
  if (input->nb_streams == 0 && avformat_find_stream_info(input.get(), nullptr) < 0) return false;
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    const AVStream* st = input->streams[i];
    if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC))
      return true;
  }
  return false;
}

}  // namespace vq::avi
