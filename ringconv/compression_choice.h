#pragma once
// Stand-in for the suite's compression-options dialog until it is in ui/: a
// list of the encoders the AVI writer offers, behind a seam tests answer.
#include <QtWidgets/QWidget>

#include <optional>

#include "media/avi_file.h"

namespace vq::ringconv {

// True with `options` set when the user chose an encoder; false on cancel.
[[nodiscard]] bool ChooseCompression(QWidget* owner, avi::CompressOptions& options);

// Test seam: the next dialog is answered with `answer` (nullopt: cancelled).
void SetNextCompressionAnswer(std::optional<avi::CompressOptions> answer);

}  // namespace vq::ringconv
