#pragma once
// The FPS dialog of panorec's record controls: the frame-rate correction for
// the next recording, and "Audio stream Off". UI thread only.
#include <QtWidgets/QDialog>

#include "recorder/record_settings.h"

class QComboBox;
class QPushButton;

namespace vq::recorder {

// The correction list, in order; entry kAutomaticEntry stands for 0.
inline constexpr const char* kFpsEntries[] = {"-5", "-4", "-3", "-2", "-1", "0  automatic",
                                              "+1", "+2", "+3", "+4", "+5"};
inline constexpr int kAutomaticEntry = 5;

class FpsDialog : public QDialog {
  Q_OBJECT
 public:
  // Pixels per dialog unit across and down.
  FpsDialog(RecordSettings& settings, QWidget* owner, double unitX = 1.5, double unitY = 1.6);

  QComboBox* correctionBox() const { return m_correction; }
  QPushButton* soundButton() const { return m_sound; }
  QPushButton* okButton() const { return m_ok; }
  QPushButton* cancelButton() const { return m_cancel; }

 private:
  RecordSettings& m_settings;
  QComboBox* m_correction = nullptr;
  QPushButton* m_sound = nullptr;
  QPushButton* m_ok = nullptr;
  QPushButton* m_cancel = nullptr;
};

// Runs the dialog modally over `owner`; returns when it is closed. "Ok"
// stores the correction; the sound button acts at once, whatever follows.
void ShowFpsDialog(RecordSettings& settings, QWidget* owner);

}  // namespace vq::recorder
