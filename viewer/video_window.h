#pragma once
// The video window: shows the latest finished frame over the picture area.
// panorec: a top-level window "Kelvara 360 Video" with a three-part status
// bar and a progress bar; panoview: a child of the panel. Close requests are
// swallowed; the window goes only with the program.
#include <QtCore/QEvent>
#include <QtCore/QMimeData>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QWidget>

#include <array>
#include <functional>
#include <optional>
#include <utility>

#include "playback/playback.h"
#include "viewer/presentation.h"
#include "viewer/profile.h"

namespace vq::viewer {

// Window messages with fixed numbers, as custom event types.
inline constexpr QEvent::Type kMsgFreeze = static_cast<QEvent::Type>(2002);
inline constexpr QEvent::Type kMsgStartSource = static_cast<QEvent::Type>(2102);

class FreezeEvent : public QEvent {
 public:
  explicit FreezeEvent(bool freeze) : QEvent(kMsgFreeze), freeze(freeze) {}
  bool freeze;
};

// Outer and client geometry of the top-level video window for a picture of
// width × height, given the height its frame and caption take: the client
// area holds the picture and 20 pixels of status bar below it.
struct VideoWindowGeometry {
  QSize outer;
  QSize client;
};
VideoWindowGeometry ComputeVideoWindowGeometry(int width, int height, int frameWidth, int frameHeight);

class StatusBar : public QWidget {
  Q_OBJECT
 public:
  static constexpr std::array<int, 3> kRightEdges{180, 340, 400};
  explicit StatusBar(QWidget* parent);
  void setPartText(int part, const QString& text);
  QString partText(int part) const;

 private:
  std::array<QLabel*, 3> m_parts{};
};

using playback::MouseAction;

// What the viewer does with the video window's events.
struct VideoWindowHandlers {
  std::function<void(QEvent*)> freeze;           // kMsgFreeze
  std::function<void()> startSource;             // kMsgStartSource
  std::function<void()> systemCommand;           // system commands other than close
  std::function<void()> rightClick;              // panorec: bring the panel back
  std::function<void(int key, bool down)> key;   // navigation keys (platform key codes)
  // Pointer navigation in client pixels; leftAlone: a move with only the
  // left button held and no shift or control.
  std::function<void(MouseAction action, QPoint at, bool leftAlone)> mouse;
  std::function<void()> destroyed;               // ViewerTeardown
  std::function<void(int notches)> wheel;        // mouse wheel, in whole notches (away: positive)
  std::function<void(const QString& path)> drop;  // a file dropped on the window
  // Output projections: the one shown (for the menu's tick), a choice from
  // the right-click menu or the keys 1 to 4, and a left double-click.
  std::function<Projection()> projection;
  std::function<void(Projection)> chooseProjection;
  std::function<void()> doubleClick;
  // "Sharp picture" in the right-click menu: its tick and a change of it.
  std::function<bool()> sharp;
  std::function<void(bool)> setSharp;
  // The window moved to a screen of another device pixel ratio.
  std::function<void()> pixelRatioChanged;
};

inline constexpr const char* kSharpPictureText = "Sharp picture";

// The right-click menu's entries, in the order of the keys 1 to 4.
inline constexpr std::array<std::pair<Projection, const char*>, kProjectionCount> kProjectionMenu{{
    {kFlat, "Flat"}, {kStereographic, "Little planet"}, {kFisheye, "Fisheye"}, {kPannini, "Pannini"}}};

class VideoWindow : public QWidget {
  Q_OBJECT
 public:
  VideoWindow(const ViewerProfile& profile, QSize startPicture, QWidget* panel, FrameHandoff& frames);
  ~VideoWindow() override;

  void setHandlers(VideoWindowHandlers handlers) { m_handlers = std::move(handlers); }
  QSize pictureSize() const { return m_picture; }
  void setPictureSize(QSize size) { m_picture = size; }
  QPoint pictureOffset() const { return m_offset; }
  void setPictureOffset(QPoint offset) { m_offset = offset; }

  // Picture size := (width, height); panorec also re-sizes the window so the
  // client area is the picture plus 20 pixels of status bar, and takes the
  // focus unless told not to.
  void ResizeVideoWindow(int width, int height, bool takeFocus = true);

  StatusBar* statusBar() const { return m_status; }
  // The right-click menu (projections, then "Sharp picture"), built on the
  // first right-click (tests look at it).
  QMenu* projectionMenu() const { return m_menu; }
  QAction* sharpAction() const { return m_sharpAction; }
  QProgressBar* progressBar() const { return m_progress; }

 protected:
  bool event(QEvent* e) override;
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void closeEvent(QCloseEvent* e) override;
  void changeEvent(QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dropEvent(QDropEvent* e) override;

 private:
  void ShowProjectionMenu(QPoint at);

  const ViewerProfile& m_profile;
  FrameHandoff& m_frames;
  VideoWindowHandlers m_handlers;
  QSize m_picture;
  QPoint m_offset;
  int m_wheelRest = 0;  // eighths of a degree not yet a whole notch
  StatusBar* m_status = nullptr;
  QMenu* m_menu = nullptr;
  QAction* m_sharpAction = nullptr;
  QProgressBar* m_progress = nullptr;
};

using playback::kKeyControl;
using playback::kKeyDown;
using playback::kKeyLeft;
using playback::kKeyRight;
using playback::kKeyShift;
using playback::kKeyUp;
// The one local file a drop carries, if it carries exactly one.
std::optional<QString> DroppedFile(const QMimeData* data);

// The platform key code of a navigation key, 0 for other keys.
int NavigationKeyFor(int qtKey);

}  // namespace vq::viewer
