/*
 * Builds the modal compression dialog and the ChooseCompression entry point around it.
 * ChooseCompression takes a queued test answer if there is one. Otherwise it picks a starting
 * encoder with PreselectedEncoder, runs the dialog and reads Options() once the dialog is
 * accepted. A confirmed encoder is stored in the settings for the next preselection. Inside the
 * dialog, CompressorChanged caches three flags from the selected encoder and switches the controls
 * to match, and Options() reads the same flags, so a setting that does not apply never reaches the
 * result.
 */
#include "ui/compression_dialog.h"

#include <QtCore/QSettings>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFrame>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSlider>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <deque>

#include "ui/art.h"

namespace vq::ui {
namespace {

// answers come from SetNextCompressionAnswer and are consumed front first, where an empty optional
// means cancel; asked counts every ChooseCompression call, whether it was answered or shown.
struct Seam {
  std::deque<std::optional<avi::CompressOptions>> answers;
  int asked = 0;
};

Seam& TheSeam() {
  static Seam seam;
  return seam;
}

// The suite's colours: yellow captions on the about box's blue, fields and
// buttons yellow with blue text as in the panel's dialogs.
const QColor kBackground(20, 50, 195);
const QColor kCaptionText(255, 255, 0);
const QColor kField(250, 240, 0);
const QColor kFieldText(0, 0, 255);
const QColor kFieldOff(200, 192, 0);
const QColor kFieldTextOff(90, 83, 0);
const QColor kCaptionOff(140, 150, 210);

// Unlike SetColours, this gives disabled controls dimmer captions, fields and text, and in every
// group selection swaps the field and text colours.
void Colour(QWidget* w) {
  QPalette pal = w->palette();
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    const bool off = group == QPalette::Disabled;
    pal.setColor(group, QPalette::Window, kBackground);
    pal.setColor(group, QPalette::WindowText, off ? kCaptionOff : kCaptionText);
    pal.setColor(group, QPalette::Base, off ? kFieldOff : kField);
    pal.setColor(group, QPalette::Button, off ? kFieldOff : kField);
    pal.setColor(group, QPalette::Text, off ? kFieldTextOff : kFieldText);
    pal.setColor(group, QPalette::ButtonText, off ? kFieldTextOff : kFieldText);
    pal.setColor(group, QPalette::Highlight, kFieldText);
    pal.setColor(group, QPalette::HighlightedText, kField);
  }
  w->setPalette(pal);
  w->setAutoFillBackground(true);
}

QLabel* Caption(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  label->setMargin(2);
  return label;
}

// A null compressor counts as uncompressed, and so does rawvideo; HasQuality and CompressorChanged
// test this first, so they read c's fields only when c is non-null.
bool IsUncompressed(const avi::Compressor* c) { return c == nullptr || c->name == "rawvideo"; }

// Lossless encoders have no quality to set.
bool HasQuality(const avi::Compressor* c) { return !IsUncompressed(c) && c->lossy; }

constexpr int kDefaultQuality = 75;  // percent, when the options leave it to the encoder

// The last encoder confirmed, shared by the suite's programs.
QSettings Remembered() { return QSettings("vq360", "vq360"); }
constexpr auto kLastEncoderKey = "compression/lastEncoder";

// Matches on the exact encoder name, with case significant.
bool Holds(std::string_view container, const std::string& encoder) {
  const std::vector<avi::Compressor> offered = avi::CompressorsFor(container);
  return std::ranges::find(offered, encoder, &avi::Compressor::name) != offered.end();
}

}  // namespace

// The controls are laid out first and the starting state loaded next. Only then is the combo's
// change signal connected, so setting up the index does not run the handler before every control
// exists.
CompressionDialog::CompressionDialog(const avi::CompressOptions& options, QWidget* owner, std::string_view container)
    : QDialog(owner) {
  setWindowTitle("Video Compression");
  setWindowIcon(LoadProgramIcon());
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  setWindowModality(Qt::ApplicationModal);
  Colour(this);

  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(8);
  grid->setVerticalSpacing(6);

  grid->addWidget(Caption(" Compressor:", this), 0, 0);
  m_compressor = new QComboBox(this);
  m_compressor->setObjectName("compressor");
  // Each entry shows its description, and compressing encoders also show their name in brackets.
  // The bare name is the item data that findData, CompressorChanged and Options() match on.
  for (const avi::Compressor& c : avi::CompressorsFor(container)) {
    const QString name = QString::fromStdString(c.name);
    const QString text = IsUncompressed(&c) ? QString::fromStdString(c.description)
                             : QString::fromStdString(c.description) + "  (" + name + ")";
    m_compressor->addItem(text, name);
  }
  m_compressor->setMinimumContentsLength(34);
  grid->addWidget(m_compressor, 0, 1, 1, 2);

  m_details = new QLabel(this);
  m_details->setObjectName("details");
  grid->addWidget(m_details, 1, 1, 1, 2);

  m_qualityLabel = Caption(" Quality:", this);
  grid->addWidget(m_qualityLabel, 2, 0);
  m_quality = new QSlider(Qt::Horizontal, this);
  m_quality->setObjectName("quality");
  m_quality->setRange(0, 100);
  m_quality->setPageStep(10);
  m_quality->setTickPosition(QSlider::TicksBelow);
  m_quality->setTickInterval(10);
  grid->addWidget(m_quality, 2, 1);
  m_qualityValue = new QLabel(this);
  m_qualityValue->setMinimumWidth(32);
  m_qualityValue->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  grid->addWidget(m_qualityValue, 2, 2);
  connect(m_quality, &QSlider::valueChanged, this,
          [this](int v) { m_qualityValue->setText(QString::number(v)); });

  m_keyCheck = new QCheckBox("Key frame every", this);
  m_keyCheck->setObjectName("keyframes");
  grid->addWidget(m_keyCheck, 3, 0);
  m_keySpin = new QSpinBox(this);
  m_keySpin->setRange(1, 100000);
  m_keySpin->setSuffix(" frames");
  grid->addWidget(m_keySpin, 3, 1, 1, 2);
  connect(m_keyCheck, &QCheckBox::toggled, m_keySpin, &QWidget::setEnabled);

  m_rateCheck = new QCheckBox("Data rate", this);
  m_rateCheck->setObjectName("datarate");
  grid->addWidget(m_rateCheck, 4, 0);
  m_rateSpin = new QSpinBox(this);
  m_rateSpin->setRange(1, 10000000);
  m_rateSpin->setSuffix(" KB/sec");
  grid->addWidget(m_rateSpin, 4, 1, 1, 2);
  connect(m_rateCheck, &QCheckBox::toggled, m_rateSpin, &QWidget::setEnabled);

  auto* ok = new QPushButton("Ok", this);
  ok->setObjectName("ok");
  ok->setDefault(true);
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setObjectName("cancel");
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);

  auto* line = new QFrame(this);
  line->setFrameStyle(QFrame::HLine | QFrame::Sunken);
  auto* outer = new QVBoxLayout(this);
  outer->addLayout(grid);
  outer->addWidget(line);
  outer->addLayout(buttons);
  outer->setSizeConstraint(QLayout::SetFixedSize);

  // The starting state: the options as given.
  const int index = m_compressor->findData(QString::fromStdString(options.encoder));
  // findData gives -1 when this container does not offer options.encoder, and max turns that into
  // the first entry.
  m_compressor->setCurrentIndex(std::max(index, 0));
  // options.quality runs from 0 to 10000 (Options() writes the slider value times 100) and is
  // rounded to the nearest percent: 7549 gives (7549+50)/100 = 75 and 7550 gives 76. A negative
  // value shows 75.
  m_quality->setValue(options.quality >= 0 ? (std::clamp(options.quality, 0, 10000) + 50) / 100 : kDefaultQuality);
  // Set explicitly because setValue emits nothing when the slider already holds the value, for
  // example a quality of 0.
  m_qualityValue->setText(QString::number(m_quality->value()));
  m_keyCheck->setChecked(options.keyFrameEvery > 0);
  // Without an interval or rate, the spin boxes still start at 1 frame or 1000 KB/sec in case the
  // box is ticked.
  m_keySpin->setValue(options.keyFrameEvery > 0 ? options.keyFrameEvery : 1);
  m_keySpin->setEnabled(m_keyCheck->isChecked());
  m_rateCheck->setChecked(options.dataRateKBps > 0);
  m_rateSpin->setValue(options.dataRateKBps > 0 ? options.dataRateKBps : 1000);
  m_rateSpin->setEnabled(m_rateCheck->isChecked());
  connect(m_compressor, &QComboBox::currentIndexChanged, this, [this] { CompressorChanged(); });
  // Called directly, because the index was set before the connection existed.
  CompressorChanged();
}

// m_hasQuality (lossy) and m_keyFrames (not intra-only) can each be true only when m_compressed
// is.
void CompressionDialog::CompressorChanged() {
  const avi::Compressor* c = avi::FindCompressor(m_compressor->currentData().toString().toStdString());
  m_compressed = !IsUncompressed(c);
  m_hasQuality = HasQuality(c);
  m_keyFrames = m_compressed && !c->intraOnly;
  const bool compressed = m_compressed, quality = m_hasQuality;
  // Compressing encoders replace this text and get ", lossless" and ", every frame a key frame"
  // appended where these apply.
  QString details = "Frames are stored as they are: large files, no loss.";
  if (compressed) {
    details = "Four-character code: " + QString::fromStdString(avi::FourCCToString(c->fourcc));
    if (!c->lossy) details += ", lossless";
    if (c->intraOnly) details += ", every frame a key frame";
  }
  m_details->setText(details);
  m_quality->setEnabled(quality);
  m_qualityLabel->setEnabled(quality);
  m_qualityValue->setEnabled(quality);
  // Where every frame is a key frame there is no interval to choose.
  m_keyCheck->setEnabled(m_keyFrames);
  m_keySpin->setEnabled(m_keyFrames && m_keyCheck->isChecked());
  // A lossless encoder's output is as large as the picture needs.
  m_rateCheck->setEnabled(quality);
  m_rateSpin->setEnabled(quality && m_rateCheck->isChecked());
}

avi::CompressOptions CompressionDialog::Options() const {
  avi::CompressOptions o;
  o.encoder = m_compressor->currentData().toString().toStdString();
  // The controls' own states, not isEnabled(): a disabled owner disables them too.
  if (m_keyFrames && m_keyCheck->isChecked()) o.keyFrameEvery = m_keySpin->value();
  if (m_hasQuality && m_rateCheck->isChecked()) o.dataRateKBps = m_rateSpin->value();
  // The slider value times 100; for example, 60 gives 6000, the scale the constructor reads back.
  if (m_hasQuality) o.quality = m_quality->value() * 100;
  return o;
}

// Reads the settings again on each call. A rawvideo options.encoder is skipped, so an uncompressed
// request still opens on the remembered or default encoder. A remembered name the container lacks
// falls through but stays stored.
std::string PreselectedEncoder(const avi::CompressOptions& options, std::string_view container) {
  const std::string last = Remembered().value(kLastEncoderKey).toString().toStdString();
  if (!last.empty() && Holds(container, last)) return last;
  if (options.encoder != "rawvideo" && Holds(container, options.encoder)) return options.encoder;
  return avi::DefaultEncoder(container);
}

// A queued answer skips the dialog and the preselection entirely. Options and the remembered
// encoder change only on a confirmed answer, so a scripted confirmation also updates the stored
// encoder.
bool ChooseCompression(QWidget* owner, avi::CompressOptions& options, std::string_view container) {
  Seam& seam = TheSeam();
  ++seam.asked;
  std::optional<avi::CompressOptions> answer;
  if (!seam.answers.empty()) {
    answer = seam.answers.front();
    seam.answers.pop_front();
  } else {
    // The dialog works on a copy, so options stays as it was until an answer is confirmed.
    avi::CompressOptions start = options;
    start.encoder = PreselectedEncoder(options, container);
    CompressionDialog dialog(start, owner, container);
    if (dialog.exec() == QDialog::Accepted) answer = dialog.Options();
  }
  if (!answer) return false;
  options = *answer;
  Remembered().setValue(kLastEncoderKey, QString::fromStdString(options.encoder));
  return true;
}

void SetNextCompressionAnswer(std::optional<avi::CompressOptions> answer) {
  TheSeam().answers.push_back(std::move(answer));
}

// The seam is reachable only from this file, which never lowers the count, so comparing it before
// and after a call shows whether a dialog was asked for.
int CompressionDialogCount() { return TheSeam().asked; }

}  // namespace vq::ui
