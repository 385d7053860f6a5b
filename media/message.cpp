#include "media/message.h"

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

}  // namespace

MessageSink SetMessageSink(MessageSink sink) {
  if (!sink) sink = WriteToStderr;
  return std::exchange(CurrentSink(), std::move(sink));
}

void ShowMessage(std::string_view text, std::string_view title, MessageIcon icon) {
  CurrentSink()(Message{std::string(text), std::string(title), icon});
}

}  // namespace vq
