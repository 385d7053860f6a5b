#pragma once
// How a job's message names the signal that stopped it. A job stopped by the
// user in a window has no signal (0).
#include <csignal>
#include <cstdint>
#include <string>

namespace vq {

// "Ctrl-C (SIGINT)", "SIGTERM", "SIGHUP", "signal N"; "" for 0.
inline std::string StopSignalName(std::int32_t signal) {
  switch (signal) {
    case 0: return {};
    case SIGINT: return "Ctrl-C (SIGINT)";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "signal " + std::to_string(signal);
  }
}

}  // namespace vq
