// Frame fetch from every container but AVI: frames numbered by presentation
// time, decoded ahead on their own thread.
#include <algorithm>
#include <cstring>

#include "media/movie/decode_ahead.h"
#include "media/movie/picture_convert.h"
#include "media/movie/reading.h"

namespace vq::avi::reading {
namespace {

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

  PanoramaRows* ConvertRowsOnDemand() override {
    if (!m_rows) m_rows = std::make_unique<RowsOnDemand>(m_header);
    return m_rows.get();
  }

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
      if (!(m_rows ? m_rows->Take(*m_shown, m_convert) : m_convert.Convert(*m_shown, m_header))) return Fail();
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
  std::unique_ptr<RowsOnDemand> m_rows;  // made when a reader asks for rows on demand
  std::int64_t m_shownFrame = kNone;
  std::int64_t m_nextFrame = kNone;
  bool m_inBuffer = false;  // m_shown has been converted into the buffer (or handed to m_rows)
  bool m_haveNext = false;
  bool m_coherent = false;
  std::int64_t m_answered = -1;           // frame number last returned
  Stats m_stats;
};

}  // namespace

std::unique_ptr<FrameFetcher> MakeTimedFetcher(InputPtr input, int streamIndex, CodecPtr decoder, FrameClock clock,
                                               std::int32_t length, AvBytes storage, BitmapInfoHeader* header) {
  auto f = std::make_unique<TimedFetcherImpl>(std::move(input), streamIndex, std::move(decoder), clock, length,
                                              std::move(storage), header);
  if (!f->Ready()) return nullptr;
  return f;
}

}  // namespace vq::avi::reading
