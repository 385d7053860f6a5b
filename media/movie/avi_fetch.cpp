// Frame fetch from AVI files: frame n is the stream's n-th chunk, read by
// walking the index, decoded (MJPEG by libjpeg-turbo) into the fetch buffer.
#include <turbojpeg.h>

#include <algorithm>
#include <cstring>

#include "media/movie/picture_convert.h"
#include "media/movie/reading.h"
#include "media/movie/yuv_pixels.h"

namespace vq::avi::reading {
namespace {

struct TurboFreer {
  void operator()(void* h) const { tjDestroy(h); }
};
using TurboPtr = std::unique_ptr<void, TurboFreer>;
struct PacketGuard {
  AVPacket* p;
  ~PacketGuard() { av_packet_unref(p); }
};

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

  PanoramaRows* ConvertRowsOnDemand() override {
    if (!m_rows) m_rows = std::make_unique<RowsOnDemand>(m_header);
    return m_rows.get();
  }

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
        if (m_rows) m_rows->TakeWhole();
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
      PacketGuard guard{m_packet.get()};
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

  bool Convert() { return m_rows ? m_rows->Take(*m_frame, m_convert) : m_convert.Convert(*m_frame, m_header); }

  InputPtr m_input;
  AVStream* m_stream;
  int m_index;
  CodecPtr m_decoder;
  std::int32_t m_width, m_height, m_length;
  AvBytes m_storage;
  BitmapInfoHeader* m_header;
  PacketPtr m_packet;
  FramePtr m_frame;
  FrameConverter m_convert;
  std::unique_ptr<RowsOnDemand> m_rows;  // made when a reader asks for rows on demand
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

}  // namespace

std::unique_ptr<FrameFetcher> MakeAviFetcher(InputPtr input, int streamIndex, CodecPtr decoder, std::int32_t width,
                                             std::int32_t height, std::int32_t length, AvBytes storage,
                                             BitmapInfoHeader* header) {
  auto f = std::make_unique<FetcherImpl>(std::move(input), streamIndex, std::move(decoder), width, height, length,
                                         std::move(storage), header);
  if (!f->Ready()) return nullptr;
  return f;
}

}  // namespace vq::avi::reading
