#pragma once
// OrderedFrameQueue: the frame sink that hands every finished frame, in order,
// from the thread that renders to one thread that consumes them (the
// recorder's writer). Push copies the pixels into one of a fixed number of
// slots, so the renderer may overwrite its frame as soon as Push returns.
//
// Threads: one producer calls Push and then Close; one consumer calls Pop
// until it returns false. Abort may come from either side. All memory is
// taken by the constructor; Push and Pop allocate nothing.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace vq {

class OrderedFrameQueue {
 public:
  struct Frame {
    std::int32_t index = 0;  // what the producer said the frame is (the output position)
    std::vector<std::uint8_t> bytes;
  };

  // Room for `capacity` (at least 1) waiting frames of `frameBytes` bytes each.
  // Throws std::bad_alloc when the memory is not there.
  OrderedFrameQueue(std::size_t capacity, std::size_t frameBytes);

  // Copies `frameBytes` bytes from `data` as frame `index`. Waits while the
  // queue is full, so no frame is ever dropped; false (nothing queued) after
  // Close or Abort.
  bool Push(std::int32_t index, const void* data);
  // Waits up to `timeout` until a Push would not wait (there is room, or the
  // queue is closed or aborted); false when it still would. For a producer
  // that keeps a window alive while the consumer catches up.
  bool WaitForRoom(std::chrono::milliseconds timeout);

  // Takes the oldest frame into `out` (whose buffer goes back to the queue in
  // exchange, so `out` should come from an earlier Pop or be empty). Waits for
  // a frame; false once the queue is closed and empty, or aborted.
  bool Pop(Frame& out);

  // No more frames will come; Pop drains what is queued, then returns false.
  void Close();
  // Stops both sides at once: queued frames are dropped, Push and Pop return false.
  void Abort();

  // How many Push calls had to wait for room: the consumer fell behind.
  std::int64_t FullWaits() const { return m_fullWaits.load(); }
  std::size_t FrameBytes() const { return m_frameBytes; }

 private:
  const std::size_t m_frameBytes;
  const std::size_t m_capacity;
  bool Room() const { return !m_free.empty() && m_queued.size() < m_capacity; }  // under m_mutex

  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<Frame> m_queued;                 // oldest first
  std::vector<std::vector<std::uint8_t>> m_free;  // spare buffers of frameBytes
  bool m_closed = false;
  bool m_aborted = false;
  std::atomic<std::int64_t> m_fullWaits{0};
};

}  // namespace vq
