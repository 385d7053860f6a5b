#pragma once
// A label that opens an address with the desktop when clicked, showing the
// program's hand cursor.
#include <QtCore/QUrl>
#include <QtWidgets/QLabel>

namespace vq::ui {

class LinkLabel : public QLabel {
  Q_OBJECT
 public:
  LinkLabel(const QString& text, QUrl target, QWidget* parent);
  const QUrl& target() const { return m_target; }

 protected:
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  QUrl m_target;
};

}  // namespace vq::ui
