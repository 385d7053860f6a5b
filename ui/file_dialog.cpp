/*
 * Runs the suite's file dialog and parses its "|"-separated filter strings. FileDialog records
 * each request in the seam's history and answers from the queued test answers while any remain.
 * Otherwise it sets up a non-native QFileDialog from the request and returns the first selected
 * path. ParseFilter feeds both QtNameFilters, which builds the dialog's filter list, and
 * MatchesFilter, which tests names against the same patterns.
 */
#include "ui/file_dialog.h"

#include <QtCore/QDir>
#include <QtCore/QRegularExpression>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QTreeView>

#include <algorithm>
#include <deque>

namespace vq::ui {
namespace {

struct Seam {
  std::deque<std::optional<QString>> answers;
  std::vector<FileDialogRequest> history;
};

Seam& TheSeam() {
  static Seam seam;
  return seam;
}

struct FilterPart {
  QString description;
  QStringList patterns;
};

// Parts pair up as a description followed by its patterns. "Files|*.avi;*.jpg|" splits into three
// parts, and the loop bound drops the trailing empty one, as it does any unpaired last part. Pairs
// with both halves empty are skipped, and empty patterns between semicolons are left out.
std::vector<FilterPart> ParseFilter(const QString& filter) {
  const QStringList parts = filter.split('|');
  std::vector<FilterPart> out;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    if (parts[i].isEmpty() && parts[i + 1].isEmpty()) continue;
    out.push_back({parts[i], parts[i + 1].split(';', Qt::SkipEmptyParts)});
  }
  return out;
}

}  // namespace

QStringList QtNameFilters(const QString& filter) {
  QStringList names;
  for (const FilterPart& part : ParseFilter(filter))
    names << part.description + " (" + part.patterns.join(' ') + ")";
  return names;
}

// Only the file name is tested, not its folder. The converted wildcard must match the whole name,
// so "*.avi" matches "CLIP.AVI" under the case-insensitive option but not "clip.avi.bak".
bool MatchesFilter(const QString& filter, const QString& name) {
  const QString file = QFileInfo(name).fileName();
  for (const FilterPart& part : ParseFilter(filter))
    for (const QString& pattern : part.patterns) {
      const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(pattern),
                                  QRegularExpression::CaseInsensitiveOption);
      if (re.match(file).hasMatch()) return true;
    }
  return false;
}

bool FileDialog(const FileDialogRequest& request, QString& fileName) {
  Seam& seam = TheSeam();
  // Recorded before the seam is consulted, so scripted and shown dialogs both appear in the
  // history.
  seam.history.push_back(request);
  if (!seam.answers.empty()) {
    const std::optional<QString> answer = seam.answers.front();
    seam.answers.pop_front();
    // A cancel leaves fileName as it was.
    if (answer) fileName = *answer;
    return answer.has_value();
  }

  QFileDialog dialog(request.owner, request.title,
                     request.startFolder.isEmpty() ? QDir::currentPath() : request.startFolder);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setOption(QFileDialog::DontResolveSymlinks);
  // The description already names the types; the patterns stay out of sight.
  dialog.setOption(QFileDialog::HideNameFilterDetails);
  dialog.setNameFilters(QtNameFilters(request.filter));
  // Without CaseSensitive the file model matches "*.avi" against "CLIP.AVI" too.
  dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);
  if (request.mode == FileDialogMode::Open) {
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
  } else {
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (!request.defaultExtension.isEmpty()) dialog.setDefaultSuffix(request.defaultExtension);
  }
  // Wide enough that the name, size, type and date columns all fit.
  dialog.resize(std::max(dialog.width(), 820), std::max(dialog.height(), 480));
  // When a tree view is found, its first column takes the spare width and every other column fits
  // its contents.
  if (auto* details = dialog.findChild<QTreeView*>()) {
    details->header()->setStretchLastSection(false);
    details->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < details->header()->count(); ++column)
      details->header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
  }
  const QString initial = request.fileName;
  // A name containing * or ? is not put into the name field.
  if (!initial.isEmpty() && !initial.contains('*') && !initial.contains('?')) dialog.selectFile(initial);
  if (dialog.exec() != QDialog::Accepted) return false;
  const QStringList chosen = dialog.selectedFiles();
  // An accepted dialog with nothing selected still counts as a cancel.
  if (chosen.isEmpty()) return false;
  fileName = chosen.front();
  return true;
}

void SetNextFileDialogAnswer(std::optional<QString> name) { TheSeam().answers.push_back(std::move(name)); }

std::vector<FileDialogRequest> FileDialogHistory() { return TheSeam().history; }

// Queued answers are cleared as well, so an answer left over from one test cannot answer the next
// test's dialog.
void ClearFileDialogHistory() {
  TheSeam().history.clear();
  TheSeam().answers.clear();
}

}  // namespace vq::ui
