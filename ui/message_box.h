#pragma once
// The one helper through which a viewer shows message boxes. Install() routes
// vq::ShowMessage into a modal QMessageBox owned by the panel; Confirm() asks
// an OK/Cancel question. Tests queue answers (or switch on automatic
// answers) so no box ever blocks, and read what would have been shown.
#include <QtWidgets/QWidget>

#include <string>
#include <vector>

#include "media/message.h"

namespace vq::ui::messages {

enum class Answer { Ok, Cancel };

// Routes vq::ShowMessage to boxes owned by `owner` (UI thread only; boxes
// asked for from a worker are shown on the UI thread, the worker waiting).
void Install(QWidget* owner);

// "text" / "title" with OK and Cancel and the exclamation icon; true for OK.
bool Confirm(QWidget* owner, const std::string& text, const std::string& title);

// Test seam: the next box is not shown but answered with `answer`.
void SetNextAnswer(Answer answer);
// Test seam: every box without a queued answer is answered OK at once.
void SetAutoAnswer(bool on);
// Every box shown or answered since the last ClearHistory().
std::vector<Message> History();
void ClearHistory();

}  // namespace vq::ui::messages
