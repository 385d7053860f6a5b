// Sound as PCM: a movie's sound stream decoded and resampled on its own
// demuxer, positioned by sample.
#include <algorithm>
#include <cstring>
#include <vector>

#include "media/movie/reading.h"

namespace vq::avi::reading {
namespace {


class SoundReaderImpl final : public SoundReader {
 public:
  SoundReaderImpl(std::string path, int index, WaveFormat format, bool avi, std::int64_t origin)
      : m_path(std::move(path)), m_index(index), m_format(format), m_avi(avi), m_origin(origin) {}

  std::int64_t Decode(std::int64_t pos, std::int64_t count, std::uint8_t* out, std::string* why) override {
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

  void FillSilence(std::uint8_t* out, std::int64_t samples) const override {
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

}  // namespace

std::unique_ptr<SoundReader> MakeSoundReader(std::string path, int index, WaveFormat format, bool avi,
                                             std::int64_t origin) {
  return std::make_unique<SoundReaderImpl>(std::move(path), index, format, avi, origin);
}

}  // namespace vq::avi::reading
