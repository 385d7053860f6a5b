#pragma once
// The one open/save file dialog of the suite: Qt's own (non-native) dialog,
// set up from the parameters the programs pass, behind a seam tests answer.
//
// UI thread only. A worker that needs a file name asks the UI thread first.
#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <optional>
#include <vector>

namespace vq::ui {

enum class FileDialogMode { Open = 1, Save = 2 };

struct FileDialogRequest {
  QWidget* owner = nullptr;
  QString title;
  // Initial name; a name with wildcards ("*.avi;*.jpg") only selects the filter.
  QString fileName;
  QString startFolder;  // empty: the process's current folder
  // Parts separated and ended by "|": "VQ Files (*.AVI,*.JPG)|*.avi;*.jpg|".
  // Patterns match upper and lower case alike.
  QString filter;
  QString defaultExtension;  // without the dot; empty for none
  FileDialogMode mode = FileDialogMode::Open;
};

// Runs the dialog; true when the user confirmed, with the chosen path (whole,
// never cut) in `fileName`. An open dialog takes only one existing file and
// does not follow links.
[[nodiscard]] bool FileDialog(const FileDialogRequest& request, QString& fileName);

// The Qt name filters for a "|"-separated filter: each description keeps its
// text and gets its patterns appended, e.g. "VQ Files (*.AVI,*.JPG) (*.avi *.jpg)".
QStringList QtNameFilters(const QString& filter);

// Whether `name` (a file name or path) matches one of the filter's patterns,
// upper and lower case alike.
bool MatchesFilter(const QString& filter, const QString& name);

// Test seam: the next dialog is not shown but answered with `name`
// (std::nullopt: cancelled). Answers queue up in order.
void SetNextFileDialogAnswer(std::optional<QString> name);
// Every dialog asked for (answered or shown) since the last clear.
std::vector<FileDialogRequest> FileDialogHistory();
void ClearFileDialogHistory();

}  // namespace vq::ui
