/*
 * Sets one background colour on the window, base and button roles and one text colour on the three
 * text roles, the same in every colour group.
 */
#include "ui/colours.h"

namespace vq::ui {

void SetColours(QWidget* w, QColor background, QColor text, bool fill) {
  QPalette pal = w->palette();
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    for (auto role : {QPalette::Window, QPalette::Base, QPalette::Button}) pal.setColor(group, role, background);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) pal.setColor(group, role, text);
  }
  w->setPalette(pal);
  w->setAutoFillBackground(fill);
}

}  // namespace vq::ui
