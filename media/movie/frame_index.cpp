// Which pictures a movie file really holds: the AVI index walk, and the index
// entries of other containers that point past the end of a file cut short.
#include <algorithm>

#include "media/movie/reading.h"

namespace vq::avi::reading {

std::int64_t StreamUnits(const AVStream* st) {
  if (st->duration != AV_NOPTS_VALUE && st->duration > 0) return st->duration;
  return st->nb_frames > 0 ? st->nb_frames : 0;
}

std::int64_t LastIndexedInFile(AVFormatContext* input, AVStream* st, bool* cut) {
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

// A file cut short (a camera whose battery ran out mid-recording) keeps the
// index of every picture it was to hold: the pictures really held end with
// the last indexed one whose data lies inside the file. `claimed` when
// nothing is missing or there is no index to tell.
std::int64_t TimedFramesHeld(AVFormatContext* input, AVStream* st, const FrameClock& clock, std::int64_t claimed) {
  // A sample table may claim millions of pictures in a few kilobytes; a
  // converter would then run on for days. As for AVI, one picture per 8 bytes
  // of file (its size and time entries and some data) bounds what it holds.
  if (const std::int64_t fileSize = avio_size(input->pb); fileSize >= 0) claimed = std::min(claimed, fileSize / 8);
  bool cut = false;
  const std::int64_t last = LastIndexedInFile(input, st, &cut);
  if (!cut) return claimed;
  return last == INT64_MIN ? 0 : std::clamp<std::int64_t>(clock.FrameAt(last) + 1, 0, claimed);
}

}  // namespace vq::avi::reading
