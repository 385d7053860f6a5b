#pragma once
// The skinned control panel: a frameless window clipped to its outline,
// dragged by any point of the skin, carrying every control of the profile's
// table. Controls are addressed by their fixed identifiers. Every method runs
// on the UI thread; workers go through the viewer's synchronous hand-over.
#include <QtCore/QPointer>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLabel>
#include <QtWidgets/QWidget>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "ui/image_button.h"
#include "viewer/profile.h"

namespace vq::viewer {

using ui::ImageButton;
using ui::ImageControl;

class ControlPanel : public QWidget {
  Q_OBJECT
 public:
  explicit ControlPanel(const ViewerProfile& profile);

  const ViewerProfile& profile() const { return m_profile; }
  QWidget* control(int id) const;
  // Every control with an identifier, in increasing order.
  std::vector<int> controlIds() const;
  bool hasControl(int id) const { return control(id) != nullptr; }

  // Gives control `id` the bitmap resource `name` (case-insensitive). An
  // unknown name leaves the control without a picture.
  void SetControlBitmap(int id, std::string_view name);
  // The name of the bitmap control `id` shows, empty when none.
  QString controlBitmap(int id) const;
  void SetLabelText(int id, const QString& text);
  QString labelText(int id) const;
  void SetLabelColours(int id, QColor background, QColor text);
  // Width of a control in dialog units (the volume gauge).
  void SetControlWidth(int id, int units);

  // Adds controls (the display) in order; removes one by its identifier.
  void AddControls(const std::vector<ControlSpec>& specs);
  void RemoveControl(int id);

  // Dialog units to panel pixels.
  QRect UnitsToPixels(int x, int y, int w, int h) const;
  QPoint UnitsToPixels(int x, int y) const;

  // The window outline: the region the panel is clipped to.
  QRegion Outline() const;
  void RestoreOutline() { setMask(Outline()); }

  // Lets the next close request through (the end of the program).
  void EndPanel();

 signals:
  void command(int id);                       // a click on control `id`
  void speedScrolled(int code, int position);  // trackbar 6000, platform scroll codes
  void positionScrolled(int code, int position);  // scroll bar 3011
  void systemCloseRequested();
  void fileDropped(const QString& path);  // one local file dropped on the panel
  void navigationKey(int key, bool down);  // arrow, Shift or Ctrl while the panel is active

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dropEvent(QDropEvent* e) override;

 private:
  QWidget* Create(const ControlSpec& spec);
  void Register(int id, QWidget* widget);

  const ViewerProfile& m_profile;
  std::map<int, QPointer<QWidget>> m_controls;
  std::vector<QPointer<QWidget>> m_unnamed;  // controls without identifier
  QPoint m_dragOffset;
  bool m_dragging = false;
  bool m_ending = false;
};

}  // namespace vq::viewer
