#pragma once
// The program's built-in pictures, looked up by name without regard to case.
#include <QtGui/QCursor>
#include <QtGui/QIcon>
#include <QtGui/QPixmap>

#include <string_view>

namespace vq::ui {

// Bitmap resource `name`; a null pixmap when the program holds no such bitmap.
QPixmap LoadBitmap(std::string_view name);

// The icon resource "VIDEO" (a null icon when absent).
QIcon LoadProgramIcon();

// The hand cursor "autor", hot spot at the finger tip; the arrow when absent.
QCursor LoadHandCursor();

}  // namespace vq::ui
