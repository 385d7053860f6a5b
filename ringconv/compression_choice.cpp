/*
 * Asks the user which video compressor to use, or replays queued answers instead.
 * SetNextCompressionAnswer pushes answers onto a process-wide queue. Each ChooseCompression call
 * first takes the oldest queued answer, where an empty optional means cancel. It shows the list
 * dialog only when the queue is empty, and then copies the chosen compressor's name into fresh
 * options.
 */
#include "ringconv/compression_choice.h"

#include <QtWidgets/QInputDialog>

#include <deque>

namespace vq::ringconv {
namespace {

std::deque<std::optional<avi::CompressOptions>>& Answers() {
  static std::deque<std::optional<avi::CompressOptions>> answers;
  return answers;
}

}  // namespace

bool ChooseCompression(QWidget* owner, avi::CompressOptions& options) {
  if (!Answers().empty()) {
    const auto answer = Answers().front();
    Answers().pop_front();
    if (answer) options = *answer;
    return answer.has_value();
  }
  QStringList items;
  const auto& list = avi::ListCompressors();
  for (const avi::Compressor& c : list) items << QString::fromStdString(c.description);
  bool ok = false;
  const QString chosen = QInputDialog::getItem(owner, "Video Compression", "Compressor:", items, 0, false, &ok);
  if (!ok) return false;
  options = avi::CompressOptions{};
  options.encoder = list[static_cast<std::size_t>(items.indexOf(chosen))].name;
  return true;
}

void SetNextCompressionAnswer(std::optional<avi::CompressOptions> answer) { Answers().push_back(std::move(answer)); }

}  // namespace vq::ringconv
