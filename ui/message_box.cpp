/*
 * Shows message boxes and confirmations, and installs the sink through which messages reach the
 * user. Each box first goes through the seam: it is recorded, then answered by a queued answer or
 * by the auto answer, and otherwise shown as a modal, top-most QMessageBox. The sink runs the box
 * on the owner's thread and blocks a caller on another thread until the box closes.
 */
#include "ui/message_box.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMetaObject>
#include <QtCore/QPointer>
#include <QtCore/QThread>
#include <QtWidgets/QMessageBox>

#include <deque>
#include <mutex>

namespace vq::ui::messages {
namespace {

// Boxes can be asked for from a source loop, so the seam's state is guarded.
struct Seam {
  std::mutex mutex;
  std::deque<Answer> queued;
  bool autoAnswer = false;
  std::vector<Message> history;
};

Seam& TheSeam() {
  static Seam seam;
  return seam;
}

// Records the box; returns the scripted answer if there is one.
bool Scripted(const Message& m, Answer& answer) {
  // Recorded even when a real box follows, so History lists every box asked for.
  Seam& s = TheSeam();
  std::lock_guard lock(s.mutex);
  s.history.push_back(m);
  if (!s.queued.empty()) {
    answer = s.queued.front();
    s.queued.pop_front();
    return true;
  }
  // The auto answer is always Ok. When auto answering is off, a real box is shown and this value
  // is overwritten.
  answer = Answer::Ok;
  return s.autoAnswer;
}

QMessageBox::Icon ToIcon(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::Error: return QMessageBox::Critical;
    case MessageIcon::Warning: return QMessageBox::Warning;
    case MessageIcon::Information: return QMessageBox::Information;
    case MessageIcon::Question: return QMessageBox::Question;
  }
  // Reached only for values outside the listed enumerators.
  return QMessageBox::NoIcon;
}

Answer ShowBox(QWidget* owner, const Message& m, bool withCancel) {
  Answer answer;
  if (Scripted(m, answer)) return answer;
  QMessageBox box(ToIcon(m.icon), QString::fromStdString(m.title), QString::fromStdString(m.text),
                  withCancel ? QMessageBox::Ok | QMessageBox::Cancel : QMessageBox::Ok, owner);
  box.setWindowModality(Qt::ApplicationModal);
  box.setWindowFlag(Qt::WindowStaysOnTopHint);
  return box.exec() == QMessageBox::Ok ? Answer::Ok : Answer::Cancel;
}

// A QPointer turns null when the owner is destroyed, and the sink then shows boxes without an
// owner.
QPointer<QWidget> g_owner;

}  // namespace

void Install(QWidget* owner) {
  g_owner = owner;
  SetMessageSink([](const Message& m) {
    QWidget* owner = g_owner.data();
    if (!owner || QThread::currentThread() == owner->thread()) {
      ShowBox(owner, m, false);
      return;
    }
    // The message is captured by value, and the blocking connection waits until the box closes on
    // the owner's thread.
    QMetaObject::invokeMethod(owner, [owner, m] { ShowBox(owner, m, false); },
                              Qt::BlockingQueuedConnection);
  });
}

bool Confirm(QWidget* owner, const std::string& text, const std::string& title) {
  return ShowBox(owner, Message{text, title, MessageIcon::Warning}, true) == Answer::Ok;
}

void SetNextAnswer(Answer answer) {
  std::lock_guard lock(TheSeam().mutex);
  TheSeam().queued.push_back(answer);
}

void SetAutoAnswer(bool on) {
  std::lock_guard lock(TheSeam().mutex);
  TheSeam().autoAnswer = on;
}

std::vector<Message> History() {
  std::lock_guard lock(TheSeam().mutex);
  return TheSeam().history;
}

void ClearHistory() {
  std::lock_guard lock(TheSeam().mutex);
  TheSeam().history.clear();
}

}  // namespace vq::ui::messages
