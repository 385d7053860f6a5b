#pragma once
// The signals that stop a long `vq` job as Ctrl-C does: SIGINT, SIGTERM
// (kill, timeout, a batch system) and SIGHUP (the terminal closed). The job
// keeps its frames by the rule for jobs that end early, and the command exits
// with the status a shell gives a process that signal ended: 130, 143, 129.
#include <csignal>
#include <cstdint>

namespace vq::cli {

inline constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Installs `handler` for the stop signals while it lives; the handler may do
// only what is safe in a signal handler (store lock-free atomics).
class StopSignals {
 public:
  explicit StopSignals(void (*handler)(int)) {
    struct sigaction action{};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
      // A signal ignored when we started (nohup) stays ignored.
      if (sigaction(kStopSignals[i], nullptr, &m_old[i]) == 0 && m_old[i].sa_handler == SIG_IGN) continue;
      sigaction(kStopSignals[i], &action, nullptr);
    }
  }
  ~StopSignals() {
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) sigaction(kStopSignals[i], &m_old[i], nullptr);
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  struct sigaction m_old[std::size(kStopSignals)] {};
};

// The exit status of a job stopped by `signal`: 128 + the signal, as shells
// report it; 1 when no signal stopped it.
inline int StopExitStatus(std::int32_t signal) { return signal > 0 ? 128 + signal : 1; }

}  // namespace vq::cli
