// Reading side of the AVI file service on libavformat and libavcodec.
//
// The opened file keeps one demuxer for the stream descriptions. Each frame
// fetcher and each sound stream's reader opens the file again for its own
// demuxer, so that the movie thread's frame fetches and the UI thread's sound
// refills never share a read position.
#include <turbojpeg.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "media/avi_ffmpeg.h"
#include "media/avi_file.h"
#include "media/avi_pixels.h"

namespace vq::avi {
namespace {

using namespace ffmpeg;

std::int64_t StreamUnits(const AVStream* st) {
  if (st->duration != AV_NOPTS_VALUE && st->duration > 0) return st->duration;
  return st->nb_frames > 0 ? st->nb_frames : 0;
}

// The frames a video stream really holds; the header may claim any count. With
// an index: one past the last entry whose data lies inside the file, and no
// more than the index's size allows. Without one: the stream's chunks
// counted by reading the file through. Never more than the header claims.
std::int64_t VideoFramesHeld(AVFormatContext* input, AVStream* st) {
  const std::int64_t claimed = StreamUnits(st);
  const std::int64_t fileSize = avio_size(input->pb);
  std::int64_t held = 0;
  if (const int entries = avformat_index_get_entries_count(st); entries > 0) {
    for (int i = 0; i < entries; ++i) {
      const AVIndexEntry* e = avformat_index_get_entry(st, i);
      if (e && e->timestamp >= 0 && (fileSize < 0 || e->pos + e->size <= fileSize))
        held = std::max(held, e->timestamp + 1);
    }
    // A header that gives the video a sample size turns the times into byte
    // counts; one frame per 8 bytes of file (a chunk header, an index entry)
    // bounds them, far above what any real movie holds.
    if (fileSize >= 0) held = std::min(held, fileSize / 8);
  } else {
    PacketPtr packet(av_packet_alloc());
    if (!packet) return 0;
    while (av_read_frame(input, packet.get()) >= 0) {
      if (packet->stream_index == st->index) ++held;
      av_packet_unref(packet.get());
    }
    (void)av_seek_frame(input, st->index, 0, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY);
  }
  return claimed > 0 ? std::min(claimed, held) : held;
}

std::uint32_t ClampU32(std::int64_t v) {
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 0, INT32_MAX));
}

struct TurboFreer {
  void operator()(void* h) const { tjDestroy(h); }
};
using TurboPtr = std::unique_ptr<void, TurboFreer>;

CodecPtr OpenDecoder(const AVCodecParameters* par, std::string* why) {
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
  // Slice threads only: frame threads would delay every picture by a frame.
  ctx->thread_type = FF_THREAD_SLICE;
  ctx->thread_count = 0;
  if (const int rc = avcodec_open2(ctx.get(), codec, nullptr); rc < 0) {
    if (why) *why = std::string("decoder ") + codec->name + ": " + ErrorText(rc);
    return nullptr;
  }
  return ctx;
}

// ---------------------------------------------------------------------------
// Frame fetch

class FetcherImpl final : public FrameFetcher {
 public:
  FetcherImpl(InputPtr input, int streamIndex, CodecPtr decoder, std::int32_t width, std::int32_t height,
              std::int32_t length, AvBytes storage, BitmapInfoHeader* header)
      : m_input(std::move(input)),
        m_stream(m_input->streams[streamIndex]),
        m_index(streamIndex),
        m_decoder(std::move(decoder)),
        m_width(width),
        m_height(height),
        m_length(length),
        m_storage(std::move(storage)),
        m_header(header),
        m_packet(av_packet_alloc()),
        m_frame(av_frame_alloc()) {
    const AVCodecDescriptor* d = avcodec_descriptor_get(m_decoder->codec_id);
    m_intraOnly = d && (d->props & AV_CODEC_PROP_INTRA_ONLY);
    // libjpeg-turbo decodes a JPEG picture straight into bottom-up BGRx in
    // little more than half the time FFmpeg's decoder and a conversion take.
    if (m_decoder->codec_id == AV_CODEC_ID_MJPEG) m_turbo.reset(tjInitDecompress());
    // Without an index in the file the demuxer indexes key frames as it reads
    // them; such an index says nothing about dropped frames.
    m_fullIndex = avformat_index_get_entries_count(m_stream) > 0;
  }

  bool Ready() const { return m_packet && m_frame; }

  const BitmapInfoHeader* Buffer() const override { return m_header; }

  const BitmapInfoHeader* GetFrame(std::int32_t n) override {
    if (n < 0 || n >= m_length) return nullptr;
    const std::int32_t t = StoredFrameFor(n);
    if (m_current == t) return m_header;
    const std::int64_t key = KeyFrameAtOrBefore(t);
    // Reading on (without decoding what comes before the key frame) beats a
    // seek for short gaps, and it is the only way a sequential fetch goes.
    const bool forward =
        m_coherent && !m_drained && t > m_current && (key < 0 || key - m_nextPacket <= kReadAhead);
    if ((forward || Seek(t)) && DecodeUpTo(t, key)) return m_header;
    m_coherent = false;  // state unknown: the next fetch seeks
    m_current = -1;
    return nullptr;
  }

  Stats GetStats() const override { return m_stats; }

 private:
  // A dropped frame (an empty chunk, or none at all) shows the frame stored
  // before it, as capture programs intend: the last indexed frame at or
  // before n that has data.
  std::int32_t StoredFrameFor(std::int32_t n) const {
    if (!m_fullIndex) return n;
    int i = av_index_search_timestamp(m_stream, n, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY);
    for (; i >= 0; --i) {
      const AVIndexEntry* e = avformat_index_get_entry(m_stream, i);
      if (!e) break;
      if (e->size > 0) return static_cast<std::int32_t>(std::min<std::int64_t>(e->timestamp, n));
    }
    return n;
  }

  // -1 when the file has no index to tell: then nothing is skipped undecoded.
  std::int64_t KeyFrameAtOrBefore(std::int32_t n) const {
    const int i = av_index_search_timestamp(m_stream, n, AVSEEK_FLAG_BACKWARD);
    const AVIndexEntry* e = i >= 0 ? avformat_index_get_entry(m_stream, i) : nullptr;
    return e ? e->timestamp : -1;
  }

  bool Seek(std::int32_t n) {
    std::int64_t at = std::max<std::int64_t>(0, KeyFrameAtOrBefore(n));
    if (av_seek_frame(m_input.get(), m_index, n, AVSEEK_FLAG_BACKWARD) < 0) {
      if (av_seek_frame(m_input.get(), m_index, 0, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) < 0) return false;
      at = 0;
    }
    avcodec_flush_buffers(m_decoder.get());
    ++m_stats.seeks;
    m_drained = false;
    m_coherent = true;
    m_current = -1;
    m_nextPacket = at;
    return true;
  }

  // Feeds packets until the decoder puts out frame n (or the first one after
  // it, when n itself is missing from the file).
  bool DecodeUpTo(std::int32_t n, std::int64_t key) {
    for (;;) {
      if (m_turboFrame != kNoFrame) {  // Feed decoded the packet itself
        ++m_stats.framesDecoded;
        m_current = m_turboFrame;
        m_turboFrame = kNoFrame;
        return true;
      }
      const int got = avcodec_receive_frame(m_decoder.get(), m_frame.get());
      if (got == 0) {
        ++m_stats.framesDecoded;
        std::int64_t pts = m_frame->best_effort_timestamp;
        if (pts == AV_NOPTS_VALUE) pts = m_frame->pkt_dts;
        if (pts == AV_NOPTS_VALUE || pts >= n) {
          const bool ok = Convert();
          av_frame_unref(m_frame.get());
          if (!ok) return false;
          m_current = pts == AV_NOPTS_VALUE ? n : static_cast<std::int32_t>(pts);
          return true;
        }
        av_frame_unref(m_frame.get());
        continue;
      }
      if (got == AVERROR_EOF) {
        m_drained = true;
        return false;
      }
      if (got != AVERROR(EAGAIN)) return false;
      if (!Feed(n, key)) return false;
    }
  }

  // Sends the next packet of the video stream to the decoder (or the drain
  // signal at the end of the file).
  bool Feed(std::int32_t n, std::int64_t key) {
    for (;;) {
      const int rc = av_read_frame(m_input.get(), m_packet.get());
      if (rc < 0) {
        if (m_drained) return false;
        m_drained = true;
        return avcodec_send_packet(m_decoder.get(), nullptr) >= 0;
      }
      PacketPtrGuard guard{m_packet.get()};
      if (m_packet->stream_index != m_index || m_packet->size == 0) continue;
      const std::int64_t pts = m_packet->pts != AV_NOPTS_VALUE ? m_packet->pts : m_packet->dts;
      if (pts != AV_NOPTS_VALUE) m_nextPacket = pts + 1;
      // Frames that do not depend on each other need not be decoded to be skipped.
      if (pts != AV_NOPTS_VALUE && pts < n && (m_intraOnly || pts < key)) continue;
      if (DecodeJpeg()) {
        m_turboFrame = pts == AV_NOPTS_VALUE ? n : static_cast<std::int32_t>(pts);
        return true;
      }
      const int sent = avcodec_send_packet(m_decoder.get(), m_packet.get());
      if (sent == AVERROR_INVALIDDATA) continue;  // a damaged frame: go on with the next
      return sent >= 0;
    }
  }

  // The packet as one whole JPEG picture of the stream's size, decoded with
  // libjpeg-turbo. Anything else (two interlaced fields, another size, a
  // colour space it does not convert, damage it warns of) is left to FFmpeg.
  bool DecodeJpeg() {
    if (!m_turbo) return false;
    int w = 0, h = 0, subsampling = 0, colours = 0;
    if (tjDecompressHeader3(m_turbo.get(), m_packet->data, static_cast<unsigned long>(m_packet->size), &w, &h,
                            &subsampling, &colours) != 0 ||
        w != m_width || h != m_height)
      return false;
    auto* pixels = reinterpret_cast<std::uint8_t*>(m_header) + sizeof(BitmapInfoHeader);
    if (tjDecompress2(m_turbo.get(), m_packet->data, static_cast<unsigned long>(m_packet->size), pixels, m_width,
                      4 * m_width, m_height, TJPF_BGRX, TJFLAG_BOTTOMUP) != 0)
      return false;
    // Byte 3 is unused, and zero as from every other decoder.
    ClearUnusedBytes(reinterpret_cast<std::uint32_t*>(pixels),
                     static_cast<std::size_t>(m_width) * static_cast<std::size_t>(m_height));
    return true;
  }

  bool Convert() {
    // Bottom-up: write the top picture row into the last buffer row and go up.
    auto* pixels = reinterpret_cast<std::uint8_t*>(m_header) + sizeof(BitmapInfoHeader);
    const int stride = 4 * m_width;
    std::uint8_t* dst[4] = {pixels + static_cast<std::ptrdiff_t>(m_height - 1) * stride, nullptr, nullptr,
                            nullptr};
    const int dstStride[4] = {-stride, 0, 0, 0};
    const auto fmt = static_cast<AVPixelFormat>(m_frame->format);
    if (IsYuv444(fmt) && m_frame->width == m_width && m_frame->height == m_height) {
      Yuv444ToBgrx(*m_frame, dst[0], dstStride[0]);
      return true;
    }
    // Without SWS_ACCURATE_RND, 4:2:0 and 4:2:2 take swscale's fast unscaled path.
    m_sws.reset(sws_getCachedContext(m_sws.release(), m_frame->width, m_frame->height, fmt, m_width, m_height,
                                     AV_PIX_FMT_BGR0, SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!m_sws) return false;
    return sws_scale(m_sws.get(), m_frame->data, m_frame->linesize, 0, m_frame->height, dst, dstStride) ==
           m_height;
  }

  struct PacketPtrGuard {
    AVPacket* p;
    ~PacketPtrGuard() { av_packet_unref(p); }
  };

  InputPtr m_input;
  AVStream* m_stream;
  int m_index;
  CodecPtr m_decoder;
  std::int32_t m_width, m_height, m_length;
  AvBytes m_storage;
  BitmapInfoHeader* m_header;
  PacketPtr m_packet;
  FramePtr m_frame;
  SwsPtr m_sws;
  TurboPtr m_turbo;  // MJPEG only
  static constexpr std::int32_t kNoFrame = -1;
  std::int32_t m_turboFrame = kNoFrame;  // frame DecodeJpeg put into the buffer
  bool m_intraOnly = false;
  bool m_fullIndex = false;
  static constexpr std::int64_t kReadAhead = 8;  // packets read past rather than seeking
  bool m_drained = false;
  bool m_coherent = true;          // demuxer and decoder continue from m_nextPacket
  std::int32_t m_current = -1;     // frame in the buffer; -1 none or unknown
  std::int64_t m_nextPacket = 0;   // position of the next packet the demuxer gives
  Stats m_stats;
};

// ---------------------------------------------------------------------------
// Sound as PCM

class SoundReader {
 public:
  SoundReader(std::string path, int index, WaveFormat format, bool convert)
      : m_path(std::move(path)), m_index(index), m_format(format), m_convert(convert) {}

  // Decodes `count` samples from `pos` (0 ≤ pos) into `out`; returns how many
  // were delivered (fewer at the real end of the data), or -1 on failure.
  std::int64_t Decode(std::int64_t pos, std::int64_t count, std::uint8_t* out, std::string* why) {
    if (!m_input && !OpenInput(why)) return -1;
    const std::int64_t ba = m_format.blockAlign;
    const std::int64_t fifoEnd = m_fifoPos + Available();
    const bool usable = m_positioned && pos >= m_fifoPos && pos - fifoEnd <= m_format.samplesPerSec;
    if (!usable && !Seek(pos)) return -1;
    std::int64_t done = 0;
    while (done < count) {
      if (m_positioned && Available() > 0) {
        if (m_fifoPos < pos) {
          Consume(std::min(Available(), pos - m_fifoPos));
          continue;
        }
        if (m_fifoPos > pos) {  // a gap in the stream's data: silence
          const std::int64_t k = std::min(count - done, m_fifoPos - pos);
          FillSilence(out + done * ba, k);
          done += k;
          pos += k;
          continue;
        }
        const std::int64_t k = std::min(count - done, Available());
        std::memcpy(out + done * ba, m_fifo.data() + m_head, static_cast<std::size_t>(k * ba));
        Consume(k);
        done += k;
        pos += k;
        continue;
      }
      const int more = DecodeMore();
      if (more < 0) return -1;
      if (more == 0) break;  // end of the data
    }
    return done;
  }

  void FillSilence(std::uint8_t* out, std::int64_t samples) const {
    std::memset(out, m_format.bitsPerSample == 8 ? 0x80 : 0, static_cast<std::size_t>(samples * m_format.blockAlign));
  }

 private:
  std::int64_t Available() const {
    return static_cast<std::int64_t>(m_fifo.size() - m_head) / m_format.blockAlign;
  }

  void Consume(std::int64_t samples) {
    m_head += static_cast<std::size_t>(samples * m_format.blockAlign);
    m_fifoPos += samples;
    if (m_head == m_fifo.size()) {
      m_fifo.clear();
      m_head = 0;
    }
  }

  bool OpenInput(std::string* why) {
    m_input = OpenAviInput(m_path, why);
    if (!m_input) return false;
    if (m_index >= static_cast<int>(m_input->nb_streams)) return false;
    m_stream = m_input->streams[m_index];
    m_decoder = OpenDecoder(m_stream->codecpar, why);
    m_packet.reset(av_packet_alloc());
    m_frame.reset(av_frame_alloc());
    return m_decoder && m_packet && m_frame;
  }

  bool Seek(std::int64_t pos) {
    // Rounded down, so that the packet found starts at or before `pos`.
    const std::int64_t ts = av_rescale_q_rnd(pos, AVRational{1, static_cast<int>(m_format.samplesPerSec)},
                                             m_stream->time_base, AV_ROUND_DOWN);
    if (av_seek_frame(m_input.get(), m_index, ts, AVSEEK_FLAG_BACKWARD) < 0 &&
        av_seek_frame(m_input.get(), m_index, 0, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) < 0)
      return false;
    avcodec_flush_buffers(m_decoder.get());
    m_fifo.clear();
    m_head = 0;
    m_positioned = false;
    m_eof = false;
    m_seekTarget = pos;
    return true;
  }

  // Decodes at least one more frame into the FIFO: 1 when it did, 0 at the end
  // of the data, -1 on failure.
  int DecodeMore() {
    for (;;) {
      const int got = avcodec_receive_frame(m_decoder.get(), m_frame.get());
      if (got == 0) {
        const bool ok = Append();
        av_frame_unref(m_frame.get());
        return ok ? 1 : -1;
      }
      if (got == AVERROR_EOF) return 0;
      if (got != AVERROR(EAGAIN)) return -1;
      if (m_eof) return 0;
      const int rc = av_read_frame(m_input.get(), m_packet.get());
      if (rc < 0) {
        m_eof = true;
        avcodec_send_packet(m_decoder.get(), nullptr);
        continue;
      }
      const bool ours = m_packet->stream_index == m_index && m_packet->size > 0;
      if (ours && !m_positioned && Available() == 0) m_firstPacketTs = m_packet->pts;
      const int sent = ours ? avcodec_send_packet(m_decoder.get(), m_packet.get()) : 0;
      av_packet_unref(m_packet.get());
      if (sent < 0 && sent != AVERROR_INVALIDDATA) return -1;
    }
  }

  bool Append() {
    if (!m_positioned) {
      std::int64_t ts = m_frame->best_effort_timestamp;
      if (ts == AV_NOPTS_VALUE) ts = m_firstPacketTs;
      m_fifoPos = ts == AV_NOPTS_VALUE
                      ? m_seekTarget
                      : av_rescale_q(ts, m_stream->time_base,
                                     AVRational{1, static_cast<int>(m_format.samplesPerSec)});
      m_positioned = true;
    }
    const int samples = m_frame->nb_samples;
    if (samples <= 0) return true;
    const std::size_t bytes = static_cast<std::size_t>(samples) * m_format.blockAlign;
    const std::size_t at = m_fifo.size();
    if (m_head > 0 && m_head >= at / 2) {  // keep the FIFO from creeping forward
      m_fifo.erase(m_fifo.begin(), m_fifo.begin() + static_cast<std::ptrdiff_t>(m_head));
      m_head = 0;
    }
    const std::size_t start = m_fifo.size();
    m_fifo.resize(start + bytes);
    if (!m_convert) {
      std::memcpy(m_fifo.data() + start, m_frame->data[0], bytes);
      return true;
    }
    if (!m_swr) {
      SwrContext* raw = nullptr;
      AVChannelLayout in = m_frame->ch_layout;
      AVChannelLayout out;
      av_channel_layout_default(&out, m_format.channels);
      if (in.order == AV_CHANNEL_ORDER_UNSPEC) av_channel_layout_default(&in, in.nb_channels);
      if (swr_alloc_set_opts2(&raw, &out, AV_SAMPLE_FMT_S16, static_cast<int>(m_format.samplesPerSec), &in,
                              static_cast<AVSampleFormat>(m_frame->format), m_frame->sample_rate, 0,
                              nullptr) < 0)
        return false;
      m_swr.reset(raw);
      if (swr_init(m_swr.get()) < 0) return false;
    }
    std::uint8_t* dst[1] = {m_fifo.data() + start};
    const int conv = swr_convert(m_swr.get(), dst, samples, const_cast<const std::uint8_t**>(m_frame->extended_data),
                                 samples);
    if (conv < 0) return false;
    m_fifo.resize(start + static_cast<std::size_t>(conv) * m_format.blockAlign);
    return true;
  }

  std::string m_path;
  int m_index;
  WaveFormat m_format;
  bool m_convert;
  InputPtr m_input;
  AVStream* m_stream = nullptr;
  CodecPtr m_decoder;
  PacketPtr m_packet;
  FramePtr m_frame;
  SwrPtr m_swr;
  std::vector<std::uint8_t> m_fifo;  // presented PCM from m_head on
  std::size_t m_head = 0;
  std::int64_t m_fifoPos = 0;        // sample position of m_fifo[m_head]
  bool m_positioned = false;
  bool m_eof = false;
  std::int64_t m_seekTarget = 0;
  std::int64_t m_firstPacketTs = AV_NOPTS_VALUE;
};

// ---------------------------------------------------------------------------
// Streams and the file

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
    s->m_bitmap.width = par->width;
    s->m_bitmap.height = par->height;
    s->m_bitmap.bitCount = static_cast<std::uint16_t>(par->bits_per_coded_sample > 0 ? par->bits_per_coded_sample : 24);
    s->m_bitmap.compression = par->codec_tag;
    return s;
  }

  // Null when the sound cannot be decoded or its header is unusable.
  static std::unique_ptr<StreamImpl> Sound(const std::string& path, const AVStream* st) {
    const AVCodecParameters* par = st->codecpar;
    const int channels = par->ch_layout.nb_channels;
    if (channels < 1 || channels > 8 || par->sample_rate < 1 || par->sample_rate > 1000000 ||
        st->time_base.num < 1)
      return nullptr;
    CodecPtr probe = OpenDecoder(par, nullptr);
    if (!probe) return nullptr;
    const bool u8 = probe->sample_fmt == AV_SAMPLE_FMT_U8;
    const bool s16 = probe->sample_fmt == AV_SAMPLE_FMT_S16;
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
    info.length = ClampU32(av_rescale_q(StreamUnits(st), st->time_base, AVRational{1, par->sample_rate}));
    info.suggestedBufferSize = wf.avgBytesPerSec;
    auto s = std::make_unique<StreamImpl>(path, st->index, info);
    s->m_wave = wf;
    s->m_sound = std::make_unique<SoundReader>(path, st->index, wf, !(u8 || s16));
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
    InputPtr input = OpenAviInput(m_path, why);
    if (!input) return nullptr;
    if (m_index >= static_cast<int>(input->nb_streams)) return fail("stream vanished");
    CodecPtr decoder = OpenDecoder(input->streams[m_index]->codecpar, why);
    if (!decoder) return nullptr;
    // The pixels start on a 64-byte boundary, which swscale prefers; the
    // header sits right before them.
    constexpr std::size_t kLead = 64 - sizeof(BitmapInfoHeader);
    AvBytes storage(static_cast<std::uint8_t*>(av_mallocz(kLead + sizeof(BitmapInfoHeader) + static_cast<std::size_t>(bytes))));
    if (!storage) return fail("out of memory for " + std::to_string(w) + "x" + std::to_string(h) + " frames");
    auto* header = reinterpret_cast<BitmapInfoHeader*>(storage.get() + kLead);
    *header = Bgrx32Header(w, h);
    header->sizeImage = static_cast<std::uint32_t>(bytes);
    auto f = std::make_unique<FetcherImpl>(std::move(input), m_index, std::move(decoder), w, h, Length(),
                                           std::move(storage), header);
    if (!f->Ready()) return fail("out of memory");
    return f;
  }

 private:
  std::string m_path;
  int m_index;
  StreamInfo m_info;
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

  std::vector<std::unique_ptr<StreamImpl>> m_streams;
};

}  // namespace

std::unique_ptr<AviFile> AviFile::Open(const std::filesystem::path& path, std::string* why) {
  InputPtr input = OpenAviInput(path.string(), why);
  if (!input) return nullptr;
  auto file = std::make_unique<FileImpl>();
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    AVStream* st = input->streams[i];
    if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
      file->m_streams.push_back(StreamImpl::Video(path.string(), input.get(), st));
    } else if (st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
      if (auto s = StreamImpl::Sound(path.string(), st)) file->m_streams.push_back(std::move(s));
    }
  }
  return file;
}

}  // namespace vq::avi
