#pragma once
// Giving a control its background and text colour, the same in every state
// (active, inactive, disabled) and for every kind of control (labels, fields,
// buttons), as the suite's windows specify them.
#include <QtGui/QColor>
#include <QtWidgets/QWidget>

namespace vq::ui {

// `fill`: the control paints its own background (false: the window shows through).
void SetColours(QWidget* w, QColor background, QColor text, bool fill = true);

}  // namespace vq::ui
