#include "ringconv/converter_window.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFileInfo>
#include <QtCore/QThread>
#include <QtGui/QCloseEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "converter/settings.h"
#include "media/message.h"
#include "ui/colours.h"
#include "ui/compression_dialog.h"
#include "ringconv/picture_area.h"
#include "ringconv/window_colours.h"
#include "ui/about_box.h"
#include "ui/art.h"
#include "ui/file_dialog.h"
#include "ui/image_button.h"
#include "ui/link_label.h"
#include "ui/message_box.h"
#include "ui/signal_relay.h"
namespace vq::ringconv {
namespace {

constexpr qint64 kConvertDrawMs = 40;

QString Trimmed(const QString& s) {
  qsizetype first = 0, last = s.size();
  while (first < last && s[first] == ' ') ++first;
  while (last > first && s[last - 1] == ' ') --last;
  return s.mid(first, last - first);
}

QString FromView(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// Rows of a bottom-up BGRX picture, top row first, fourth byte 255.
void CopyAsSeen(const std::uint32_t* bottomUp, int width, int height, std::vector<std::uint32_t>& out) {
  const auto w = static_cast<std::size_t>(width);
  out.resize(w * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    const std::uint32_t* src = bottomUp + static_cast<std::size_t>(height - 1 - y) * w;
    std::uint32_t* dst = out.data() + static_cast<std::size_t>(y) * w;
    for (std::size_t x = 0; x < w; ++x) dst[x] = src[x] | 0xFF000000u;
  }
}

}  // namespace

ConverterWindow::ConverterWindow(QWidget* parent) : QWidget(parent) {
  m_folder = QDir::currentPath();
  m_startFolder = m_folder.toStdString();
  m_geometry = DefaultRingGeometry();
  (void)LoadStartSettings(m_geometry, m_startFolder);  // a foreign file gives the defaults
  m_control.SetGeometry(m_geometry);
  m_frame.assign(static_cast<std::size_t>(m_frameW) * m_frameH, 0xFF000000u);
  BuildControls();
  SetUpRingFitting();
  RefreshValueLabels();
  ui::messages::Install(this);
}

ConverterWindow::~ConverterWindow() { StopPreview(); }

QLabel* ConverterWindow::Label(int id) const { return findChild<QLabel*>(QString::number(id)); }

void ConverterWindow::RefreshValueLabels() {
  const RingGeometry& g = m_geometry;
  Label(300)->setText(QString::number(g.xPos));
  Label(301)->setText(QString::number(g.yPos));
  Label(302)->setText(QString::number(ZoomL(g)));
  Label(310)->setText(QString::number(g.xSize));
  Label(311)->setText(QString::number(g.ySize));
  Label(322)->setText(QString::number(g.innerRadius));
}

void ConverterWindow::ApplyGeometry(RingOperation operation) {
  RingGeometry g = m_geometry;
  ApplyRingOperation(g, operation);
  SetGeometry(g);
}

void ConverterWindow::SetGeometry(const RingGeometry& geometry) {
  m_geometry = geometry;
  m_control.SetGeometry(m_geometry);  // a running preview unwraps anew at once
  RefreshValueLabels();
  m_main->update();
}

void ConverterWindow::SetPaused(bool paused) {
  m_paused = paused;
  m_control.paused = paused ? 1 : 0;
  m_pauseButton->setText(paused ? kPlayText : kPauseText);
  // The skin's picture names both states: the button says which by staying
  // pushed in while paused, and its tip names what a click does.
  m_pauseButton->setLatched(paused);
  m_pauseButton->setToolTip(m_pauseButton->text());
}

void ConverterWindow::TogglePause() { SetPaused(!m_paused); }

// Any use of the bar pauses; its arrows and trough do not move the picture.
void ConverterWindow::OnBarAction(int action) {
  SetPaused(true);
  if (action != QAbstractSlider::SliderMove && action != QAbstractSlider::SliderNoAction)
    m_bar->setSliderPosition(m_bar->value());
}

void ConverterWindow::OnBarMoved(int position) {
  setWindowTitle(" " + QString::number(position));  // stays after the drag
  m_currentFrame = position;
  m_dragging = true;
  if (previewRunning()) {
    m_control.seekFrame = position;  // the worker fetches and shows it
  } else {
    ShowFrameStore();  // no movie: the frame store as it is
  }
}

void ConverterWindow::OnBarReleased() {
  if (!m_dragging) return;
  m_dragging = false;
  // The seek goes first: the worker reads the pause before the seek.
  if (previewRunning()) m_control.seekFrame = m_bar->value();
  SetPaused(false);
}

void ConverterWindow::EnableControls(bool on) {
  for (QWidget* w : m_lockedWhileConverting) w->setEnabled(on);
}

void ConverterWindow::RememberFolderOf(const QString& file) {
  // The current folder follows the last confirmed dialog; the settings file
  // stays with the start folder (m_startFolder).
  m_folder = QFileInfo(file).absolutePath();
  QDir::setCurrent(m_folder);
}

bool ConverterWindow::AskFileName(ui::FileDialogMode mode, const char* title, const char* filter,
                                  QString& name) {
  ui::FileDialogRequest request;
  request.owner = this;
  request.title = title;
  request.fileName = "*.AVI";
  request.startFolder = m_folder;
  request.filter = filter;
  request.mode = mode;
  if (ui::FileDialog(request, name) && !Trimmed(name).isEmpty()) {
    RememberFolderOf(name);
    return true;
  }
  BlackOutFrameStore();
  return false;
}

void ConverterWindow::Load() {
  StopPreview();
  m_bar->setValue(m_bar->minimum());
  QString name;
  if (AskFileName(ui::FileDialogMode::Open, "Load Doughnut Video", "Doughnut Video (*.AVI,*.MP4,*.MOV,*.MKV,*.WEBM,*.M4V)|*.AVI;*.MP4;*.MOV;*.MKV;*.WEBM;*.M4V|", name))
    StartPreview(std::filesystem::path(name.toStdString()));
}

void ConverterWindow::Convert() {
  // During a conversion the button reads "Stop".
  if (m_converting) {
    if (m_convertButton->text() == kStopText) StopConversion(0);
    return;
  }
  EnableControls(false);
  m_converting = true;  // from here on a close waits for the end
  QString name;
  if (AskFileName(ui::FileDialogMode::Save, "Load Rectangular Video", "Rectangular Video (*.AVI,*.MP4,*.MOV,*.MKV)|*.AVI;*.MP4;*.MOV;*.MKV|", name)) {
    // The preview and the conversion share the frame store: the preview ends.
    StopPreview();
    if (!m_closeWhenIdle) {
      ConvertJob job;
      job.input = m_input;
      job.output = std::filesystem::path(WithAviExtension(name.toStdString()));
      job.geometry = m_geometry;
      m_shared.stopSignal = 0;
      ShowConvertButtonAsStop(true);
      (void)vq::Convert(job, m_shared, *this);
      ShowConvertButtonAsStop(false);
      if (m_sinkBeforeSignal) SetMessageSink(*std::exchange(m_sinkBeforeSignal, std::nullopt));
    }
  }
  m_converting = false;
  EnableControls(true);
  if (m_closeWhenIdle) close();
}

void ConverterWindow::ShowConvertButtonAsStop(bool stop) {
  const char* text = stop ? kStopText : kConvertText;
  m_convertButton->setBitmap(stop ? "b_stop" : "b_convert", ui::LoadBitmap(stop ? "b_stop" : "b_convert"));
  m_convertButton->setText(text);
  m_convertButton->setToolTip(text);
  m_convertButton->setEnabled(true);
}

void ConverterWindow::StopConversion(int signal) {
  if (signal != 0 || m_shared.stopSignal.load() == 0) m_shared.stopSignal = signal;
  std::int32_t running = kRunning;
  m_shared.runState.compare_exchange_strong(running, kStopRequested);
}

bool ConverterWindow::ConfirmStop() {
  return ui::messages::Confirm(this, kStopQuestion, kWindowTitle);
}

void ConverterWindow::EndOnSignal(int signal) {
  if (m_exitStatus == 0) m_exitStatus = ui::SignalExitStatus(signal);
  if (m_converting) {
    // No box waits for an OK that nobody may give (a shutdown): what the
    // stop kept is said on standard error.
    if (!m_sinkBeforeSignal) {
      m_sinkBeforeSignal = SetMessageSink([](const Message& m) {
        std::fprintf(stderr, "ringconv: %s\n", m.text.c_str());
      });
    }
    StopConversion(signal);
    m_closeWhenIdle = true;  // without the question
    return;
  }
  close();
}

void ConverterWindow::closeEvent(QCloseEvent* e) {
  if (m_converting) {
    // The conversion ends at its next frame; the window closes after it. A
    // signal has stopped it already and asks nothing.
    if (m_closeWhenIdle || ConfirmStop()) {
      StopConversion(0);
      m_closeWhenIdle = true;
    }
    e->ignore();
    return;
  }
  StopPreview();
  e->accept();
}

// --- the preview worker -----------------------------------------------------

void ConverterWindow::StartPreview(const std::filesystem::path& file) {
  m_input = file;
  m_generation.fetch_add(1);
  m_control.seekFrame = -1;
  m_control.SetGeometry(m_geometry);
  m_control.sharpen = m_sharpen->isChecked() ? 1 : 0;
  SetPaused(false);
  m_shared.runState = kRunning;
  m_loop = std::make_unique<PreviewLoop>(file, m_shared, m_control, m_handoff, *this);
  m_worker = std::thread([loop = m_loop.get()] { loop->Run(); });
}

void ConverterWindow::StopPreview() {
  if (!m_worker.joinable()) return;
  std::int32_t running = kRunning;
  m_shared.runState.compare_exchange_strong(running, kStopRequested);
  // The worker may be waiting for a message box on this thread: keep
  // handling events, but no user input, until it has ended.
  while (m_shared.runState.load() != kStopped) {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 5);
    QThread::msleep(1);
  }
  // A close handled inside the wait may have stopped it already.
  if (m_worker.joinable()) m_worker.join();
  m_loop.reset();
  m_takenSerial = m_handoff.serial();  // a picture not yet taken stays untaken
  m_main->Clear();
}

void ConverterWindow::Opened(const PreviewMovie& movie) {
  QMetaObject::invokeMethod(
      this,
      [this, movie, generation = m_generation.load()] {
        if (generation != m_generation.load()) return;
        Label(303)->setText(" " + QString::fromStdString(movie.fileName));
        Label(304)->setText(QString(" %1x%2").arg(movie.width).arg(movie.height));
        Label(305)->setText(" " + QString::number(movie.fps));
        Label(306)->setText(" " + QString::number(movie.frames));
        m_bar->setRange(1, std::max(1, movie.frames));
      },
      Qt::QueuedConnection);
}

void ConverterWindow::PictureReady() {
  if (m_noticePending.exchange(true)) return;  // one notice at a time
  QMetaObject::invokeMethod(
      this,
      [this] {
        m_noticePending = false;
        ShowLatestPicture();
      },
      Qt::QueuedConnection);
}

void ConverterWindow::Ended() {
  QMetaObject::invokeMethod(
      this,
      [this, generation = m_generation.load()] {
        if (generation == m_generation.load() && !m_converting) m_main->Clear();
      },
      Qt::QueuedConnection);
}

void ConverterWindow::ShowLatestPicture() {
  if (!previewRunning() || !m_handoff.TakeIfNewer(m_picture, m_takenSerial)) return;
  ++m_picturesShown;
  m_currentFrame = m_picture.frame;
  if (!m_bar->isSliderDown()) m_bar->setValue(m_picture.frame);
  m_frame.swap(m_picture.pixels);
  m_frameW = m_picture.width;
  m_frameH = m_picture.height;
  for (std::uint32_t& px : m_frame) px |= 0xFF000000u;
  m_main->ShowPicture(m_frame.data(), m_frameW, m_frameH);
  m_panorama.swap(m_picture.panorama);
  m_panoramaW = m_picture.panoramaWidth;
  m_panoramaH = m_picture.panoramaHeight;
  if (m_panoramaH > 0) {
    for (std::uint32_t& px : m_panorama) px |= 0xFF000000u;
    m_transform->ShowPicture(m_panorama.data(), m_panoramaW, m_panoramaH);
  } else {
    m_transform->Clear();
  }
}

void ConverterWindow::BlackOutFrameStore() {
  std::fill(m_frame.begin(), m_frame.end(), 0xFF000000u);
  m_main->Clear();
}

void ConverterWindow::ShowFrameStore() { m_main->ShowPicture(m_frame.data(), m_frameW, m_frameH); }

bool ConverterWindow::mainWindowShowsFrame() const { return m_main->showsPicture(); }
bool ConverterWindow::transformShowsPanorama() const { return m_transform->showsPicture(); }

// --- the conversion's view ----------------------------------------------------

bool ConverterWindow::ChooseCompressor(avi::CompressOptions& options, std::string_view container) {
  return ui::ChooseCompression(this, options, container);
}

bool ConverterWindow::SharpenEnabled() { return m_sharpen->isChecked(); }

void ConverterWindow::PumpMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void ConverterWindow::ShowFileName(std::string_view text) { Label(303)->setText(FromView(text)); }
void ConverterWindow::ShowFrameCount(std::string_view text) { Label(306)->setText(FromView(text)); }
void ConverterWindow::ShowFps(std::string_view text) { Label(305)->setText(FromView(text)); }
void ConverterWindow::ShowDoughnutSize(std::string_view text) { Label(309)->setText(FromView(text)); }

void ConverterWindow::SetPositionRange(std::int32_t first, std::int32_t last) {
  m_bar->setRange(first, std::max(first, last));
}

void ConverterWindow::ShowRecording() { Label(207)->setText(kRecordText); }

void ConverterWindow::ShowProgress(std::int32_t frame, bool redOnWhite) {
  QLabel* caption = Label(207);
  if (redOnWhite)
    Colour(caption, kRed, Qt::white);
  else
    Colour(caption, kYellow, kRed);
  Label(307)->setText(QString::number(frame));
  caption->repaint();
}

void ConverterWindow::DrawPreview(std::int32_t frame, const std::uint32_t* frameStore, const RingUnwrap& unwrap) {
  const ConversionGeometry& g = unwrap.geometry;
  m_currentFrame = frame;
  // A conversion runs faster than a screen needs: copying and painting every
  // frame would slow it by a third. The pictures and the bar follow at 25 a
  // second.
  if (frame != 0 && m_lastConvertDraw.isValid() && m_lastConvertDraw.elapsed() < kConvertDrawMs) return;
  m_lastConvertDraw.start();
  m_bar->setValue(frame);
  m_frameW = g.srcW;
  m_frameH = g.srcH;
  CopyAsSeen(frameStore, g.srcW, g.srcH, m_frame);
  m_main->ShowPicture(m_frame.data(), m_frameW, m_frameH);
  // The panorama as the previous frame left it.
  m_panoramaW = g.outW;
  m_panoramaH = g.outH;
  CopyAsSeen(unwrap.Panorama(), g.outW, g.outH, m_panorama);
  m_transform->ShowPicture(m_panorama.data(), m_panoramaW, m_panoramaH);
}

void ConverterWindow::Finished() {
  m_transform->Clear();
  m_main->Clear();
  Label(307)->setText("");
  QLabel* caption = Label(207);
  caption->setText(kWaitingText);
  Colour(caption, kYellow, kBlue);
  caption->repaint();
}

int RunConverter() {
  ConverterWindow window;
  const ui::SignalRelay relay([&window](int signal) { window.EndOnSignal(signal); });
  window.show();
  const int status = QApplication::exec();
  return window.exitStatus() != 0 ? window.exitStatus() : status;
}

}  // namespace vq::ringconv
