#pragma once
// The converter window's colours, shared by its layout and its behaviour.
#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include "ui/colours.h"

namespace vq::ringconv {

inline const QColor kBackground(70, 80, 200);
inline const QColor kYellow(255, 255, 0), kBlue(0, 0, 255), kGreen(0, 255, 0), kRed(255, 0, 0);
inline const QColor kGroupBack(255, 0, 255), kSharpenBack(90, 157, 255), kBarBack(0, 80, 200);

// The value and caption labels' style: text colour first, as the table lists them.
inline void Colour(QWidget* w, QColor text, QColor background) { ui::SetColours(w, background, text); }

}  // namespace vq::ringconv
