/*
 * Builds and runs the FPS dialog, laying out every control in dialog units that the `du` lambda
 * scales to pixels. The sound button writes `soundOff` as soon as it is toggled. "Ok" parses the
 * combo box's text with ReadFpsCorrection, stores the result and accepts. "Cancel" rejects and
 * leaves the correction as it was, so only the sound change survives a cancel. ShowFpsDialog
 * builds the dialog on its stack with the default unit scale and runs it modally.
 */
#include "recorder/fps_dialog.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QPushButton>

#include <cmath>

#include "ui/colours.h"
#include "ui/art.h"

namespace vq::recorder {

FpsDialog::FpsDialog(RecordSettings& settings, QWidget* owner, double unitX, double unitY)
    : QDialog(owner), m_settings(settings) {
  const auto du = [&](int x, int y, int w, int h) {
    return QRect(int(std::lround(x * unitX)), int(std::lround(y * unitY)), int(std::lround(w * unitX)),
                 int(std::lround(h * unitY)));
  };
  setWindowTitle("FPS");
  setWindowIcon(ui::LoadProgramIcon());
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  setWindowModality(Qt::ApplicationModal);
  setFixedSize(du(0, 0, 80, 62).size());
  ui::SetColours(this, {220, 212, 0}, {0, 0, 0});
  QFont font("DejaVu Sans");
  font.setPixelSize(9);
  setFont(font);

  auto* label = new QLabel("correction of FPS", this);
  label->setObjectName("100");
  label->setAlignment(Qt::AlignCenter);
  label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  label->setGeometry(du(5, 5, 70, 10));
  ui::SetColours(label, {200, 192, 0}, {0, 0, 255});

  // The height in the table is that of the open list; the closed box is one line.
  m_correction = new QComboBox(this);
  m_correction->setObjectName("200");
  // Editable, so the user may type a value such as "7" or "2.5" besides picking an entry; NoInsert
  // keeps typed text out of the list.
  m_correction->setEditable(true);
  m_correction->setInsertPolicy(QComboBox::NoInsert);
  for (const char* entry : kFpsEntries) m_correction->addItem(entry);
  m_correction->setCurrentIndex(kAutomaticEntry);
  m_correction->setGeometry(du(5, 16, 70, 13));
  if (auto* list = qobject_cast<QListView*>(m_correction->view()))
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // With four rows shown and the scroll bar always on, the eleven entries are reached by
  // scrolling.
  m_correction->setMaxVisibleItems(4);
  ui::SetColours(m_correction, {250, 240, 0}, {0, 0, 255});
  ui::SetColours(m_correction->view(), {250, 240, 0}, {0, 0, 255});

  m_sound = new QPushButton("Audio stream Off", this);
  m_sound->setObjectName("201");
  m_sound->setCheckable(true);
  // The button starts from the current setting, and its toggle handler writes the setting at once.
  m_sound->setChecked(settings.soundOff.load());
  m_sound->setGeometry(du(5, 31, 70, 10));
  ui::SetColours(m_sound, {250, 240, 0}, {0, 0, 255});
  connect(m_sound, &QPushButton::toggled, this, [this](bool on) { m_settings.soundOff = on; });

  m_ok = new QPushButton("Ok", this);
  m_ok->setObjectName("300");
  m_ok->setGeometry(du(5, 46, 34, 12));
  connect(m_ok, &QPushButton::clicked, this, [this] {
    // Only currentText is read, so a typed "2.5" rounds to 2 and "0  automatic" gives 0.
    m_settings.fpsCorrection = ReadFpsCorrection(m_correction->currentText().toStdString());
    accept();
  });
  m_cancel = new QPushButton("Cancel", this);
  m_cancel->setObjectName("301");
  m_cancel->setGeometry(du(41, 46, 34, 12));
  connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void ShowFpsDialog(RecordSettings& settings, QWidget* owner) {
  FpsDialog dialog(settings, owner);
  dialog.exec();
}

}  // namespace vq::recorder
