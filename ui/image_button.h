#pragma once
// Bitmap controls shared by the suite's windows: a flat push button showing a
// bitmap, and a static bitmap that may send clicks.
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLabel>

namespace vq::ui {

// A push button showing a bitmap centred in it, with an optional edge.
class ImageButton : public QAbstractButton {
  Q_OBJECT
 public:
  enum class Edge { None, Sunken, Raised };  // Raised sinks while pressed
  ImageButton(Edge edge, QWidget* parent);
  void setBitmap(const QString& name, const QPixmap& pixmap);
  const QString& bitmapName() const { return m_name; }
  const QPixmap& bitmap() const { return m_pixmap; }
  // A button that holds a state (pause) stays pushed in while it is on.
  void setLatched(bool latched);
  bool latched() const { return m_latched; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  Edge m_edge;
  bool m_latched = false;
  QString m_name;
  QPixmap m_pixmap;
};

// A static bitmap sized to its picture; clickable ones send click commands,
// others let presses through to the window (so a skin drags its window).
class ImageControl : public QLabel {
  Q_OBJECT
 public:
  ImageControl(bool clickable, QWidget* parent);
  void setBitmap(const QString& name, const QPixmap& pixmap);
  const QString& bitmapName() const { return m_name; }

 signals:
  void clicked();

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  // The picture as it is, enabled or not: a disabled skin keeps its look.
  void paintEvent(QPaintEvent*) override;

 private:
  bool m_clickable;
  bool m_pressed = false;
  QString m_name;
};

}  // namespace vq::ui
