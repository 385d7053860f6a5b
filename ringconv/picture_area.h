#pragma once
// The converter's two owner-drawn picture areas: the "Main Window" (the
// doughnut frame with the ring geometry drawn over it) and the "Transform
// Window" (the unwrapped panorama). Each shows its caption on blue until its
// first picture, a picture stretched over the whole area, or plain blue.
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <cstdint>
#include <functional>
#include <vector>

#include "converter/ring_geometry.h"

namespace vq::ringconv {

// Draws the ring geometry over the 600 × 440 Main Window: the inner circle in
// yellow, the cut area as a red rounded rectangle with its corner mark, and
// the outer circle as a red dotted ellipse on white.
void DrawOverlays(QPainter& p, const RingGeometry& g);

class PictureArea : public QWidget {
  Q_OBJECT
 public:
  PictureArea(const QString& caption, QWidget* parent);

  // The picture to show: width × height BGRX pixels, top row first, fourth
  // byte 255. The pixels stay the caller's and must live until the next call.
  void ShowPicture(const std::uint32_t* pixels, int width, int height);
  // Plain blue, no caption.
  void Clear();
  bool showsPicture() const { return m_showPicture; }
  // Painted over the picture (the Main Window's overlays).
  void SetOverlay(std::function<void(QPainter&)> overlay) { m_overlay = std::move(overlay); }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString m_caption;
  bool m_captionShown = true;  // until the first picture or clearing
  bool m_showPicture = false;
  QImage m_picture;
  std::function<void(QPainter&)> m_overlay;
};

}  // namespace vq::ringconv
