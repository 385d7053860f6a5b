#pragma once
// Waits for asynchronous state while the UI thread keeps handling events.
#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>

namespace vq::viewer::test {

template <typename Pred>
bool WaitFor(Pred pred, int timeoutMs = 20000) {
  QElapsedTimer timer;
  timer.start();
  while (!pred()) {
    if (timer.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(2);
  }
  return true;
}

}  // namespace vq::viewer::test
