#pragma once
// The state of a source loop (and of the converter's runs), shared by the UI
// thread and the loop's thread. The starter writes Running before the thread
// exists; only the UI thread writes StopRequested; only the loop writes
// Stopped, as its very last step.
#include <cstdint>

namespace vq {

enum LoopState : std::int32_t { kStopped = 0, kStopRequested = 1, kRunning = 2 };

}  // namespace vq
