#pragma once
// media/: what every medium shares (this message path, built-in resources,
// output files, frame sinks, the loop state, where the guide is); the media
// themselves live in still/, movie/ and sound/.
//
// The one path by which library code shows the user a message. Each program
// installs its own sink once at start-up (a message box in the windowed
// programs, standard error in `vq`); tests install one that records.
#include <functional>
#include <string>
#include <string_view>

namespace vq {

enum class MessageIcon { Error, Warning, Information, Question };

struct Message {
  std::string text;
  std::string title;
  MessageIcon icon = MessageIcon::Error;
};

using MessageSink = std::function<void(const Message&)>;

// Replaces the current sink and returns the previous one. Call from the UI
// thread before any worker starts; the default writes "title: text" to stderr.
MessageSink SetMessageSink(MessageSink sink);

// Shows a message through the current sink; returns when the user has seen it
// (the windowed sinks are modal).
void ShowMessage(std::string_view text, std::string_view title,
                 MessageIcon icon = MessageIcon::Error);

// The libraries' own log lines (FFmpeg's) are details, not messages: dropped
// unless details are turned on (`vq --verbose`), then written to stderr as
// "detail: line". Any thread; a line is written whole.
void SetShowDetails(bool on);
bool ShowsDetails();
void ShowDetail(std::string_view line);

}  // namespace vq
