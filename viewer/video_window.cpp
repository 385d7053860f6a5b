/*
 * Implements the video window: a widget that paints the newest picture from the frame handoff and
 * passes input, custom events and window-state changes to handler callbacks the viewer installs.
 * Where a handler is unset, most events fall back to QWidget's handling. Under a top-level profile
 * the widget is its own fixed-size window with a status bar and a progress bar, sized around the
 * picture by ResizeVideoWindow through ComputeVideoWindowGeometry. Otherwise it is a child of the
 * panel, sized to the picture alone. Free helpers map navigation keys and pick the single local
 * file out of a drop.
 */
#include "viewer/video_window.h"

#include <QtCore/QMimeData>
#include <QtGui/QCloseEvent>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QDropEvent>
#include <QtGui/QWheelEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QActionGroup>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include "ui/art.h"

namespace vq::viewer {

// Example: 640 × 400 with frame 8 × 30 gives c = 370 and an outer height of 400 + 30 + 20 = 450.
// That makes outer 640 × 450 and client 632 × 420, which is the picture's 400 rows plus 20 for the
// status bar.
VideoWindowGeometry ComputeVideoWindowGeometry(int width, int height, int frameWidth, int frameHeight) {
  // Sized once to width × height to learn the client height c, then given
  // (height − c) more rows plus 20 for the status bar.
  const int c = height - frameHeight;
  const int outerHeight = height + (height - c) + 20;
  return {QSize(width, outerHeight), QSize(width - frameWidth, outerHeight - frameHeight)};
}

// Returning 0 lets the key handlers pass every other key on to QWidget.
int NavigationKeyFor(int qtKey) {
  switch (qtKey) {
    case Qt::Key_Shift: return kKeyShift;
    case Qt::Key_Control: return kKeyControl;
    case Qt::Key_Left: return kKeyLeft;
    case Qt::Key_Up: return kKeyUp;
    case Qt::Key_Right: return kKeyRight;
    case Qt::Key_Down: return kKeyDown;
    default: return 0;
  }
}

// Parts end at kRightEdges with a 2-pixel gap before the next one. Example: they start at x 0, 180
// and 340, with widths 178, 158 and 58.
StatusBar::StatusBar(QWidget* parent) : QWidget(parent) {
  int left = 0;
  for (std::size_t i = 0; i < m_parts.size(); ++i) {
    auto* part = new QLabel(this);
    part->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    part->setGeometry(left, 2, kRightEdges[i] - left - 2, 18);
    left = kRightEdges[i];
    m_parts[i] = part;
  }
  // The standard look, not the black of the picture above it.
  QPalette pal = QApplication::palette();
  for (QPalette::ColorRole role : {QPalette::Window, QPalette::WindowText, QPalette::Base, QPalette::Text})
    pal.setColor(role, pal.color(role));  // set explicitly, or the parent's black would be inherited
  setPalette(pal);
  setAutoFillBackground(true);
}

void StatusBar::setPartText(int part, const QString& text) {
  // An index outside 0..2 is ignored; partText then returns an empty string.
  if (part >= 0 && part < int(m_parts.size())) m_parts[part]->setText(text);
}

QString StatusBar::partText(int part) const {
  return part >= 0 && part < int(m_parts.size()) ? m_parts[part]->text() : QString();
}

VideoWindow::VideoWindow(const ViewerProfile& profile, QSize startPicture, QWidget* panel, FrameHandoff& frames)
    : QWidget(profile.topLevelVideo ? nullptr : panel), m_profile(profile), m_frames(frames),
      m_picture(startPicture) {
  setObjectName("VQ_VIDEO");
  setCursor(Qt::SizeAllCursor);
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);  // the pointer is followed even without a button held
  // paintEvent covers the whole rect with black first, so Qt need not clear the background before
  // painting.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAcceptDrops(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::black);
  setPalette(pal);
  if (profile.topLevelVideo) {
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setWindowTitle("Kelvara 360 Video");
    setWindowIcon(ui::LoadProgramIcon());
    // A small start size; ResizeVideoWindow later fixes the real one.
    setGeometry(0, 0, 10, 10);
    m_status = new StatusBar(this);
    m_status->setObjectName("200");
    m_status->setPartText(0, " Ready");
    m_status->setPartText(2, " Movie");
    m_progress = new QProgressBar(this);
    m_progress->setTextVisible(false);
    m_progress->setGeometry(0, 0, 100, 18);
    // Hidden until the first resizeEvent places it over the status bar and shows it.
    m_progress->hide();
  } else {
    setGeometry(QRect(profile.videoChildPos, m_picture));
    // The child draws its picture one pixel in from its top-left corner; the top-level window
    // keeps (0, 0).
    m_offset = QPoint(1, 1);
  }
}

VideoWindow::~VideoWindow() {
  // Runs before QWidget's destructor deletes the children.
  if (m_handlers.destroyed) m_handlers.destroyed();
}

void VideoWindow::ResizeVideoWindow(int width, int height, bool takeFocus) {
  m_picture = QSize(width, height);
  // The child only takes the picture size: it has no frame, status bar or focus change.
  if (!m_profile.topLevelVideo) {
    resize(m_picture);
    return;
  }
  // A size asked for is a window to see: a minimized one comes back.
  if (isMinimized()) showNormal();
  // Read after showNormal, so these are the caption and border sizes of a normal window.
  const QSize margins = frameGeometry().size() - size();
  const VideoWindowGeometry g = ComputeVideoWindowGeometry(width, height, margins.width(), margins.height());
  move(0, 0);
  // A fixed size: neither the window manager nor a grip may stretch the
  // window around a picture that keeps its size.
  setFixedSize(g.client);
  if (takeFocus) {
    activateWindow();
    raise();
    setFocus();
  }
  update();
}

bool VideoWindow::event(QEvent* e) {
  // The event is handed over whole, so the handler can read FreezeEvent::freeze. Both custom
  // events are consumed even without a handler.
  if (e->type() == kMsgFreeze) {
    if (m_handlers.freeze) m_handlers.freeze(e);
    return true;
  }
  if (e->type() == kMsgStartSource) {
    if (m_handlers.startSource) m_handlers.startSource();
    return true;
  }
  // QWidget handles the screen change first; the handler runs only after that.
  if (e->type() == QEvent::ScreenChangeInternal && m_handlers.pixelRatioChanged) {
    const bool handled = QWidget::event(e);
    m_handlers.pixelRatioChanged();
    return handled;
  }
  return QWidget::event(e);
}

void VideoWindow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::black);
  // Latest hands over a copy. Any area the frame does not cover, including the 1-pixel offset edge
  // of the child, stays black.
  const QImage frame = m_frames.Latest();
  if (!frame.isNull()) p.drawImage(m_offset, frame);
}

void VideoWindow::resizeEvent(QResizeEvent*) {
  // Only the top-level window has a status bar. This keeps the bar in the bottom 20 pixels and the
  // progress bar at x 185, inside the second part (180 to 338).
  if (!m_status) return;
  m_status->setGeometry(0, height() - 20, width(), 20);
  m_progress->setGeometry(185, height() - 15, 152, 12);
  m_progress->show();
  m_progress->raise();
}

void VideoWindow::closeEvent(QCloseEvent* e) {
  // The close command is swallowed: the window stays with its last picture.
  e->ignore();
}

void VideoWindow::changeEvent(QEvent* e) {
  // Any minimize, maximize or restore calls the handler before QWidget's own handling.
  if (e->type() == QEvent::WindowStateChange && m_handlers.systemCommand) m_handlers.systemCommand();
  QWidget::changeEvent(e);
}

void VideoWindow::keyPressEvent(QKeyEvent* e) {
  // Keys 1 to kProjectionCount pick kProjectionMenu entries in order. Example: key 2 gives index
  // 1, which is kStereographic.
  if (e->key() >= Qt::Key_1 && e->key() < Qt::Key_1 + kProjectionCount && m_handlers.chooseProjection) {
    m_handlers.chooseProjection(kProjectionMenu[static_cast<std::size_t>(e->key() - Qt::Key_1)].first);
    return;
  }
  const int key = NavigationKeyFor(e->key());
  // A press reports down = true. Unmapped keys, or a missing handler, go to QWidget.
  if (key && m_handlers.key) m_handlers.key(key, true);
  else QWidget::keyPressEvent(e);
}

void VideoWindow::keyReleaseEvent(QKeyEvent* e) {
  // X11 sends a release with every auto-repeat: only the real one stops.
  if (e->isAutoRepeat()) return e->accept();
  const int key = NavigationKeyFor(e->key());
  if (key && m_handlers.key) m_handlers.key(key, false);
  else QWidget::keyReleaseEvent(e);
}

void VideoWindow::mousePressEvent(QMouseEvent* e) {
  // A right press is always consumed: in the top-level window it first calls rightClick, then it
  // opens the menu if projections can be chosen.
  if (e->button() == Qt::RightButton) {
    if (m_profile.topLevelVideo && m_handlers.rightClick) m_handlers.rightClick();
    if (m_handlers.chooseProjection) ShowProjectionMenu(e->globalPosition().toPoint());
    return;
  }
  if (e->button() == Qt::LeftButton && m_handlers.mouse) {
    m_handlers.mouse(MouseAction::LeftDown, e->position().toPoint(), false);
    return;
  }
  QWidget::mousePressEvent(e);
}

void VideoWindow::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && m_handlers.mouse) {
    m_handlers.mouse(MouseAction::LeftUp, e->position().toPoint(), false);
    return;
  }
  QWidget::mouseReleaseEvent(e);
}

void VideoWindow::mouseDoubleClickEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && m_handlers.doubleClick) m_handlers.doubleClick();
  // The second press of the double-click still starts a drag as a press would.
  mousePressEvent(e);
}

void VideoWindow::ShowProjectionMenu(QPoint at) {
  // Built once, on the first right-click, and kept. The sharp entry exists only if setSharp was
  // set at that time.
  if (!m_menu) {
    m_menu = new QMenu(this);
    m_menu->setObjectName("projections");
    auto* group = new QActionGroup(m_menu);
    for (std::size_t i = 0; i < kProjectionMenu.size(); ++i) {
      const auto [projection, text] = kProjectionMenu[i];
      // The key after a tab: shown in the menu's shortcut column; the keys
      // themselves arrive through keyPressEvent.
      QAction* action = m_menu->addAction(QString("%1\t%2").arg(text).arg(i + 1));
      action->setCheckable(true);
      action->setData(static_cast<int>(projection));
      // The group makes the projection entries exclusive, so only one is ticked.
      group->addAction(action);
      connect(action, &QAction::triggered, this, [this, projection] { m_handlers.chooseProjection(projection); });
    }
    if (m_handlers.setSharp) {
      m_menu->addSeparator();
      m_sharpAction = m_menu->addAction(kSharpPictureText);
      m_sharpAction->setCheckable(true);
      connect(m_sharpAction, &QAction::triggered, this, [this](bool on) { m_handlers.setSharp(on); });
    }
  }
  // The ticks are refreshed on each opening. Without a projection getter, Flat is ticked.
  const Projection shown = m_handlers.projection ? m_handlers.projection() : kFlat;
  for (QAction* action : m_menu->actions())
    if (action != m_sharpAction && action->isCheckable()) action->setChecked(action->data().toInt() == shown);
  // Without a sharp getter the entry is shown ticked.
  if (m_sharpAction) m_sharpAction->setChecked(!m_handlers.sharp || m_handlers.sharp());
  m_menu->popup(at);
}

void VideoWindow::mouseMoveEvent(QMouseEvent* e) {
  if (!m_handlers.mouse) return QWidget::mouseMoveEvent(e);
  // Exact equality with LeftButton: a move with left and right held, or with shift or control
  // down, reports false. Because of mouse tracking, moves with no button held are reported too.
  const bool leftAlone = e->buttons() == Qt::LeftButton &&
                         !(e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier));
  m_handlers.mouse(MouseAction::Move, e->position().toPoint(), leftAlone);
}

}  // namespace vq::viewer

namespace vq::viewer {

void VideoWindow::wheelEvent(QWheelEvent* e) {
  if (!m_handlers.wheel) return QWidget::wheelEvent(e);
  // The remainder carries over between events. Example: two deltas of 60 give no notch and then
  // one notch with 0 left; -130 gives -1 notch with -10 left, since integer division rounds toward
  // zero.
  m_wheelRest += e->angleDelta().y();
  const int notches = m_wheelRest / 120;  // 120 eighths of a degree: one notch
  m_wheelRest -= notches * 120;
  if (notches) m_handlers.wheel(notches);
  // Accepted even when no whole notch was reached, so the event does not pass to the parent.
  e->accept();
}

void VideoWindow::dragEnterEvent(QDragEnterEvent* e) {
  // Ignored unless a drop handler exists and the drag carries exactly one local file.
  if (m_handlers.drop && DroppedFile(e->mimeData())) e->acceptProposedAction();
}

void VideoWindow::dropEvent(QDropEvent* e) {
  // The data is checked again on the drop itself.
  if (const auto path = DroppedFile(e->mimeData()); path && m_handlers.drop) {
    e->acceptProposedAction();
    m_handlers.drop(*path);
  }
}

std::optional<QString> DroppedFile(const QMimeData* data) {
  // Null data, no URLs, several URLs, or a single non-local URL all give nullopt.
  if (!data || !data->hasUrls()) return std::nullopt;
  const QList<QUrl> urls = data->urls();
  if (urls.size() != 1 || !urls.front().isLocalFile()) return std::nullopt;
  return urls.front().toLocalFile();
}

}  // namespace vq::viewer
