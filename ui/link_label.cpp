/*
 * Shows the hand cursor and passes the label's address to OpenWithDesktop when a left button
 * release lands inside it.
 */
#include "ui/link_label.h"

#include <QtGui/QMouseEvent>

#include <utility>

#include "ui/art.h"
#include "ui/desktop.h"

namespace vq::ui {

LinkLabel::LinkLabel(const QString& text, QUrl target, QWidget* parent)
    : QLabel(text, parent), m_target(std::move(target)) {
  setCursor(LoadHandCursor());
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) OpenWithDesktop(m_target);
}

}  // namespace vq::ui
