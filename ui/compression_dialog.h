#pragma once
// The compression-options dialog of the suite: which video encoder a new AVI
// is written with, and its key-frame interval, data rate and quality. The
// recorder and the converter window ask through ChooseCompression; tests
// answer through the seam below instead of showing it.
//
// UI thread only. A worker that needs the choice asks the UI thread first.
#include <QtWidgets/QDialog>

#include <optional>
#include <string>
#include <string_view>

#include "media/movie/movie_file.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QSlider;
class QSpinBox;

namespace vq::ui {

// Shows the dialog modally over `owner` for a movie of `container` (as
// avi::OutputContainer names it), offering only the encoders it holds. The
// encoder preselected is the last one the user confirmed (kept per user, for
// every program of the suite) when the container holds it, else
// options.encoder when it holds that and it compresses, else the container's
// avi::DefaultEncoder. True when the user confirmed, with the choice in
// `options` (and remembered); on cancel `options` is unchanged.
[[nodiscard]] bool ChooseCompression(QWidget* owner, avi::CompressOptions& options,
                                     std::string_view container = "avi");

// The encoder the dialog would preselect for `options` and `container`.
std::string PreselectedEncoder(const avi::CompressOptions& options, std::string_view container);

// Test seam: the next dialog is not shown but answered with `answer`
// (std::nullopt: cancelled). Answers queue up in order.
void SetNextCompressionAnswer(std::optional<avi::CompressOptions> answer);
// How many dialogs were asked for (answered or shown) since the program began.
int CompressionDialogCount();

// The dialog itself, for ChooseCompression and for tests that look at it.
class CompressionDialog : public QDialog {
  Q_OBJECT
 public:
  // Lists the encoders `container` holds, starting on options.encoder (the
  // first entry when that is not among them).
  CompressionDialog(const avi::CompressOptions& options, QWidget* owner, std::string_view container = "avi");

  // What the controls say now.
  avi::CompressOptions Options() const;

  // The widgets, for tests.
  QComboBox* compressorBox() const { return m_compressor; }
  QCheckBox* keyFrameCheck() const { return m_keyCheck; }
  QSpinBox* keyFrameSpin() const { return m_keySpin; }
  QCheckBox* dataRateCheck() const { return m_rateCheck; }
  QSpinBox* dataRateSpin() const { return m_rateSpin; }
  QSlider* qualitySlider() const { return m_quality; }

 private:
  void CompressorChanged();

  QComboBox* m_compressor = nullptr;
  QLabel* m_details = nullptr;
  QLabel* m_qualityLabel = nullptr;
  QLabel* m_qualityValue = nullptr;
  QSlider* m_quality = nullptr;
  QCheckBox* m_keyCheck = nullptr;
  QSpinBox* m_keySpin = nullptr;
  QCheckBox* m_rateCheck = nullptr;
  QSpinBox* m_rateSpin = nullptr;
  bool m_compressed = false;  // the chosen encoder compresses
  bool m_hasQuality = false;  // ... and takes the quality setting
  bool m_keyFrames = false;   // ... and places key frames at an interval
};

}  // namespace vq::ui
