/*
 * Turns SIGINT, SIGTERM and SIGHUP into a call on the thread that built the relay. The handler
 * writes the signal number as one byte into a non-blocking pipe. A socket notifier on the read end
 * wakes Drain, which hands the first byte read to the callback. The constructor saves the previous
 * dispositions, and the destructor restores them before closing the pipe.
 */
#include "ui/signal_relay.h"

#include <QtCore/QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <iterator>

namespace vq::ui {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Shared with the handler, which can only reach globals; -1 means there is no relay, so a signal
// arriving then writes nothing.
std::atomic<int> g_writeFd{-1};
struct sigaction g_old[std::size(kSignals)];

extern "C" void RelaySignal(int signal) {
  // write may change errno, and the interrupted code must find errno as it left it.
  const int saved = errno;
  const int fd = g_writeFd.load();
  if (fd >= 0) {
    const auto byte = static_cast<unsigned char>(signal);
    (void)!::write(fd, &byte, 1);  // a full pipe already holds a request
  }
  errno = saved;
}

}  // namespace

SignalRelay::SignalRelay(std::function<void(int)> onSignal, QObject* parent)
    : QObject(parent), m_onSignal(std::move(onSignal)) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  m_readFd = fds[0];
  g_writeFd.store(fds[1]);
  m_notifier = std::make_unique<QSocketNotifier>(m_readFd, QSocketNotifier::Read);
  connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { Drain(); });
  struct sigaction action{};
  action.sa_handler = RelaySignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    if (::sigaction(kSignals[i], nullptr, &g_old[i]) == 0 && g_old[i].sa_handler == SIG_IGN) continue;
    ::sigaction(kSignals[i], &action, nullptr);
  }
}

SignalRelay::~SignalRelay() {
  if (m_readFd < 0) return;
  for (std::size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &g_old[i], nullptr);
  m_notifier.reset();
  // Set to -1 before closing, so no later handler call writes to a closed or reused descriptor.
  const int writeFd = g_writeFd.exchange(-1);
  ::close(writeFd);
  ::close(m_readFd);
}

void SignalRelay::Drain() {
  unsigned char bytes[16];
  const ssize_t n = ::read(m_readFd, bytes, sizeof bytes);
  // The first signal decides; later ones (a second Ctrl-C) find the work
  // already ending.
  if (n > 0 && m_onSignal) m_onSignal(bytes[0]);
}

}  // namespace vq::ui
