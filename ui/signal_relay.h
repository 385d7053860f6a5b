#pragma once
// SIGINT, SIGTERM and SIGHUP as a call on the UI thread, so that a windowed
// program ends as its own close does (a recording or a conversion finished by
// the rule for jobs that end early) instead of dying with its work. The
// handler only writes the signal's number into a pipe (async-signal-safe); a
// QSocketNotifier reads it on the thread that made the relay.
//
// One relay at a time, made and destroyed on the UI thread. Destroying it
// puts back the handlers that were there before. A signal ignored at start
// (nohup) stays ignored.
#include <QtCore/QObject>

#include <functional>
#include <memory>

class QSocketNotifier;

namespace vq::ui {

class SignalRelay : public QObject {
 public:
  explicit SignalRelay(std::function<void(int signal)> onSignal, QObject* parent = nullptr);
  ~SignalRelay() override;
  SignalRelay(const SignalRelay&) = delete;
  SignalRelay& operator=(const SignalRelay&) = delete;

  // Whether the handlers are in place (the pipe could be made).
  bool active() const { return m_readFd >= 0; }

 private:
  void Drain();

  std::function<void(int)> m_onSignal;
  int m_readFd = -1;
  std::unique_ptr<QSocketNotifier> m_notifier;
};

// The exit status of a program a signal ended through its relay: 128 + the
// signal, as a shell reports a process that signal killed.
inline int SignalExitStatus(int signal) { return 128 + signal; }

}  // namespace vq::ui
