/*
 * Paints two bitmap controls. ImageButton draws its pixmap centred, shifted and overlaid to show
 * the pressed, latched and disabled states, with a bevelled edge. ImageControl shows its pixmap
 * unscaled at the top left and, when clickable, turns a left press and release inside it into
 * clicked().
 */
#include "ui/image_button.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

namespace vq::ui {

ImageButton::ImageButton(Edge edge, QWidget* parent) : QAbstractButton(parent), m_edge(edge) {
  setFocusPolicy(Qt::NoFocus);
}

void ImageButton::setBitmap(const QString& name, const QPixmap& pixmap) {
  // The name is cleared for a null pixmap, so bitmapName() is empty when the bitmap is missing.
  m_name = pixmap.isNull() ? QString() : name;
  m_pixmap = pixmap;
  update();
}

void ImageButton::setLatched(bool latched) {
  if (latched == m_latched) return;
  m_latched = latched;
  update();
}

void ImageButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect r = rect();
  // Latched counts as down, so a latched button draws shifted by one pixel and, if Raised, sunken.
  const bool down = isDown() || m_latched;
  if (!m_pixmap.isNull()) {
    QPoint at((r.width() - m_pixmap.width()) / 2, (r.height() - m_pixmap.height()) / 2);
    if (down) at += QPoint(1, 1);
    p.drawPixmap(at, m_pixmap);
  }
  // The overlays cover the picture but are drawn before the edge lines, which stay at full
  // strength.
  if (!isEnabled()) p.fillRect(r, QColor(128, 128, 128, 90));
  if (m_latched) p.fillRect(r, QColor(0, 0, 40, 70));
  // Sunken is always sunken, and Raised swaps its light and dark sides while down. None draws no
  // edge, only a translucent frame while down.
  const bool sunken = m_edge == Edge::Sunken || (m_edge == Edge::Raised && down);
  if (m_edge != Edge::None) {
    const QColor dark(70, 50, 10), light(255, 240, 190);
    p.setPen(sunken ? dark : light);
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(sunken ? light : dark);
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
  }
  if (down && m_edge == Edge::None) {
    p.setPen(QColor(0, 0, 0, 120));
    p.drawRect(r.adjusted(0, 0, -1, -1));
  }
}

ImageControl::ImageControl(bool clickable, QWidget* parent) : QLabel(parent), m_clickable(clickable) {
  if (!clickable) setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ImageControl::setBitmap(const QString& name, const QPixmap& pixmap) {
  m_name = pixmap.isNull() ? QString() : name;
  setPixmap(pixmap);
  // Sized to the picture, or to nothing for a null pixmap, so the picture is never scaled.
  resize(pixmap.isNull() ? QSize(0, 0) : pixmap.size());
}

void ImageControl::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawPixmap(0, 0, pixmap());
}

void ImageControl::mousePressEvent(QMouseEvent* e) {
  if (!m_clickable) return QLabel::mousePressEvent(e);
  // Only a left press arms a click.
  m_pressed = e->button() == Qt::LeftButton;
  e->accept();
}

void ImageControl::mouseReleaseEvent(QMouseEvent* e) {
  if (!m_clickable) return QLabel::mouseReleaseEvent(e);
  // A click needs the arming press plus a left release inside the control, so releasing outside
  // cancels it.
  const bool click = m_pressed && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint());
  m_pressed = false;
  e->accept();
  if (click) emit clicked();
}

}  // namespace vq::ui
