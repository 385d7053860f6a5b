/*
 * Decodes one stream on a background thread, keeping up to kDepth frames ready ahead of the
 * caller. Receive starts the thread and hands frames out in order, Pause stops reading and waits
 * out any decode in flight, and Discard drops ready frames and clears the end state. All shared
 * fields are guarded by m_mutex.
 */
#include "media/movie/decode_ahead.h"

namespace vq::avi::ffmpeg {

DecodeAhead::DecodeAhead(AVFormatContext* input, int index, AVCodecContext* decoder)
    : m_input(input), m_index(index), m_decoder(decoder), m_packet(av_packet_alloc()) {}

DecodeAhead::~DecodeAhead() {
  {
    std::lock_guard lock(m_mutex);
    m_quit = true;
  }
  m_changed.notify_all();
  // The join waits for a DecodeOne already running, since m_quit is only checked between frames.
  if (m_thread.joinable()) m_thread.join();
}

int DecodeAhead::Receive(AVFrame* out) {
  std::unique_lock lock(m_mutex);
  if (!m_thread.joinable()) m_thread = std::thread([this] { Loop(); });
  if (!m_reading) {
    m_reading = true;
    m_changed.notify_all();
  }
  // A nonzero m_end (an error or AVERROR_EOF) is returned only once every ready frame has been
  // handed out.
  m_changed.wait(lock, [this] { return !m_ready.empty() || m_end != 0; });
  if (m_ready.empty()) return m_end;
  FramePtr frame = std::move(m_ready.front());
  m_ready.pop_front();
  av_frame_move_ref(out, frame.get());
  // av_frame_move_ref leaves the pooled frame empty, so it goes back as a spare and later frames
  // need no allocation.
  m_spare.push_back(std::move(frame));
  m_changed.notify_all();
  return 0;
}

void DecodeAhead::Pause() {
  std::unique_lock lock(m_mutex);
  m_reading = false;
  // Once this returns the loop no longer touches the input or decoder, until Receive sets
  // m_reading again.
  m_changed.wait(lock, [this] { return !m_busy; });
}

void DecodeAhead::Discard() {
  std::lock_guard lock(m_mutex);
  for (FramePtr& f : m_ready) {
    av_frame_unref(f.get());
    m_spare.push_back(std::move(f));
  }
  m_ready.clear();
  m_end = 0;
  m_drained = false;
}

void DecodeAhead::Loop() {
  std::unique_lock lock(m_mutex);
  for (;;) {
    m_changed.wait(lock, [this] { return m_quit || (m_reading && m_end == 0 && m_ready.size() < kDepth); });
    if (m_quit) return;
    FramePtr frame;
    if (!m_spare.empty()) {
      frame = std::move(m_spare.front());
      m_spare.pop_front();
    } else {
      frame.reset(av_frame_alloc());
    }
    m_busy = true;
    lock.unlock();
    // Decoding runs unlocked so Receive can take frames meanwhile; a failed allocation ends the
    // stream with ENOMEM.
    const int got = frame ? DecodeOne(frame.get()) : AVERROR(ENOMEM);
    lock.lock();
    m_busy = false;
    // Kept even when a Pause came meanwhile: the decoder has moved past it.
    if (got == 0) {
      m_ready.push_back(std::move(frame));
    } else {
      // A set m_end stops the loop's wait condition until Discard clears it.
      m_end = got;
      if (frame) m_spare.push_back(std::move(frame));
    }
    m_changed.notify_all();
  }
}

int DecodeAhead::DecodeOne(AVFrame* out) {
  for (;;) {
    const int got = avcodec_receive_frame(m_decoder, out);
    if (got != AVERROR(EAGAIN)) return got;
    if (m_drained) return AVERROR_EOF;
    // Feed the next packet of the stream, or the drain signal at the end.
    for (;;) {
      if (av_read_frame(m_input, m_packet.get()) < 0) {
        m_drained = true;
        if (const int rc = avcodec_send_packet(m_decoder, nullptr); rc < 0) return rc;
        break;
      }
      const bool ours = m_packet->stream_index == m_index && m_packet->size > 0;
      const int sent = ours ? avcodec_send_packet(m_decoder, m_packet.get()) : AVERROR(EAGAIN);
      av_packet_unref(m_packet.get());
      if (!ours || sent == AVERROR_INVALIDDATA) continue;  // a damaged frame: go on with the next
      if (sent < 0) return sent;
      break;
    }
  }
}

}  // namespace vq::avi::ffmpeg
