// Writing side of the movie file service on libavformat's muxers (AVI, MP4, MOV, Matroska).
//
// The muxer needs every stream's format before it writes the file header, but
// callers copy a movie's whole sound before they choose the video encoder. So
// streams reach the muxer only when the first video frame is written (or at
// Close), and sound written before then waits in a temporary spool file, from
// which it is interleaved with the video as the frames come, up to the end of
// each frame. Memory therefore stays flat however long the sound is, and a
// file finished early (ClosePartial) has no sound beyond its pictures. The
// spool is kept to the end, so that a recording of a movie that starts over
// can play the same sound again from there (RepeatSound) without reading the
// movie a second time.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <new>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/pixdesc.h>
#include <libavutil/spherical.h>
#include <libavutil/stereo3d.h>
}

#include "media/movie/ffmpeg_handles.h"
#include "media/movie/movie_file.h"
#include "media/movie/encoder.h"
#include "media/movie/writer_io.h"
#include "media/movie/yuv_pixels.h"
#include "media/output_file.h"

#include <sys/stat.h>
#include <unistd.h>

namespace vq::avi {
namespace {

using namespace ffmpeg;
using namespace writing;

bool Fail(std::string* why, std::string reason) {
  if (why) *why = std::move(reason);
  return false;
}

class WriterImpl;

class WStream final : public AviWriteStream {
 public:
  WStream(WriterImpl& writer, const StreamInfo& header) : m_writer(writer), m_header(header) {}

  bool SetFormat(std::int32_t position, const void* format, std::int32_t size, std::string* why) override;
  bool Write(std::int32_t start, std::int32_t samples, const void* data, std::int32_t bytes, std::uint32_t flags,
             std::string* why) override;

  bool IsVideo() const { return m_header.type == kStreamTypeVideo; }
  std::string Notice() const override { return m_notice; }
  AVRational Units() const {  // one sample (frame) of the stream
    if (IsVideo()) {
      AVRational r{static_cast<int>(m_header.scale), static_cast<int>(m_header.rate)};
      av_reduce(&r.num, &r.den, r.num, r.den, INT32_MAX);
      return r;
    }
    return AVRational{1, static_cast<int>(m_wave.samplesPerSec)};
  }
  double Seconds(std::int64_t pos) const { return static_cast<double>(pos) * av_q2d(Units()); }
  // Sound: the sample at which `seconds` begins (of a frame's end: exact for
  // whole numbers of samples, whatever the rounding of the frame's time).
  std::int64_t SampleAt(double seconds) const {
    return static_cast<std::int64_t>(std::floor(seconds * m_wave.samplesPerSec + 1e-6));
  }

  // Fills the muxer stream's parameters from the format set on this stream.
  bool Describe(AVStream* st);
  // Sends the encoder's last frames to the file.
  bool Drain(std::string* why);
  // Writes one stored sample run as a packet.
  bool WritePacket(std::int64_t pos, std::int32_t samples, const std::uint8_t* data, std::int32_t bytes,
                   bool key, std::string* why);

  WriterImpl& m_writer;
  StreamInfo m_header;
  CompressOptions m_options;
  bool m_compressed = false;  // made by MakeCompressedStream
  bool m_replaced = false;    // a compressed stream took this one's place
  bool m_hasFormat = false;
  AVStream* m_st = nullptr;   // set when the muxer's header is written
  std::int64_t m_next = 0;    // next free position
  // video
  std::int32_t m_width = 0, m_height = 0;      // of the frames written to the stream
  std::int32_t m_codedW = 0, m_codedH = 0;     // of the frames the encoder takes
  std::vector<std::uint32_t> m_padded;         // a frame with its edge repeated, when they differ
  std::string m_notice;
  std::int64_t m_frameBytes = 0;
  CodecPtr m_encoder;         // null: frames are stored uncompressed
  SwsPtr m_sws;
  FramePtr m_frame;
  PacketPtr m_packet;
  // sound
  WaveFormat m_wave;
  CodecPtr m_aac;             // MP4 only: the PCM is encoded to AAC
  SwrPtr m_swr;
  AVAudioFifo* m_fifo = nullptr;
  std::int64_t m_aacNext = 0;  // position of the next sample given to the AAC encoder
  std::int64_t m_soundEnd = 0;    // position after the last sample sent to the file
  std::int64_t m_spoolFirst = -1; // position of the first spooled sample; -1: none spooled
  std::int64_t m_spoolShift = 0;  // added to spooled positions: where the sound started again

  ~WStream() override {
    if (m_fifo) av_audio_fifo_free(m_fifo);
  }

 private:
  bool SetVideoFormat(const void* format, std::int32_t size, std::string* why);
  bool SetSoundFormat(const void* format, std::int32_t size, std::string* why);
  bool EncodeFrame(std::int64_t pos, const std::uint8_t* pixels, std::string* why);
  const std::uint8_t* Padded(const std::uint8_t* pixels);
  bool WriteEncoded(std::string* why);
  bool WriteEncodedFrom(AVCodecContext* encoder, std::string* why);
  bool OpenAac(AVStream* st);
  bool EncodeSound(const std::uint8_t* data, std::int32_t samples, bool flush, std::string* why);
};

class WriterImpl final : public AviWriter {
 public:
  WriterImpl(AVFormatContext* oc, std::unique_ptr<OutputFile> out, bool avi)
      : m_oc(oc), m_out(std::move(out)), m_avi(avi) {}
  ~WriterImpl() override { (void)Close(nullptr); }

  void Discard() override {
    if (m_closed) return;
    m_closed = true;
    m_closeResult = false;
    m_closeError = "the file was discarded";
    if (m_spool) std::fclose(m_spool);
    m_spool = nullptr;
    if (m_oc) {
      FreeIo(m_oc->pb);
      avformat_free_context(m_oc);
      m_oc = nullptr;
    }
    m_out->Discard();
  }

  AviWriteStream* CreateStream(const StreamInfo& header, std::string* why) override {
    if (m_headerWritten || m_closed) return Fail(why, "the file's streams are fixed once frames are written"), nullptr;
    if (header.type == kStreamTypeVideo) {
      if (header.rate == 0 || header.scale == 0 || header.rate > INT32_MAX || header.scale > INT32_MAX)
        return Fail(why, "a video stream needs a positive frame rate"), nullptr;
    } else if (header.type != kStreamTypeAudio) {
      return Fail(why, "only video and sound streams can be written"), nullptr;
    }
    m_streams.push_back(std::make_unique<WStream>(*this, header));
    return m_streams.back().get();
  }

  void SetSpherical(const SphericalLayout& layout) override {
    if (!m_headerWritten) m_spherical = layout;
  }

  AviWriteStream* MakeCompressedStream(AviWriteStream* source, const CompressOptions& options,
                                       std::string* why) override {
    auto it = std::find_if(m_streams.begin(), m_streams.end(), [&](auto& s) { return s.get() == source; });
    if (it == m_streams.end() || !(*it)->IsVideo() || (*it)->m_hasFormat || (*it)->m_replaced || m_headerWritten)
      return Fail(why, "not an unused video stream of this file"), nullptr;
    if (!FindCompressor(options.encoder)) return Fail(why, "no encoder '" + options.encoder + "' for AVI files"), nullptr;
    if (!m_avi) {
      const AVCodec* codec = avcodec_find_encoder_by_name(options.encoder.c_str());
      if (!codec || codec->id == AV_CODEC_ID_RAWVIDEO ||
          avformat_query_codec(m_oc->oformat, codec->id, FF_COMPLIANCE_NORMAL) != 1)
        return Fail(why, std::string("a ") + m_oc->oformat->name + " file cannot hold frames of " + options.encoder),
               nullptr;
    }
    auto c = std::make_unique<WStream>(*this, (*it)->m_header);
    c->m_compressed = true;
    c->m_options = options;
    (*it)->m_replaced = true;
    // The compressed stream takes the source's place in the file (and its slot
    // number, which spooled sound refers to); the source stays alive behind.
    WStream* made = c.get();
    std::swap(*it, c);
    m_streams.push_back(std::move(c));
    return made;
  }

  bool Close(std::string* why) override { return Finish(false, nullptr, why); }

  bool ClosePartial(std::filesystem::path* placed, std::string* why) override { return Finish(true, placed, why); }

  // Close and ClosePartial: a partial file keeps no sound beyond its pictures.
  bool Finish(bool partial, std::filesystem::path* placed, std::string* why) {
    if (m_closed) return m_closeResult || Fail(why, m_closeError);
    std::string error;
    bool ok = EnsureHeader(&error);
    m_closed = true;
    if (m_headerWritten) {
      // The sound goes first: the AAC encoder takes no more once drained.
      const bool toPictures = partial || m_soundFollowsPictures;
      const double until = toPictures ? VideoSeconds() : std::numeric_limits<double>::infinity();
      if (!FlushSpool(until, ok ? &error : nullptr)) ok = false;
      if (m_soundFollowsPictures && ok && !PadSound(until, &error)) ok = false;
      for (auto& s : m_streams)
        if (s->m_st && !s->Drain(ok ? &error : nullptr)) ok = false;
      if (const int rc = av_write_trailer(m_oc); rc < 0 && ok) ok = Fail(&error, "finishing the file: " + ErrorText(rc));
    }
    if (m_spool) std::fclose(m_spool);
    m_spool = nullptr;
    if (m_oc) {
      if (m_oc->pb) {
        avio_flush(m_oc->pb);
        if (m_oc->pb->error < 0 && ok) ok = Fail(&error, "writing the file: " + ErrorText(m_oc->pb->error));
      }
      FreeIo(m_oc->pb);
      avformat_free_context(m_oc);
      m_oc = nullptr;
    }
    // Only a finished file takes the target's place.
    if (ok) {
      std::string committed;
      std::filesystem::path where = m_out->target();
      if (!(partial ? m_out->CommitPartial(where, committed) : m_out->Commit(committed))) ok = Fail(&error, committed);
      if (ok && placed) *placed = where;
    } else {
      m_out->Discard();
    }
    m_closeResult = ok;
    m_closeError = error;
    return ok || Fail(why, error);
  }

  bool RepeatSound(std::string* why) override {
    if (m_closed) return Fail(why, "the file is closed");
    if (m_lateSound) return Fail(why, "only the sound written before the first frame can start again");
    m_soundFollowsPictures = true;
    if (!m_headerWritten) return true;  // nothing has gone out yet: the sound starts at the start anyway
    // The last frame's write took the sound up to its end; this finishes it
    // should it have been cut, and fills a sound shorter than the round.
    const double at = VideoSeconds();
    if (!FlushSpool(at, why) || !PadSound(at, why)) return false;
    for (auto& s : m_streams)
      if (s->m_st && !s->IsVideo() && s->m_spoolFirst >= 0) s->m_spoolShift = s->SampleAt(at) - s->m_spoolFirst;
    m_spoolRead = 0;
    m_spoolDone = 0;
    return true;
  }

  // Silence from where each sound stream's written samples end up to
  // `seconds` (a gap would not play as one: AVI keeps no times for sound).
  bool PadSound(double seconds, std::string* why) {
    std::vector<std::uint8_t> silence;
    for (auto& s : m_streams) {
      if (!s->m_st || s->IsVideo()) continue;
      const std::int64_t end = s->SampleAt(seconds);
      const std::int64_t chunk = std::max<std::int64_t>(s->m_wave.samplesPerSec / 10, 1);
      // Unsigned 8-bit PCM is silent at its middle, the signed sizes at 0.
      silence.assign(static_cast<std::size_t>(chunk * s->m_wave.blockAlign), s->m_wave.bitsPerSample == 8 ? 0x80 : 0);
      while (s->m_soundEnd < end) {
        const auto n = static_cast<std::int32_t>(std::min(chunk, end - s->m_soundEnd));
        if (!s->WritePacket(s->m_soundEnd, n, silence.data(), n * s->m_wave.blockAlign, true, why)) return false;
      }
    }
    return true;
  }

  // The time at which the pictures written so far end.
  double VideoSeconds() const {
    for (const auto& s : m_streams)
      if (s->m_st && s->IsVideo()) return s->Seconds(s->m_next);
    return 0.0;
  }

  // Creates the muxer's streams from those that have a format and writes the
  // file header. A file without any gets an empty uncompressed video stream,
  // so that it still is an AVI.
  bool EnsureHeader(std::string* why) {
    if (m_headerWritten) return true;
    if (m_headerFailed) return Fail(why, "the file header could not be written");
    bool any = false;
    for (auto& s : m_streams) {
      if (s->m_replaced || !s->m_hasFormat) continue;
      any = true;
    }
    if (!any) {
      StreamInfo header;
      header.type = kStreamTypeVideo;
      header.rate = 25;
      for (auto& s : m_streams)
        if (s->IsVideo()) header = s->m_header;
      m_streams.push_back(std::make_unique<WStream>(*this, header));
      WStream& empty = *m_streams.back();
      const BitmapInfoHeader bih = Bgrx32Header(std::max(1, header.frame.right - header.frame.left),
                                                std::max(1, header.frame.bottom - header.frame.top));
      if (!empty.SetFormat(0, &bih, sizeof bih, why)) return m_headerFailed = true, false;
    }
    const bool spherical = !m_avi && (m_spherical.projection == Projection::Equirectangular ||
                                      m_spherical.projection == Projection::Cubemap);
    for (auto& s : m_streams) {
      if (s->m_replaced || !s->m_hasFormat) continue;
      AVStream* st = avformat_new_stream(m_oc, nullptr);
      if (!st || !s->Describe(st)) return m_headerFailed = true, Fail(why, "cannot add a stream");
      if (spherical && s->IsVideo() && !AttachSpherical(st, m_spherical))
        return m_headerFailed = true, Fail(why, "out of memory");
      s->m_st = st;
    }
    AVDictionary* opts = nullptr;
    if (m_avi) av_dict_set(&opts, "flipped_raw_rgb", "1", 0);  // our raw frames are bottom-up
    const std::string_view format = m_oc->oformat->name;
    if (format == "mp4" || format == "mov") {
      av_dict_set(&opts, "movflags", "+faststart", 0);
      // The MP4 muxer writes sv3d and st3d only when told that the
      // (published, widely read) Spherical Video V2 boxes are welcome.
      if (spherical) m_oc->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;
    }
    const int rc = avformat_write_header(m_oc, &opts);
    av_dict_free(&opts);
    if (rc < 0) return m_headerFailed = true, Fail(why, "writing the file header: " + ErrorText(rc));
    m_headerWritten = true;
    return true;
  }

  bool HeaderWritten() const { return m_headerWritten; }
  // Sound written after the first frame (not kept to be repeated).
  void NoteLateSound() { m_lateSound = true; }
  bool SoundFollowsPictures() const { return m_soundFollowsPictures; }
  bool IsAvi() const { return m_avi; }
  bool Closed() const { return m_closed; }
  AVFormatContext* Context() const { return m_oc; }

  // Sound that arrives before the header waits here, in write order.
  bool Spool(WStream& s, std::int64_t pos, std::int32_t samples, const void* data, std::int32_t bytes,
             std::string* why) {
    if (!m_spool && !(m_spool = std::tmpfile())) return Fail(why, "no temporary file for the sound");
    const SpoolRecord r{Slot(s), pos, samples, bytes};
    if (s.m_spoolFirst < 0) s.m_spoolFirst = pos;
    if (std::fseek(m_spool, 0, SEEK_END) != 0 || std::fwrite(&r, sizeof r, 1, m_spool) != 1 ||
        std::fwrite(data, 1, static_cast<std::size_t>(bytes), m_spool) != static_cast<std::size_t>(bytes))
      return Fail(why, "cannot keep the sound in a temporary file");
    m_spoolEnd += static_cast<long>(sizeof r) + bytes;
    return true;
  }

  // Writes the spooled sound before `until` seconds, cutting a run that
  // crosses it (the rest is written by a later call).
  bool FlushSpool(double until, std::string* why) {
    std::vector<std::uint8_t> data;
    while (m_spool && m_spoolRead < m_spoolEnd) {
      SpoolRecord r{};
      if (std::fseek(m_spool, m_spoolRead, SEEK_SET) != 0 || std::fread(&r, sizeof r, 1, m_spool) != 1)
        return Fail(why, "cannot read back the sound");
      WStream& s = *m_streams[static_cast<std::size_t>(r.slot)];
      const std::int64_t pos = r.pos + s.m_spoolShift;  // where the run plays in this round
      const std::int64_t begin = pos + m_spoolDone;
      std::int64_t end = pos + r.samples;
      if (std::isfinite(until)) end = std::min<std::int64_t>(end, s.SampleAt(until));
      if (end <= begin) break;
      const std::int64_t blockAlign = s.m_wave.blockAlign;
      data.resize(static_cast<std::size_t>((end - begin) * blockAlign));
      if (std::fseek(m_spool, m_spoolRead + static_cast<long>(sizeof r) + static_cast<long>(m_spoolDone * blockAlign),
                     SEEK_SET) != 0 ||
          std::fread(data.data(), 1, data.size(), m_spool) != data.size())
        return Fail(why, "cannot read back the sound");
      if (end == pos + r.samples) {
        m_spoolRead += static_cast<long>(sizeof r) + r.bytes;
        m_spoolDone = 0;
      } else {
        m_spoolDone = end - pos;
      }
      if (s.m_st && !s.WritePacket(begin, static_cast<std::int32_t>(end - begin), data.data(),
                                   static_cast<std::int32_t>(data.size()), true, why))
        return false;
    }
    return true;
  }

  bool SpoolPending() const { return m_spool && m_spoolRead < m_spoolEnd; }

 private:
  struct SpoolRecord {
    std::int32_t slot;
    std::int64_t pos;
    std::int32_t samples;
    std::int32_t bytes;
  };

  std::int32_t Slot(const WStream& s) const {
    for (std::size_t i = 0; i < m_streams.size(); ++i)
      if (m_streams[i].get() == &s) return static_cast<std::int32_t>(i);
    return -1;
  }

  AVFormatContext* m_oc;
  std::unique_ptr<OutputFile> m_out;  // the new file, until Close puts it in place
  bool m_avi;
  std::vector<std::unique_ptr<WStream>> m_streams;
  bool m_headerWritten = false;
  bool m_headerFailed = false;
  bool m_closed = false;
  bool m_closeResult = false;
  std::string m_closeError;
  std::FILE* m_spool = nullptr;
  long m_spoolRead = 0, m_spoolEnd = 0;
  std::int64_t m_spoolDone = 0;  // samples of the run at m_spoolRead already written
  bool m_lateSound = false;             // sound was written after the first frame
  bool m_soundFollowsPictures = false;  // RepeatSound was called: the sound ends with the pictures
  SphericalLayout m_spherical;
};

// --- WStream ---------------------------------------------------------------

bool WStream::SetFormat(std::int32_t, const void* format, std::int32_t size, std::string* why) {
  if (m_writer.Closed()) return Fail(why, "the file is closed");
  if (m_hasFormat || m_writer.HeaderWritten()) return Fail(why, "the stream's format is already fixed");
  if (m_replaced) return Fail(why, "a compressed stream took this stream's place");
  if (!format) return Fail(why, "no format");
  const bool ok = IsVideo() ? SetVideoFormat(format, size, why) : SetSoundFormat(format, size, why);
  m_hasFormat = ok;
  return ok;
}

bool WStream::SetVideoFormat(const void* format, std::int32_t size, std::string* why) {
  if (size < static_cast<std::int32_t>(sizeof(BitmapInfoHeader))) return Fail(why, "a video format takes at least 40 bytes");
  BitmapInfoHeader h;
  std::memcpy(&h, format, sizeof h);
  if (h.size < 40 || h.bitCount != 32 || h.compression != 0 || h.planes != 1)
    return Fail(why, "frames must be 32-bit uncompressed bitmaps");
  if (h.height <= 0) return Fail(why, "frames must be stored bottom-up (positive height)");
  m_frameBytes = FrameBytes(h.width, h.height);
  if (m_frameBytes < 0) return Fail(why, "frame size " + std::to_string(h.width) + "x" + std::to_string(h.height) + " is not usable");
  m_width = h.width;
  m_height = h.height;
  m_packet.reset(av_packet_alloc());
  if (!m_packet) return Fail(why, "out of memory");
  if (!m_writer.IsAvi() && (!m_compressed || m_options.encoder == "rawvideo"))
    return Fail(why, "uncompressed frames can be written into AVI files only");
  if (!m_compressed || m_options.encoder == "rawvideo") return true;

  m_encoder = OpenEncoder(m_options, m_width, m_height, Units(), why, !m_writer.IsAvi(), &m_codedW, &m_codedH);
  if (!m_encoder) return false;
  if (m_codedW != m_width || m_codedH != m_height) {
    if (FrameBytes(m_codedW, m_codedH) < 0) return Fail(why, "frame size is not usable");
    m_padded.assign(static_cast<std::size_t>(m_codedW) * static_cast<std::size_t>(m_codedH), 0);
    m_notice = m_options.encoder + " takes even sizes only: the " + std::to_string(m_width) + "x" +
               std::to_string(m_height) + " frames are written as " + std::to_string(m_codedW) + "x" +
               std::to_string(m_codedH) + ", the last column or row repeated";
  }
  m_frame.reset(av_frame_alloc());
  if (!m_frame) return Fail(why, "out of memory");
  m_frame->format = m_encoder->pix_fmt;
  m_frame->width = m_codedW;
  m_frame->height = m_codedH;
  if (av_frame_get_buffer(m_frame.get(), 0) < 0) return Fail(why, "out of memory for the encoder's frames");
  if (IsYuv420(m_encoder->pix_fmt)) return true;  // converted by our own loop
  m_sws.reset(sws_getContext(m_codedW, m_codedH, AV_PIX_FMT_BGR0, m_codedW, m_codedH, m_encoder->pix_fmt,
                             SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr));
  if (!m_sws) return Fail(why, "no conversion into the encoder's pixel format");
  return true;
}

bool WStream::SetSoundFormat(const void* format, std::int32_t size, std::string* why) {
  if (size < static_cast<std::int32_t>(sizeof(WaveFormat))) return Fail(why, "a sound format takes 18 bytes");
  WaveFormat w;
  std::memcpy(&w, format, sizeof w);
  const bool bitsOk = w.bitsPerSample == 8 || w.bitsPerSample == 16 || w.bitsPerSample == 24 || w.bitsPerSample == 32;
  if (w.formatTag != kWaveFormatPcm || !bitsOk || w.channels < 1 || w.channels > 8 || w.samplesPerSec < 1 ||
      w.samplesPerSec > 1000000 || w.blockAlign != w.channels * w.bitsPerSample / 8)
    return Fail(why, "only PCM sound of 8, 16, 24 or 32 bits can be written");
  m_wave = w;
  m_packet.reset(av_packet_alloc());
  return m_packet != nullptr || Fail(why, "out of memory");
}

bool WStream::Describe(AVStream* st) {
  AVCodecParameters* par = st->codecpar;
  if (!IsVideo()) {
    static constexpr AVCodecID kPcm[] = {AV_CODEC_ID_PCM_U8, AV_CODEC_ID_PCM_S16LE, AV_CODEC_ID_PCM_S24LE,
                                         AV_CODEC_ID_PCM_S32LE};
    par->codec_type = AVMEDIA_TYPE_AUDIO;
    par->codec_id = kPcm[m_wave.bitsPerSample / 8 - 1];
    av_channel_layout_default(&par->ch_layout, m_wave.channels);
    par->sample_rate = static_cast<int>(m_wave.samplesPerSec);
    par->block_align = m_wave.blockAlign;
    par->bits_per_coded_sample = m_wave.bitsPerSample;
    par->bit_rate = std::int64_t{m_wave.avgBytesPerSec} * 8;
    st->time_base = Units();
    if (!m_writer.IsAvi() && avformat_query_codec(m_writer.Context()->oformat, par->codec_id, FF_COMPLIANCE_NORMAL) != 1)
      return OpenAac(st);
    return true;
  }
  st->time_base = Units();
  st->avg_frame_rate = av_inv_q(Units());
  if (m_encoder) {
    if (avcodec_parameters_from_context(par, m_encoder.get()) < 0) return false;
    if (!m_writer.IsAvi()) par->codec_tag = 0;  // the container names the codec its own way
    return true;
  }
  par->codec_type = AVMEDIA_TYPE_VIDEO;
  par->codec_id = AV_CODEC_ID_RAWVIDEO;
  par->codec_tag = 0;
  par->format = AV_PIX_FMT_BGRA;
  par->width = m_width;
  par->height = m_height;
  par->bits_per_coded_sample = 32;
  return true;
}

bool WStream::Write(std::int32_t start, std::int32_t samples, const void* data, std::int32_t bytes, std::uint32_t,
                    std::string* why) {
  if (m_writer.Closed()) return Fail(why, "the file is closed");
  if (!m_hasFormat) return Fail(why, "the stream has no format yet");
  if (samples < 1 || !data) return Fail(why, "nothing to write");
  const std::int64_t pos = std::max<std::int64_t>(start, m_next);
  const auto* bytesIn = static_cast<const std::uint8_t*>(data);
  if (!IsVideo()) {
    const std::int64_t need = std::int64_t{samples} * m_wave.blockAlign;
    if (bytes < need) return Fail(why, "fewer bytes than samples");
    if (m_writer.SoundFollowsPictures()) return Fail(why, "the sound repeats with the pictures: none can be added");
    if (m_writer.HeaderWritten()) m_writer.NoteLateSound();
    m_next = pos + samples;
    // Sound waiting for its pictures keeps its order behind what waits already.
    if (!m_writer.HeaderWritten() || m_writer.SpoolPending())
      return m_writer.Spool(*this, pos, samples, bytesIn, static_cast<std::int32_t>(need), why);
    return WritePacket(pos, samples, bytesIn, static_cast<std::int32_t>(need), true, why);
  }
  if (bytes / m_frameBytes < samples) return Fail(why, "fewer bytes than " + std::to_string(samples) + " frames");
  if (!m_writer.EnsureHeader(why)) return false;
  for (std::int32_t i = 0; i < samples; ++i) {
    const std::uint8_t* pixels = bytesIn + i * m_frameBytes;
    const std::int64_t p = pos + i;
    // The sound of this frame's time goes before it, and none beyond it: a
    // file that ends here (a stop) has no sound without pictures.
    if (!m_writer.FlushSpool(Seconds(p + 1), why)) return false;
    const bool ok = m_encoder ? EncodeFrame(p, pixels, why)
                              : WritePacket(p, 1, pixels, static_cast<std::int32_t>(m_frameBytes), true, why);
    if (!ok) return false;
  }
  m_next = pos + samples;
  return true;
}

// MP4 takes no PCM: the sound goes through FFmpeg's AAC encoder.
bool WStream::OpenAac(AVStream* st) {
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
  if (!codec) return false;
  m_aac.reset(avcodec_alloc_context3(codec));
  if (!m_aac) return false;
  m_aac->sample_fmt = AV_SAMPLE_FMT_FLTP;
  m_aac->sample_rate = static_cast<int>(m_wave.samplesPerSec);
  av_channel_layout_default(&m_aac->ch_layout, m_wave.channels);
  m_aac->bit_rate = 64000 * std::min<int>(m_wave.channels, 2);
  m_aac->time_base = Units();
  m_aac->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (avcodec_open2(m_aac.get(), codec, nullptr) < 0) return false;
  // swresample has no packed 24-bit format: EncodeSound widens such samples to 32 bits.
  static constexpr AVSampleFormat kIn[] = {AV_SAMPLE_FMT_U8, AV_SAMPLE_FMT_S16, AV_SAMPLE_FMT_S32, AV_SAMPLE_FMT_S32};
  const AVSampleFormat in = kIn[m_wave.bitsPerSample / 8 - 1];
  SwrContext* raw = nullptr;
  if (swr_alloc_set_opts2(&raw, &m_aac->ch_layout, AV_SAMPLE_FMT_FLTP, m_aac->sample_rate, &m_aac->ch_layout, in,
                          m_aac->sample_rate, 0, nullptr) < 0)
    return false;
  m_swr.reset(raw);
  m_fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, m_wave.channels, m_aac->frame_size * 2);
  m_frame.reset(av_frame_alloc());
  if (swr_init(m_swr.get()) < 0 || !m_fifo || !m_frame) return false;
  return avcodec_parameters_from_context(st->codecpar, m_aac.get()) >= 0;
}

// Converts `samples` PCM samples into the FIFO and encodes every whole AAC
// frame in it; `flush` also encodes the rest and drains the encoder.
bool WStream::EncodeSound(const std::uint8_t* data, std::int32_t samples, bool flush, std::string* why) {
  if (samples > 0) {
    std::vector<float> planes(static_cast<std::size_t>(samples) * m_wave.channels);
    std::vector<std::uint8_t*> out(m_wave.channels);
    for (int c = 0; c < m_wave.channels; ++c)
      out[static_cast<std::size_t>(c)] = reinterpret_cast<std::uint8_t*>(planes.data() + std::size_t(c) * samples);
    std::vector<std::int32_t> wide;
    if (m_wave.bitsPerSample == 24) {
      wide.resize(static_cast<std::size_t>(samples) * m_wave.channels);
      for (std::size_t i = 0; i < wide.size(); ++i)
        wide[i] = static_cast<std::int32_t>(std::uint32_t{data[3 * i]} << 8 | std::uint32_t{data[3 * i + 1]} << 16 |
                                            std::uint32_t{data[3 * i + 2]} << 24);
      data = reinterpret_cast<const std::uint8_t*>(wide.data());
    }
    const std::uint8_t* in[1] = {data};
    const int got = swr_convert(m_swr.get(), out.data(), samples, in, samples);
    if (got < 0 || av_audio_fifo_write(m_fifo, reinterpret_cast<void**>(out.data()), got) < got)
      return Fail(why, "converting the sound for AAC");
  }
  const int frameSize = m_aac->frame_size;
  while (av_audio_fifo_size(m_fifo) >= frameSize || (flush && av_audio_fifo_size(m_fifo) > 0)) {
    const int n = std::min(frameSize, av_audio_fifo_size(m_fifo));
    av_frame_unref(m_frame.get());
    m_frame->nb_samples = n;
    m_frame->format = AV_SAMPLE_FMT_FLTP;
    m_frame->sample_rate = m_aac->sample_rate;
    if (av_channel_layout_copy(&m_frame->ch_layout, &m_aac->ch_layout) < 0 || av_frame_get_buffer(m_frame.get(), 0) < 0 ||
        av_audio_fifo_read(m_fifo, reinterpret_cast<void**>(m_frame->data), n) < n)
      return Fail(why, "out of memory for the sound");
    m_frame->pts = m_aacNext;
    m_aacNext += n;
    if (avcodec_send_frame(m_aac.get(), m_frame.get()) < 0) return Fail(why, "encoding the sound");
    if (!WriteEncodedFrom(m_aac.get(), why)) return false;
  }
  if (flush && avcodec_send_frame(m_aac.get(), nullptr) >= 0) return WriteEncodedFrom(m_aac.get(), why);
  return true;
}

bool WStream::WritePacket(std::int64_t pos, std::int32_t samples, const std::uint8_t* data, std::int32_t bytes,
                          bool key, std::string* why) {
  if (!IsVideo()) m_soundEnd = pos + samples;
  if (m_aac) return EncodeSound(data, samples, false, why);
  if (av_new_packet(m_packet.get(), bytes) < 0) return Fail(why, "out of memory");
  std::memcpy(m_packet->data, data, static_cast<std::size_t>(bytes));
  if (IsVideo())  // uncompressed frames: opaque
    for (std::int32_t i = 3; i < bytes; i += 4) m_packet->data[i] = 0xFF;
  m_packet->pts = m_packet->dts = av_rescale_q(pos, Units(), m_st->time_base);
  m_packet->duration = av_rescale_q(samples, Units(), m_st->time_base);
  m_packet->stream_index = m_st->index;
  if (key) m_packet->flags |= AV_PKT_FLAG_KEY;
  const int rc = av_write_frame(m_writer.Context(), m_packet.get());
  av_packet_unref(m_packet.get());
  return rc >= 0 || Fail(why, "writing: " + ErrorText(rc));
}

bool WStream::EncodeFrame(std::int64_t pos, const std::uint8_t* pixels, std::string* why) {
  // With frame threads every picture gets a buffer of its own, which the
  // encoder's threads release in their own time: nothing is written where
  // one of them may still read, and no old picture is copied over only to be
  // overwritten (as av_frame_make_writable would).
  if (m_encoder->active_thread_type == FF_THREAD_FRAME || !av_frame_is_writable(m_frame.get())) {
    av_frame_unref(m_frame.get());
    m_frame->format = m_encoder->pix_fmt;
    m_frame->width = m_codedW;
    m_frame->height = m_codedH;
    if (av_frame_get_buffer(m_frame.get(), 0) < 0) return Fail(why, "out of memory for the encoder's frames");
  }
  if (!m_padded.empty()) pixels = Padded(pixels);
  const int stride = 4 * m_codedW;
  const std::uint8_t* src[4] = {pixels + static_cast<std::ptrdiff_t>(m_codedH - 1) * stride, nullptr, nullptr, nullptr};
  const int srcStride[4] = {-stride, 0, 0, 0};
  if (m_sws)
    sws_scale(m_sws.get(), src, srcStride, 0, m_codedH, m_frame->data, m_frame->linesize);
  else
    BgrxToYuv420(src[0], srcStride[0], m_codedW, m_codedH, *m_frame);
  m_frame->pts = pos;
  const int rc = avcodec_send_frame(m_encoder.get(), m_frame.get());
  if (rc < 0) return Fail(why, "encoding: " + ErrorText(rc));
  return WriteEncoded(why);
}

// The bottom-up frame with its last column repeated on the right and its
// last (bottom) row repeated below, which in bottom-up order comes first.
const std::uint8_t* WStream::Padded(const std::uint8_t* pixels) {
  const auto* in = reinterpret_cast<const std::uint32_t*>(pixels);
  const auto w = static_cast<std::size_t>(m_width), cw = static_cast<std::size_t>(m_codedW);
  const std::size_t extraRows = static_cast<std::size_t>(m_codedH - m_height);
  for (std::size_t y = 0; y < static_cast<std::size_t>(m_codedH); ++y) {
    const std::uint32_t* src = in + (y < extraRows ? 0 : y - extraRows) * w;
    std::uint32_t* dst = m_padded.data() + y * cw;
    std::memcpy(dst, src, w * 4);
    std::fill(dst + w, dst + cw, src[w - 1]);
  }
  return reinterpret_cast<const std::uint8_t*>(m_padded.data());
}

bool WStream::WriteEncoded(std::string* why) { return WriteEncodedFrom(m_encoder.get(), why); }

bool WStream::WriteEncodedFrom(AVCodecContext* encoder, std::string* why) {
  for (;;) {
    const int rc = avcodec_receive_packet(encoder, m_packet.get());
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
    if (rc < 0) return Fail(why, "encoding: " + ErrorText(rc));
    av_packet_rescale_ts(m_packet.get(), encoder->time_base, m_st->time_base);
    m_packet->stream_index = m_st->index;
    const int w = av_write_frame(m_writer.Context(), m_packet.get());
    av_packet_unref(m_packet.get());
    if (w < 0) return Fail(why, "writing: " + ErrorText(w));
  }
}

bool WStream::Drain(std::string* why) {
  if (m_aac) return EncodeSound(nullptr, 0, true, why);
  if (!m_encoder) return true;
  if (avcodec_send_frame(m_encoder.get(), nullptr) < 0) return true;  // already drained
  return WriteEncoded(why);
}

}  // namespace

std::unique_ptr<AviWriter> AviWriter::Create(const std::filesystem::path& path, std::string* why,
                                             std::span<const std::filesystem::path> inputs) {
  InitLogging();
  auto out = std::make_unique<OutputFile>();
  std::string error;
  if (!out->Open(path, inputs, error)) return Fail(why, error), nullptr;
  AVFormatContext* oc = nullptr;
  const std::string container(OutputContainer(path));
  if (avformat_alloc_output_context2(&oc, nullptr, container.c_str(), nullptr) < 0 || !oc)
    return Fail(why, "no " + container + " muxer"), nullptr;
  constexpr int kIoBuffer = 1 << 16;
  auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIoBuffer));
  oc->pb = buffer ? avio_alloc_context(buffer, kIoBuffer, 1, out.get(), nullptr, WriteToFd, SeekFd) : nullptr;
  if (!oc->pb) {
    av_free(buffer);
    avformat_free_context(oc);
    return Fail(why, "out of memory"), nullptr;
  }
  oc->flags |= AVFMT_FLAG_CUSTOM_IO;
  oc->opaque = out.get();
  oc->io_open = OpenReadBack;
  oc->io_close2 = CloseReadBack;
  return std::make_unique<WriterImpl>(oc, std::move(out), container == "avi");
}

std::unique_ptr<AviWriter> CreateWriter(const WriterFactory& make, const std::filesystem::path& path,
                                        std::string* why, std::span<const std::filesystem::path> inputs) {
  return make ? make(path, why, inputs) : AviWriter::Create(path, why, inputs);
}

}  // namespace vq::avi
