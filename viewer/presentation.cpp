#include "viewer/presentation.h"

#include <QtGui/QPainter>

#include <utility>

namespace vq::viewer {

QImage StretchFrame(const std::uint32_t* pixels, std::int32_t fw, std::int32_t fh, QSize picture,
                    const PresentOptions& options) {
  const std::int32_t shown = fh - options.hiddenBottomRows;
  if (!pixels || fw <= 0 || shown <= 0 || picture.isEmpty()) return {};
  // Wrap the shown rows without copying; memory row `hiddenBottomRows` is the
  // lowest row as seen, so the picture is drawn upside down into the target.
  const QImage source(reinterpret_cast<const uchar*>(pixels + std::size_t(options.hiddenBottomRows) * fw),
                      fw, shown, fw * 4, QImage::Format_RGB32);
  QImage target(picture, QImage::Format_RGB32);
  QPainter p(&target);
  p.setRenderHint(QPainter::SmoothPixmapTransform, options.smooth);
  p.setCompositionMode(QPainter::CompositionMode_Source);
  p.translate(0, picture.height());
  p.scale(1, -1);
  p.drawImage(QRect(QPoint(0, 0), picture), source);
  return target;
}

void FrameHandoff::Publish(QImage image) {
  {
    std::lock_guard lock(m_mutex);
    m_image = std::move(image);
  }
  m_serial.fetch_add(1);
}

QImage FrameHandoff::Latest() const {
  std::lock_guard lock(m_mutex);
  return m_image;
}

void FrameHandoff::Clear() {
  std::lock_guard lock(m_mutex);
  m_image = QImage();
}

}  // namespace vq::viewer
