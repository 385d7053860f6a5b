#include "media/message.h"

#include <atomic>
#include <cstdio>
#include <utility>

namespace vq {
namespace {

void WriteToStderr(const Message& m) {
  // The window texts break lines with "\r\n"; a terminal or a log wants "\n".
  std::string text;
  for (const char c : m.text)
    if (c != '\r') text += c;
  std::fprintf(stderr, "%s: %s\n", m.title.c_str(), text.c_str());
}

MessageSink& CurrentSink() {
  static MessageSink sink = WriteToStderr;
  return sink;
}

std::atomic<bool> g_details{false};

}  // namespace

MessageSink SetMessageSink(MessageSink sink) {
  if (!sink) sink = WriteToStderr;
  return std::exchange(CurrentSink(), std::move(sink));
}

void ShowMessage(std::string_view text, std::string_view title, MessageIcon icon) {
  CurrentSink()(Message{std::string(text), std::string(title), icon});
}

void SetShowDetails(bool on) { g_details.store(on); }
bool ShowsDetails() { return g_details.load(); }

void ShowDetail(std::string_view line) {
  if (!g_details.load()) return;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  // One call per line: stdio locks the stream, so lines of two threads do not mix.
  std::fprintf(stderr, "detail: %.*s\n", static_cast<int>(line.size()), line.data());
}

}  // namespace vq
