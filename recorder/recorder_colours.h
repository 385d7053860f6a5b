#pragma once
// Colours of the record controls and the recorder's dialogs.
#include <QtGui/QColor>
#include <QtWidgets/QWidget>

namespace vq::recorder {

// Background and text colour of a control, in every state.
inline void PaintColours(QWidget* w, QColor background, QColor text) {
  QPalette pal = w->palette();
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    pal.setColor(group, QPalette::Window, background);
    pal.setColor(group, QPalette::Base, background);
    pal.setColor(group, QPalette::Button, background);
    pal.setColor(group, QPalette::WindowText, text);
    pal.setColor(group, QPalette::Text, text);
    pal.setColor(group, QPalette::ButtonText, text);
  }
  w->setPalette(pal);
  w->setAutoFillBackground(true);
}

}  // namespace vq::recorder
