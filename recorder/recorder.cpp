/*
 * Implements Recorder, the bridge between the viewer's record controls and a StillAviWriter. On
 * the UI thread, ToggleRecordArm asks for an output file and sets `outputPath` and `armed`, and
 * the FPS dialog sets the rate correction and sound. The movie loop calls Start, which reads those
 * settings and creates a writer with this object as its RecordingView; then it calls HandOver for
 * each frame and finally Stop. The writer's callbacks reach the UI thread in one of two ways:
 * RunOnUi waits for the job to finish, while Post queues it and returns.
 */
#include "recorder/recorder.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMetaObject>
#include <QtCore/QPointer>
#include <QtCore/QSignalBlocker>
#include <QtCore/QThread>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>

#include <cstdio>

#include "media/movie/movie_source.h"
#include "media/message.h"
#include "media/stop_signal.h"
#include "recorder/fps_dialog.h"
#include "ui/colours.h"
#include "ui/compression_dialog.h"
#include "ui/file_dialog.h"

namespace vq::recorder {
namespace {

const QColor kBoxBackground(170, 162, 0);
const QColor kBoxText(90, 83, 0);
const QColor kBoxArmedText(255, 0, 0);
const QColor kIndicatorIdle(177, 0, 0);

// A null object counts as being on the UI thread, so Post runs the job immediately.
bool OnUiThread(const QObject* object) {
  return object == nullptr || QThread::currentThread() == object->thread();
}

// Runs `job` on `target`'s thread without waiting for it.
void Post(QObject* target, std::function<void()> job) {
  if (OnUiThread(target)) {
    job();
    return;
  }
  // The job is queued to the target's event loop, and the caller continues without waiting.
  QMetaObject::invokeMethod(target, std::move(job), Qt::QueuedConnection);
}

}  // namespace

Recorder::Recorder(RecorderWidgets widgets) : m_w(std::move(widgets)) {
  // The codec dialog starts from MJPEG at a good quality: it plays anywhere
  // and takes any frame size.
  m_options.encoder = "mjpeg";
  m_options.quality = 8500;
}

Recorder::~Recorder() { Stop(); }

void Recorder::RunOnUi(const std::function<void()>& job) {
  // When no runOnUi callback was supplied, the job runs on the calling thread.
  if (!m_w.runOnUi) return job();
  // Qt's own wait is invisible to the thread sanitizer (Qt is not built with
  // it); these release/acquire pairs state the hand-off it makes, both ways.
  std::atomic<int> step{0};
  step.store(1, std::memory_order_release);
  m_w.runOnUi([&] {
    (void)step.load(std::memory_order_acquire);
    job();
    step.store(2, std::memory_order_release);
  });
  (void)step.load(std::memory_order_acquire);
}

bool Recorder::Start(AviSource& source) {
  std::string output;
  // `outputPath` is a plain string that the UI thread writes, so it is copied on that thread.
  RunOnUi([&] { output = m_settings.outputPath; });
  const PixelSize size = m_w.frameSize ? m_w.frameSize() : PixelSize{};

  RecordingRequest request;
  request.output = output;
  request.playing = source.path;
  request.width = size.width;
  request.height = size.height;
  request.rate = RecordRate(source.framesPerSecond, m_settings.fpsCorrection.load());
  // Sound is attached only when the source has it and "Audio stream Off" is not set.
  request.sound = source.hasSound && !m_settings.soundOff.load() ? source.sound : nullptr;
  request.options = m_options;

  // Cleared so that the first frame of a new recording is handed over even if its number matches
  // the last frame of the previous recording.
  m_lastHanded.reset();
  m_writer = std::make_unique<StillAviWriter>(static_cast<RecordingView&>(*this), m_blinkCounter);
  const StillAviWriter::StartResult result = m_writer->Start(request);
  // A cancelled codec dialog still keeps the options as the request returned them; any other
  // failure leaves the options and counters from the last recording.
  if (result == StillAviWriter::StartResult::Cancelled) m_options = request.options;
  if (result != StillAviWriter::StartResult::Started) {
    m_writer.reset();
    return false;
  }
  m_options = request.options;
  m_framesWritten = 0;
  m_queueFullWaits = 0;
  m_handedOver = 0;
  return true;
}

void Recorder::HandOver(const FrameBuffer& frame, std::int32_t sourceFrame) {
  if (!m_writer) return;
  // One output frame per new source frame: a frozen movie adds nothing.
  if (m_lastHanded == sourceFrame) return;
  m_lastHanded = sourceFrame;
  // Frames whose size differs from the writer's are dropped. The product is taken in 64 bits so it
  // cannot overflow; 640×480 gives 1,228,800 bytes.
  if (std::int64_t{frame.width} * frame.height * 4 != m_writer->FrameBytes()) return;
  if (m_writer->HandOver(frame.pixels())) m_handedOver.fetch_add(1);
}

void Recorder::ResetCounter() {
  if (m_writer) m_writer->ResetCounter();
}

void Recorder::Stop() {
  if (!m_writer) return;
  // A nonzero signal from EndEarly selects the Early ending and the report on stderr.
  const int signal = m_endSignal.load();
  m_writer->Stop(signal != 0 ? StillAviWriter::Ending::Early : StillAviWriter::Ending::Complete);
  if (signal != 0) {
    // The program is ending: no window is left to say it in.
    const std::string where = m_writer->placed().empty() ? std::string("no file was kept")
                                                         : m_writer->placed().string() + " holds them";
    std::fprintf(stderr, "panorec: the recording was stopped by %s after %lld frames; %s\n",
                 StopSignalName(signal).c_str(), static_cast<long long>(m_writer->FramesWritten()), where.c_str());
  }
  // The counters are copied before the writer is destroyed, so the getters still report the last
  // recording afterwards.
  m_framesWritten = m_writer->FramesWritten();
  m_queueFullWaits = m_writer->QueueFullWaits();
  m_writer.reset();
}

bool Recorder::HandleCommand(int controlId) {
  if (controlId == kIdStillRecord) ToggleRecordArm();
  else if (controlId == kIdFps) ShowFpsDialog();
  else return false;
  return true;
}

void Recorder::PaintBox(bool armed, const QString& caption) {
  if (m_w.recordBox == nullptr) return;
  m_w.recordBox->setText(caption);
  ui::SetColours(m_w.recordBox, kBoxBackground, armed ? kBoxArmedText : kBoxText);
  m_w.recordBox->update();
}

void Recorder::PaintIndicator(QColor background) {
  if (m_w.indicator == nullptr) return;
  ui::SetColours(m_w.indicator, background, Qt::black);
  m_w.indicator->update();
}

void Recorder::ToggleRecordArm() {
  if (m_w.clearMotion) m_w.clearMotion();
  QCheckBox* box = m_w.recordBox;
  // The box was just unchecked: disarm, restore the caption, and show the idle indicator colour.
  if (box != nullptr && !box->isChecked()) {
    m_settings.armed = false;
    PaintBox(false, kWriteStillAvi);
    PaintIndicator(kIndicatorIdle);
    return;
  }
  ui::FileDialogRequest request;
  request.owner = m_w.owner;
  request.title = kWriteStillAvi;
  request.fileName = "*.avi";
  request.filter = "VQ Files (*.AVI)|*.avi|";
  request.mode = ui::FileDialogMode::Save;
  QString name;
  const bool confirmed = ui::FileDialog(request, name);
  // The panel and box are repainted before the rest of the work, since the dialog covered them.
  if (confirmed) {
    if (m_w.owner) m_w.owner->update();
    if (box) box->repaint();
    QCoreApplication::processEvents();
  }
  // A blank name counts the same as a cancelled dialog.
  if (confirmed && !name.trimmed().isEmpty()) {
    m_settings.outputPath = name.toStdString();
    m_settings.armed = true;
    PaintBox(true, QString::fromStdString(RecordCaption(m_settings.outputPath)));
    PaintIndicator(kIndicatorIdle);
    return;
  }
  // On cancel, the box is unchecked with its signals blocked so no handler reacts to the change,
  // and the indicator turns black instead of the idle colour.
  m_settings.armed = false;
  if (box) {
    const QSignalBlocker quiet(box);
    box->setChecked(false);
  }
  PaintBox(false, kWriteStillAvi);
  PaintIndicator(Qt::black);
}

void Recorder::ShowFpsDialog() { recorder::ShowFpsDialog(m_settings, m_w.owner); }

bool Recorder::ChooseCompressor(avi::CompressOptions& options) {
  bool chosen = false;
  // The codec dialog runs on the UI thread while the movie loop waits in Start.
  RunOnUi([&] { chosen = ui::ChooseCompression(m_w.owner, options); });
  return chosen;
}

void Recorder::ShowIndicator(Rgb colour) {
  if (m_w.indicator == nullptr) return;
  // The job holds a QPointer, so it does nothing if the label has been destroyed before the queued
  // job runs.
  QPointer<QLabel> indicator = m_w.indicator;
  Post(indicator, [indicator, colour] {
    if (!indicator) return;
    ui::SetColours(indicator, QColor(colour.r, colour.g, colour.b), Qt::black);
    indicator->update();
  });
}

void Recorder::ShowRecording() {
  if (m_w.setStatusText) RunOnUi([&] { m_w.setStatusText(QString::fromUtf8(kWriteAviStatus.data(), kWriteAviStatus.size())); });
}

void Recorder::ShowProblem(std::string_view text) {
  // With no owner, the job is posted to the application object. The text is copied into the job
  // because the caller's view may not outlive it.
  Post(m_w.owner ? static_cast<QObject*>(m_w.owner) : QCoreApplication::instance(),
       [message = std::string(text)] { ShowMessage(message, kViewerErrorTitle, MessageIcon::Error); });
}

}  // namespace vq::recorder
