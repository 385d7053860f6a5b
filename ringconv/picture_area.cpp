/*
 * Shows a BGRX picture stretched over the whole widget, or plain blue when there is none, with an
 * optional overlay and a yellow caption painted on top. ShowPicture and Clear only set state and
 * call update(); paintEvent reads that state afterwards. DrawOverlays is a free function that an
 * overlay callback can call to draw a ring geometry.
 */
#include "ringconv/picture_area.h"

#include <QtGui/QPainter>

#include <algorithm>

namespace vq::ringconv {

namespace {
const QColor kBlue(0, 0, 255), kYellow(255, 255, 0), kRed(255, 0, 0);
}  // namespace

void DrawOverlays(QPainter& p, const RingGeometry& g) {
  p.save();
  p.setBrush(Qt::NoBrush);
  // Centre of the cut rectangle, written as (2·pos + size) / 2 so there is only one integer
  // division: xPos 115 and xSize 390 give 620 / 2 = 310.
  const int cx = (2 * g.xPos + g.xSize) / 2;
  const int cy = (2 * g.yPos + g.ySize) / 2;
  const int r = g.innerRadius;
  p.setPen(QPen(kYellow, 2));
  p.drawEllipse(QRect(QPoint(cx - r, cy - r), QPoint(cx + r, cy + r)).normalized());
  // The corners are rounded by a fifth of the shorter side (a tenth as radius).
  const QRect cut = QRect(g.xPos, g.yPos, g.xSize, g.ySize).normalized();
  const qreal radius = std::min(cut.width(), cut.height()) * 0.1;
  p.setPen(QPen(kRed, 2));
  p.drawRoundedRect(cut, radius, radius);
  // Corner mark at the cut's top-left corner, reaching 20 pixels down and 20 right from (xPos,
  // yPos).
  p.drawPolyline(QPolygon{QPoint(g.xPos, g.yPos + 20), QPoint(g.xPos, g.yPos), QPoint(g.xPos + 20, g.yPos)});
  // The gaps of the dotted outer circle are white.
  p.setPen(QPen(kRed, 1, Qt::DotLine));
  p.setBackgroundMode(Qt::OpaqueMode);
  p.setBackground(Qt::white);
  // The ellipse reaches 8 pixels past the cut on the left and top but only 6 on the right and
  // bottom.
  p.drawEllipse(QRect(QPoint(g.xPos - 8, g.yPos - 8), QPoint(g.xPos + g.xSize + 6, g.yPos + g.ySize + 6)).normalized());
  p.restore();
}

PictureArea::PictureArea(const QString& caption, QWidget* parent) : QWidget(parent), m_caption(caption) {
  // Every paint fills the whole rect, with the picture or with blue, so Qt can skip clearing the
  // background.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void PictureArea::ShowPicture(const std::uint32_t* pixels, int width, int height) {
  if (pixels == nullptr || width <= 0 || height <= 0) {
    m_picture = QImage();
  } else {
    // Wraps the caller's buffer without copying, with 4 bytes per pixel per row, so the pixels
    // must outlive this picture.
    m_picture = QImage(reinterpret_cast<const uchar*>(pixels), width, height, width * 4, QImage::Format_RGB32);
  }
  m_showPicture = true;
  m_captionShown = false;
  update();
}

void PictureArea::Clear() {
  m_showPicture = false;
  m_captionShown = false;
  m_picture = QImage();
  update();
}

void PictureArea::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (m_showPicture && !m_picture.isNull()) {
    // Halftone: a smooth stretch over the whole area.
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(rect(), m_picture);
  } else {
    p.fillRect(rect(), kBlue);
  }
  // The overlay is also drawn over the blue fill when ShowPicture got no valid pixels.
  if (m_showPicture && m_overlay) m_overlay(p);
  if (m_captionShown) {
    p.setPen(kYellow);
    p.drawText(QPoint(10, 10 + p.fontMetrics().ascent()), m_caption);
  }
}

}  // namespace vq::ringconv
