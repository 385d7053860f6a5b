/*
 * Looks up the program's built-in resources by name and type and decodes them into a pixmap, icon
 * or cursor. Each one falls back to a null or default value when the resource is missing or cannot
 * be decoded.
 */
#include "ui/art.h"

#include "media/resources.h"

namespace vq::ui {
namespace {

QPixmap Decode(std::string_view name, std::string_view type) {
  const auto bytes = FindResource(name, type);
  QPixmap pixmap;
  if (!bytes.empty()) pixmap.loadFromData(bytes.data(), static_cast<uint>(bytes.size()));
  return pixmap;
}

}  // namespace

QPixmap LoadBitmap(std::string_view name) { return Decode(name, "BITMAP"); }

QIcon LoadProgramIcon() {
  const QPixmap pixmap = Decode("VIDEO", "ICON");
  return pixmap.isNull() ? QIcon() : QIcon(pixmap);
}

QCursor LoadHandCursor() {
  const QPixmap pixmap = Decode("autor", "CURSOR");
  // The hot spot sits 6 pixels right of and 1 pixel below the picture's top left corner.
  return pixmap.isNull() ? QCursor(Qt::ArrowCursor) : QCursor(pixmap, 6, 1);
}

}  // namespace vq::ui
