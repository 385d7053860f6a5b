// Reading side of the movie file service on libavformat and libavcodec.
//
// The opened file keeps one demuxer for the stream descriptions. Each frame
// fetcher and each sound stream's reader opens the file again for its own
// demuxer, so that the movie thread's frame fetches and the UI thread's sound
// refills never share a read position.
#include <turbojpeg.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include "media/movie/picture_convert.h"
#include "media/movie/decode_ahead.h"
#include "media/movie/ffmpeg_handles.h"
#include "media/movie/movie_file.h"
#include "media/movie/yuv_pixels.h"

namespace vq::avi {
namespace {

using namespace ffmpeg;

std::int64_t StreamUnits(const AVStream* st) {
  if (st->duration != AV_NOPTS_VALUE && st->duration > 0) return st->duration;
  return st->nb_frames > 0 ? st->nb_frames : 0;
}

// The latest time among a stream's index entries whose data lies inside the
// file (all of them when its size is unknown), INT64_MIN without any; `cut`
// tells whether some entry points past the end.
std::int64_t LastIndexedInFile(AVFormatContext* input, AVStream* st, bool* cut = nullptr) {
  const std::int64_t fileSize = avio_size(input->pb);
  std::int64_t last = INT64_MIN;
  if (cut) *cut = false;
  for (int i = 0, entries = avformat_index_get_entries_count(st); i < entries; ++i) {
    const AVIndexEntry* e = avformat_index_get_entry(st, i);
    if (!e) continue;
    if (fileSize < 0 || e->pos + e->size <= fileSize)
      last = std::max(last, e->timestamp);
    else if (cut)
      *cut = true;
  }
  return last;
}

// The frames a video stream really holds; the header may claim any count. With
// an index: one past the last entry whose data lies inside the file, and no
// more than the index's size allows. Without one: the stream's chunks
// counted by reading the file through. Never more than the header claims.
std::int64_t VideoFramesHeld(AVFormatContext* input, AVStream* st) {
  const std::int64_t claimed = StreamUnits(st);
  const std::int64_t fileSize = avio_size(input->pb);
  std::int64_t held = 0;
  if (avformat_index_get_entries_count(st) > 0) {
    const std::int64_t last = LastIndexedInFile(input, st);
    held = last >= 0 ? last + 1 : 0;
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

// A four-character code for codecs that containers other than AVI name in
// their own way (the code AVI files use for them).
std::uint32_t CodecFourCC(AVCodecID id) {
  const AVCodecTag* const tables[] = {avformat_get_riff_video_tags(), nullptr};
  const std::uint32_t tag = av_codec_get_tag(tables, id);
  return tag;
}

struct TurboFreer {
  void operator()(void* h) const { tjDestroy(h); }
};
using TurboPtr = std::unique_ptr<void, TurboFreer>;

CodecPtr OpenDecoder(const AVCodecParameters* par, std::string* why, bool frameThreads = false) {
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

struct PacketGuard {
  AVPacket* p;
  ~PacketGuard() { av_packet_unref(p); }
};

// How a movie that is not an AVI numbers its frames: frame n is the picture
// shown at `start` + n / `rate` (stream time base units for `start`).
struct FrameClock {
  AVRational rate{0, 1};   // frames per second
  AVRational timeBase{0, 1};
  std::int64_t start = 0;  // presentation time of frame 0

  // The frame a presentation time belongs to, to the nearest frame: the
  // container's rounding of times (whole milliseconds in Matroska) must not
  // move a picture into its neighbour's place.
  std::int64_t FrameAt(std::int64_t pts) const {
    return av_rescale_q_rnd(pts - start, timeBase, av_inv_q(rate),
                            static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
  }
  std::int64_t TimeOf(std::int64_t frame) const { return start + av_rescale_q(frame, av_inv_q(rate), timeBase); }
};

// A file cut short (a camera whose battery ran out mid-recording) keeps the
// index of every picture it was to hold: the pictures really held end with
// the last indexed one whose data lies inside the file. `claimed` when
// nothing is missing or there is no index to tell.
std::int64_t TimedFramesHeld(AVFormatContext* input, AVStream* st, const FrameClock& clock, std::int64_t claimed) {
  bool cut = false;
  const std::int64_t last = LastIndexedInFile(input, st, &cut);
  if (!cut) return claimed;
  return last == INT64_MIN ? 0 : std::clamp<std::int64_t>(clock.FrameAt(last) + 1, 0, claimed);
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

  bool Convert() { return m_convert.Convert(*m_frame, m_header); }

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

// Frame fetch for every container but AVI. Packets carry presentation times
// in the container's time base and may come out of order (B-frames); the
// decoder gives pictures in display order, and frame n is the last of them
// that belongs to a frame number ≤ n. One picture is held back to tell.
class TimedFetcherImpl final : public FrameFetcher {
 public:
  TimedFetcherImpl(InputPtr input, int streamIndex, CodecPtr decoder, FrameClock clock, std::int32_t length,
                   AvBytes storage, BitmapInfoHeader* header)
      : m_input(std::move(input)),
        m_stream(m_input->streams[streamIndex]),
        m_index(streamIndex),
        m_decoder(std::move(decoder)),
        m_clock(clock),
        m_length(length),
        m_storage(std::move(storage)),
        m_header(header),
        m_frame(av_frame_alloc()),
        m_shown(av_frame_alloc()),
        m_next(av_frame_alloc()),
        m_ahead(m_input.get(), m_index, m_decoder.get()) {}

  bool Ready() const { return m_frame && m_shown && m_next && m_ahead.Ready(); }

  const BitmapInfoHeader* Buffer() const override { return m_header; }
  Stats GetStats() const override { return m_stats; }

  const BitmapInfoHeader* GetFrame(std::int32_t n) override {
    if (n < 0 || n >= m_length) return nullptr;
    if (n == m_answered) return m_header;
    if (!(m_coherent && n > m_answered && !Far(n)) && !Seek(n)) return Fail();
    if (!Advance(n)) {
      // The key frame the demuxer chose lies after n: start further back.
      for (int attempt = 1; attempt <= 3 && m_shownFrame == kNone; ++attempt)
        if (!SeekBack(n, attempt) || !Advance(n)) break;
      if (m_shownFrame == kNone) {
        if (!m_haveNext) return Fail();
        Take(m_next.get(), m_nextFrame);  // nothing is shown before the first picture
        m_haveNext = false;
      }
    }
    if (!m_inBuffer) {
      if (!m_convert.Convert(*m_shown, m_header)) return Fail();
      m_inBuffer = true;
    }
    m_answered = n;
    return m_header;
  }

 private:
  static constexpr std::int64_t kNone = INT64_MIN;
  static constexpr std::int64_t kReadAhead = 8;  // frames decoded on rather than seeking

  const BitmapInfoHeader* Fail() {
    m_coherent = false;
    m_answered = -1;
    return nullptr;
  }

  // A jump to a key frame well ahead of the decoder (then a seek is cheaper
  // than decoding the way there), or, when the container's index does not
  // tell where key frames are, one longer than two seconds.
  bool Far(std::int32_t n) {
    const std::int64_t decoded = m_haveNext ? m_nextFrame : m_shownFrame;
    if (decoded == kNone) return true;
    if (n <= decoded + kReadAhead) return false;  // no key frame can lie further
    // The demuxer adds to the index as it reads: hold it still to look.
    m_ahead.Pause();
    const int i = av_index_search_timestamp(m_stream, m_clock.TimeOf(n), AVSEEK_FLAG_BACKWARD);
    const AVIndexEntry* e = i >= 0 ? avformat_index_get_entry(m_stream, i) : nullptr;
    if (e) return m_clock.FrameAt(e->timestamp) > decoded + kReadAhead;
    return n - decoded > 2 * av_q2d(m_clock.rate);
  }

  void Take(AVFrame* from, std::int64_t frame) {
    av_frame_unref(m_shown.get());
    av_frame_move_ref(m_shown.get(), from);
    m_shownFrame = frame;
    m_inBuffer = false;
  }

  // After a seek (with the decoder paused).
  void Reset() {
    m_ahead.Discard();
    avcodec_flush_buffers(m_decoder.get());
    ++m_stats.seeks;
    av_frame_unref(m_shown.get());
    av_frame_unref(m_next.get());
    m_shownFrame = kNone;
    m_inBuffer = false;
    m_haveNext = false;
    m_coherent = true;
    m_answered = -1;
  }

  bool Seek(std::int32_t n) {
    m_ahead.Pause();
    if (av_seek_frame(m_input.get(), m_index, m_clock.TimeOf(n), AVSEEK_FLAG_BACKWARD) < 0) return SeekBack(n, 3);
    Reset();
    return true;
  }

  // Seeks 1, 2 or (the last try) all the way back to the start.
  bool SeekBack(std::int32_t n, int attempt) {
    const std::int64_t back = attempt >= 3 ? std::int64_t{n} + 1 : av_rescale_q(attempt, {1, 1}, av_inv_q(m_clock.rate));
    const std::int64_t ts = attempt >= 3 ? m_clock.start : m_clock.TimeOf(std::max<std::int64_t>(0, n - back));
    m_ahead.Pause();
    if (av_seek_frame(m_input.get(), m_index, ts, AVSEEK_FLAG_BACKWARD) < 0 &&
        avformat_seek_file(m_input.get(), -1, INT64_MIN, 0, 0, AVSEEK_FLAG_BYTE) < 0 &&
        av_seek_frame(m_input.get(), m_index, ts, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) < 0)
      return false;
    Reset();
    return true;
  }

  // Decodes on until the picture for frame n is known: true when one is
  // (m_shown), false when the first picture decoded already lies past n or
  // nothing could be decoded.
  bool Advance(std::int32_t n) {
    if (m_haveNext) {
      if (m_nextFrame > n) return m_shownFrame != kNone;
      Take(m_next.get(), m_nextFrame);
      m_haveNext = false;
      if (m_shownFrame == n) return true;
    }
    for (;;) {
      const int got = m_ahead.Receive(m_frame.get());
      if (got == 0) {
        ++m_stats.framesDecoded;
        std::int64_t pts = m_frame->best_effort_timestamp;
        if (pts == AV_NOPTS_VALUE) pts = m_frame->pts;
        const std::int64_t frame = pts == AV_NOPTS_VALUE
                                       ? (m_shownFrame == kNone ? n : m_shownFrame + 1)
                                       : m_clock.FrameAt(pts);
        if (frame > n) {
          av_frame_move_ref(m_next.get(), m_frame.get());
          m_nextFrame = frame;
          m_haveNext = true;
          return m_shownFrame != kNone;
        }
        Take(m_frame.get(), frame);
        if (frame == n) return true;
        continue;
      }
      return m_shownFrame != kNone;  // at the end the last picture stays
    }
  }

  InputPtr m_input;
  AVStream* m_stream;
  int m_index;
  CodecPtr m_decoder;
  FrameClock m_clock;
  std::int32_t m_length;
  AvBytes m_storage;
  BitmapInfoHeader* m_header;
  FramePtr m_frame;
  FramePtr m_shown;  // the picture for the frame last asked for
  FramePtr m_next;   // a picture decoded past it, kept for the next request
  DecodeAhead m_ahead;  // declared after the demuxer and decoder it uses
  FrameConverter m_convert;
  std::int64_t m_shownFrame = kNone;
  std::int64_t m_nextFrame = kNone;
  bool m_inBuffer = false;  // m_shown has been converted into the buffer
  bool m_haveNext = false;
  bool m_coherent = false;
  std::int64_t m_answered = -1;           // frame number last returned
  Stats m_stats;
};

// ---------------------------------------------------------------------------
// Sound as PCM

class SoundReader {
 public:
  // `origin`: the stream time at which sample 0 plays, the time of the
  // movie's frame 0 (0 in an AVI).
  SoundReader(std::string path, int index, WaveFormat format, bool avi, std::int64_t origin)
      : m_path(std::move(path)), m_index(index), m_format(format), m_avi(avi), m_origin(origin) {}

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
        if (m_fifoPos > pos && !m_avi && !m_fromStart) {
          // The demuxer went past `pos` (Matroska finds sound only near
          // video key frames): read from the start instead.
          if (!SeekToStart()) return -1;
          Restart(pos);
          m_fromStart = true;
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
    bool avi = true;
    m_input = OpenMovieInput(m_path, why, &avi);
    if (!m_input || avi != m_avi) return false;
    // The skip of priming samples (Opus's pre-skip in Matroska) is set up by
    // the stream probe.
    if (!m_avi && avformat_find_stream_info(m_input.get(), nullptr) < 0) return false;
    if (m_index >= static_cast<int>(m_input->nb_streams)) return false;
    m_stream = m_input->streams[m_index];
    m_decoder = OpenDecoder(m_stream->codecpar, why);
    m_packet.reset(av_packet_alloc());
    m_frame.reset(av_frame_alloc());
    m_used = false;
    return m_decoder && m_packet && m_frame;
  }

  bool Seek(std::int64_t pos) {
    // Rounded down, so that the packet found starts at or before `pos`.
    const std::int64_t ts = m_origin + av_rescale_q_rnd(pos, AVRational{1, static_cast<int>(m_format.samplesPerSec)},
                                                        m_stream->time_base, AV_ROUND_DOWN);
    if (!m_avi) {
      // Transform codecs (AAC, Opus) build each sample from the packet before
      // too, and priming packets lie before time 0: start a little earlier
      // and read past what precedes `pos`.
      const std::int64_t preroll =
          av_rescale_q(std::max<std::int64_t>(m_stream->codecpar->seek_preroll, m_format.samplesPerSec / 5),
                       AVRational{1, static_cast<int>(m_format.samplesPerSec)}, m_stream->time_base);
      const std::int64_t at = ts - preroll;
      const std::int64_t first = m_stream->start_time != AV_NOPTS_VALUE ? m_stream->start_time : 0;
      if (at <= first) {
        // From the start a fresh demuxer and decoder give exactly what
        // decoding the file through gives: priming samples before time 0 are
        // dropped only by a decoder that has seen nothing yet.
        if (m_used) {
          m_input.reset();
          std::string why;
          if (!OpenInput(&why)) return false;
        }
        m_used = true;
        m_fifo.clear();
        m_head = 0;
        m_positioned = false;
        m_eof = false;
        m_seekTarget = pos;
        m_fromStart = true;
        m_fromFirst = true;
        return true;
      }
      const std::int64_t atAv = av_rescale_q(at, m_stream->time_base, AV_TIME_BASE_Q);
      if (avformat_seek_file(m_input.get(), m_index, INT64_MIN, at, at, 0) < 0 &&
          avformat_seek_file(m_input.get(), -1, INT64_MIN, atAv, atAv, 0) < 0 && !SeekToStart())
        return false;
    } else if (av_seek_frame(m_input.get(), m_index, ts, AVSEEK_FLAG_BACKWARD) < 0 &&
               av_seek_frame(m_input.get(), m_index, 0, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) < 0) {
      return false;
    }
    Restart(pos);
    m_fromStart = false;
    return true;
  }

  void Restart(std::int64_t pos) {
    avcodec_flush_buffers(m_decoder.get());
    m_used = true;
    m_fromFirst = false;
    m_fifo.clear();
    m_head = 0;
    m_positioned = false;
    m_eof = false;
    m_seekTarget = pos;
  }

  bool SeekToStart() {
    return avformat_seek_file(m_input.get(), -1, INT64_MIN, INT64_MIN + 1, INT64_MIN + 1, 0) >= 0 ||
           av_seek_frame(m_input.get(), -1, 0, AVSEEK_FLAG_BYTE) >= 0;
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
      const AVRational samples{1, static_cast<int>(m_format.samplesPerSec)};
      if (ts == AV_NOPTS_VALUE) {
        m_fifoPos = m_seekTarget;
      } else if (m_avi || m_frame->pkt_duration <= 0) {
        m_fifoPos = av_rescale_q(ts - m_origin, m_stream->time_base, samples);
      } else {
        // A decoder that drops priming samples (Opus's pre-skip) keeps the
        // packet's time: the samples it gives end where the packet ends.
        m_fifoPos =
            av_rescale_q(ts - m_origin + m_frame->pkt_duration, m_stream->time_base, samples) - m_frame->nb_samples;
        // From the start, sound that starts with the picture starts at sample
        // 0 however coarsely the container keeps time (Matroska: whole
        // milliseconds).
        if (m_fromFirst && m_fifoPos < 0 && m_fifoPos > -std::int64_t{m_format.samplesPerSec} / 500) m_fifoPos = 0;
      }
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
    // A damaged file may change its sound's layout from one frame to the
    // next: each frame is copied or converted as it comes.
    const auto frameFormat = static_cast<AVSampleFormat>(m_frame->format);
    const AVSampleFormat outFormat = m_format.bitsPerSample == 8 ? AV_SAMPLE_FMT_U8 : AV_SAMPLE_FMT_S16;
    const int channels = m_frame->ch_layout.nb_channels;
    if (frameFormat == outFormat && channels == m_format.channels) {
      std::memcpy(m_fifo.data() + start, m_frame->data[0], bytes);
      return true;
    }
    if (!m_swr || m_swrFormat != frameFormat || m_swrRate != m_frame->sample_rate || m_swrChannels != channels) {
      m_swr.reset();
      SwrContext* raw = nullptr;
      AVChannelLayout in = m_frame->ch_layout;
      AVChannelLayout out;
      av_channel_layout_default(&out, m_format.channels);
      if (in.order == AV_CHANNEL_ORDER_UNSPEC) av_channel_layout_default(&in, in.nb_channels);
      if (swr_alloc_set_opts2(&raw, &out, outFormat, static_cast<int>(m_format.samplesPerSec), &in, frameFormat,
                              m_frame->sample_rate, 0, nullptr) < 0)
        return false;
      m_swr.reset(raw);
      if (swr_init(m_swr.get()) < 0) {
        m_swr.reset();
        return false;
      }
      m_swrFormat = frameFormat;
      m_swrRate = m_frame->sample_rate;
      m_swrChannels = channels;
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
  bool m_avi;
  InputPtr m_input;
  AVStream* m_stream = nullptr;
  CodecPtr m_decoder;
  PacketPtr m_packet;
  FramePtr m_frame;
  SwrPtr m_swr;
  int m_swrFormat = AV_SAMPLE_FMT_NONE, m_swrRate = 0, m_swrChannels = 0;  // what m_swr converts from
  std::vector<std::uint8_t> m_fifo;  // presented PCM from m_head on
  std::size_t m_head = 0;
  std::int64_t m_fifoPos = 0;        // sample position of m_fifo[m_head]
  bool m_positioned = false;
  bool m_eof = false;
  bool m_fromStart = false;  // this seek already fell back to reading from the start
  bool m_used = false;       // the demuxer and decoder have read something
  bool m_fromFirst = false;  // decoding from the file's first packet on
  std::int64_t m_seekTarget = 0;
  std::int64_t m_firstPacketTs = AV_NOPTS_VALUE;
  const std::int64_t m_origin;  // stream time of sample 0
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
    s->m_avi = true;
    s->m_bitmap.width = par->width;
    s->m_bitmap.height = par->height;
    s->m_bitmap.bitCount = static_cast<std::uint16_t>(par->bits_per_coded_sample > 0 ? par->bits_per_coded_sample : 24);
    s->m_bitmap.compression = par->codec_tag;
    return s;
  }

  // A video stream of any other container: numbered by presentation time at
  // the stream's average frame rate.
  static std::unique_ptr<StreamImpl> TimedVideo(const std::string& path, AVFormatContext* input, AVStream* st) {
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
    info.frame = {0, 0, par->width, par->height};
    auto s = std::make_unique<StreamImpl>(path, st->index, info);
    s->m_clock = clock;
    s->m_bitmap.width = par->width;
    s->m_bitmap.height = par->height;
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
    s->m_sound = std::make_unique<SoundReader>(path, st->index, wf, avi, originTs);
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
    bool avi = true;
    InputPtr input = OpenMovieInput(m_path, why, &avi);
    if (!input) return nullptr;
    if (avi != m_avi) return fail("the file has changed");
    if (m_index >= static_cast<int>(input->nb_streams)) return fail("stream vanished");
    CodecPtr decoder = OpenDecoder(input->streams[m_index]->codecpar, why, !m_avi);
    if (!decoder) return nullptr;
    // The pixels start on a 64-byte boundary, which swscale prefers; the
    // header sits right before them.
    constexpr std::size_t kLead = 64 - sizeof(BitmapInfoHeader);
    AvBytes storage(static_cast<std::uint8_t*>(av_mallocz(kLead + sizeof(BitmapInfoHeader) + static_cast<std::size_t>(bytes))));
    if (!storage) return fail("out of memory for " + std::to_string(w) + "x" + std::to_string(h) + " frames");
    auto* header = reinterpret_cast<BitmapInfoHeader*>(storage.get() + kLead);
    *header = Bgrx32Header(w, h);
    header->sizeImage = static_cast<std::uint32_t>(bytes);
    if (!m_avi) {
      auto f = std::make_unique<TimedFetcherImpl>(std::move(input), m_index, std::move(decoder), m_clock, Length(),
                                                  std::move(storage), header);
      if (!f->Ready()) return fail("out of memory");
      return f;
    }
    auto f = std::make_unique<FetcherImpl>(std::move(input), m_index, std::move(decoder), w, h, Length(),
                                           std::move(storage), header);
    if (!f->Ready()) return fail("out of memory");
    return f;
  }

 private:
  std::string m_path;
  int m_index;
  StreamInfo m_info;
  bool m_avi = false;
  FrameClock m_clock;  // other containers only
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
      if (d.videoCodec.empty()) d.videoCodec = codec;
      file->m_streams.push_back(avi ? StreamImpl::Video(path.string(), input.get(), st)
                                    : StreamImpl::TimedVideo(path.string(), input.get(), st));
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
