// Fitting the circles without the arrows: "Find the ring" and dragging the
// circles on the Main Window. Both end in SetGeometry, as the arrows do, so
// the labels, the overlays and the live unwrap follow at once and Save
// Settings saves the result.
#include <QtGui/QAction>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QWidget>

#include <cstdio>

#include "converter/ring_detect.h"
#include "converter/ring_detect_movie.h"
#include "media/message.h"
#include "media/movie/movie_source.h"
#include "ringconv/converter_window.h"

#include "ui/image_button.h"
#include "ringconv/picture_area.h"

namespace vq::ringconv {
namespace {

PreviewPoint At(const QMouseEvent* e) { return {e->position().x(), e->position().y()}; }

Qt::CursorShape CursorFor(RingGrip grip) {
  switch (grip) {
    case RingGrip::Centre: return Qt::SizeAllCursor;
    case RingGrip::Outer:
    case RingGrip::Inner: return Qt::CrossCursor;
    case RingGrip::None: break;
  }
  return Qt::ArrowCursor;
}

}  // namespace

void ConverterWindow::SetUpRingFitting() {
  m_findRing = new QAction(QString(kFindRingText) + "\tF", this);
  m_findRing->setObjectName("findRing");
  connect(m_findRing, &QAction::triggered, this, &ConverterWindow::FindRing);
  m_main->addAction(m_findRing);
  m_main->setContextMenuPolicy(Qt::ActionsContextMenu);
  m_main->setMouseTracking(true);  // the cursor tells what a press would take
  m_main->installEventFilter(this);
}

void ConverterWindow::FindRing() {
  if (m_converting) return;
  RingDetector detector;
  std::int32_t width = m_frameW, height = m_frameH;
  if (previewRunning()) {
    // The scene moves, the ring stays: frames spread over the movie. The
    // preview reads the same file on its own, undisturbed; the file opened
    // for it a moment ago, so a failure here is told like any other.
    AviSource movie;
    if (movie.Open(m_input, kConvertErrorTitle) && movie.OpenDecoder(kConvertErrorTitle)) {
      width = movie.frameWidth, height = movie.frameHeight;
      AddMovieFrames(movie, detector);
    }
  }
  // No movie, or one that does not read a second time: the picture on screen.
  if (detector.frameCount() == 0) {
    width = m_frameW, height = m_frameH;
    (void)detector.AddFrame(m_frame.data(), width, height, false);
  }
  const RingDetection found = detector.Detect();
  if (!found.Confident()) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "No ring found in the picture (confidence %.2f, %.2f needed); the circles stay where they were.",
                  static_cast<double>(found.confidence), static_cast<double>(kRingConfidenceNeeded));
    ShowMessage(text, kFindRingText, MessageIcon::Information);
    return;
  }
  SetGeometry(GeometryFromCircles(found.circles, width, height));
}

void ConverterWindow::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape && m_converting) {
    if (m_convertButton->text() == kStopText && ConfirmStop()) StopConversion(0);
    return;
  }
  if (e->key() == Qt::Key_F && (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && !e->isAutoRepeat()) {
    FindRing();
    return;
  }
  QWidget::keyPressEvent(e);
}

bool ConverterWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched != m_main) return QWidget::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      const auto* e = static_cast<QMouseEvent*>(event);
      if (e->button() != Qt::LeftButton || m_converting) break;
      m_grip = GripAt(m_geometry, At(e));
      m_gripFrom = At(e);
      m_gripGeometry = m_geometry;
      return m_grip != RingGrip::None;
    }
    case QEvent::MouseMove: {
      const auto* e = static_cast<QMouseEvent*>(event);
      if (m_grip == RingGrip::None || !(e->buttons() & Qt::LeftButton)) {
        m_main->setCursor(CursorFor(m_converting ? RingGrip::None : GripAt(m_geometry, At(e))));
        break;
      }
      const RingGeometry dragged = DragRing(m_gripGeometry, m_grip, m_gripFrom, At(e));
      if (!(dragged == m_geometry)) SetGeometry(dragged);
      return true;
    }
    case QEvent::MouseButtonRelease: {
      const auto* e = static_cast<QMouseEvent*>(event);
      if (e->button() != Qt::LeftButton || m_grip == RingGrip::None) break;
      m_grip = RingGrip::None;
      return true;
    }
    default: break;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace vq::ringconv
