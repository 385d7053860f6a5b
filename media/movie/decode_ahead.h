#pragma once
// Internal to the movie file service: a decoder kept busy on its own thread.
//
// A fetcher that reads and decodes only inside GetFrame leaves the decoder's
// frame threads idle while it converts a picture and while the caller renders
// it. DecodeAhead feeds the decoder from its own thread and keeps a few decoded
// pictures ready in display order, so decoding, conversion and rendering
// overlap and a slow picture is absorbed by the ones already waiting.
//
// Threads: one caller (the fetcher) calls Receive and Pause; the demuxer and
// the decoder belong to the reading thread until Pause returns, and to the
// caller from then until the next Receive.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "media/movie/ffmpeg_handles.h"

namespace vq::avi::ffmpeg {

class DecodeAhead {
 public:
  // Reads packets of stream `index` from `input` into `decoder`; both must
  // outlive this object. Nothing happens before the first Receive.
  DecodeAhead(AVFormatContext* input, int index, AVCodecContext* decoder);
  ~DecodeAhead();
  DecodeAhead(const DecodeAhead&) = delete;
  DecodeAhead& operator=(const DecodeAhead&) = delete;

  // The next picture into `out` (0), or how decoding ended: AVERROR_EOF after
  // the last picture, another error code when reading or decoding failed.
  // The end repeats until Pause.
  int Receive(AVFrame* out);

  // Stops reading (the pictures already decoded stay), so that the caller
  // may use the demuxer and the decoder; the next Receive reads on.
  void Pause();
  // After Pause, for a caller that sought and flushed: drops the pictures
  // decoded before and forgets how decoding ended.
  void Discard();

  bool Ready() const { return m_packet != nullptr; }

 private:
  void Loop();
  // Decodes until one picture comes out (0) or decoding ends (its code).
  int DecodeOne(AVFrame* out);

  static constexpr std::size_t kDepth = 3;  // pictures decoded ahead

  AVFormatContext* const m_input;
  const int m_index;
  AVCodecContext* const m_decoder;
  PacketPtr m_packet;  // reading thread only
  bool m_drained = false;  // reading thread only: the drain signal was sent

  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<FramePtr> m_ready;  // decoded, oldest first
  std::deque<FramePtr> m_spare;  // emptied frames for the reading thread
  int m_end = 0;                 // nonzero: decoding ended with this code
  bool m_reading = false;        // the caller wants pictures
  bool m_busy = false;           // the reading thread is inside DecodeOne
  bool m_quit = false;
  std::thread m_thread;          // started by the first Receive
};

}  // namespace vq::avi::ffmpeg
