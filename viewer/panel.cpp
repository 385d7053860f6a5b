/*
 * Builds the skinned panel from the profile's control table. Create makes one widget per
 * ControlSpec, placed in dialog units and wired so that clicks and scrolls come out as the panel's
 * signals. Register then files each widget by identifier for lookup through control(). The window
 * is frameless and masked to the profile's polygon, and it can be dragged from bare skin. It
 * forwards navigation keys and dropped files, and turns system closes into systemCloseRequested
 * until EndPanel lets one through.
 */
#include "viewer/panel.h"

#include <QtGui/QCloseEvent>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QDropEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QWindow>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QFrame>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QSlider>
#include <QtWidgets/QStyleOption>
#include <QtWidgets/QToolTip>

#include <cmath>

#include "ui/art.h"
#include "ui/colours.h"
#include "viewer/video_window.h"

namespace vq::viewer {
namespace {

// Platform scroll codes that the handlers of the trackbar and the position bar
// understand (line up/down, page up/down, thumb position/tracking, top,
// bottom, end of scroll).
int ScrollCode(int action) {
  // Codes 4 (final thumb position) and 8 (end of scroll) have no slider action; the callers make
  // them from the wheel and from sliderReleased. Any other action gives -1 and is not passed on.
  switch (action) {
    case QAbstractSlider::SliderSingleStepSub: return 0;
    case QAbstractSlider::SliderSingleStepAdd: return 1;
    case QAbstractSlider::SliderPageStepSub: return 2;
    case QAbstractSlider::SliderPageStepAdd: return 3;
    case QAbstractSlider::SliderMove: return 5;
    case QAbstractSlider::SliderToMinimum: return 6;
    case QAbstractSlider::SliderToMaximum: return 7;
    default: return -1;
  }
}

// Controls without colours keep the palette they inherit from the panel.
void Colour(QWidget* w, const std::optional<Colours>& colours, bool fill) {
  if (colours) ui::SetColours(w, colours->background, colours->text, fill);
}

QFont PanelFont() {
  QFont f("DejaVu Sans");
  f.setPixelSize(10);
  return f;
}

QFont LabelFont() {
  QFont f("DejaVu Sans");
  f.setPixelSize(9);
  f.setStretch(QFont::SemiCondensed);
  return f;
}

ImageButton::Edge EdgeFor(std::uint32_t look) {
  if (look & kEdge) return ImageButton::Edge::Sunken;
  if (look & kRaised) return ImageButton::Edge::Raised;
  return ImageButton::Edge::None;
}

}  // namespace

using ui::LoadBitmap;
using ui::LoadProgramIcon;

ControlPanel::ControlPanel(const ViewerProfile& profile) : m_profile(profile) {
  Qt::WindowFlags flags = Qt::Window | Qt::FramelessWindowHint;
  if (profile.panelOnTop) flags |= Qt::WindowStaysOnTopHint;
  setWindowFlags(flags);
  setWindowTitle(QString::fromStdString(profile.panelTitle));
  setWindowIcon(LoadProgramIcon());
  setAttribute(Qt::WA_AlwaysShowToolTips);
  setFont(PanelFont());
  // Gives the whole window size in pixels: with panelUnits of 300 by 100 and unit scales of 1.5
  // and 1.75, the window is 450 by 175.
  const QRect all = UnitsToPixels(0, 0, profile.panelUnits.width(), profile.panelUnits.height());
  setFixedSize(all.size());
  // The outline mask does the shaping; the window colour is the skin's gold,
  // so no control that inherits it (button frames, disabled pictures) shows
  // the skin's keying colour.
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(196, 152, 56));
  setPalette(pal);
  AddControls(profile.controls);
  // The mask is set after the controls exist and clips them too, so any part of a control outside
  // the outline is cut off.
  RestoreOutline();
  setAcceptDrops(true);
}

void ControlPanel::dragEnterEvent(QDragEnterEvent* e) {
  // Only drags that DroppedFile turns into a path are accepted, so any other drag is refused.
  if (DroppedFile(e->mimeData())) e->acceptProposedAction();
}

void ControlPanel::dropEvent(QDropEvent* e) {
  if (const auto path = DroppedFile(e->mimeData())) {
    e->acceptProposedAction();
    emit fileDropped(*path);
  }
}

QRect ControlPanel::UnitsToPixels(int x, int y, int w, int h) const {
  const QPoint at = UnitsToPixels(x, y);
  const QPoint end = UnitsToPixels(x + w, y + h);
  // Both corners are rounded separately and the size is their difference, so neighbouring controls
  // share an edge. For example, x 1 and w 1 at unitX 1.5 give a left edge of 2 and a width of 1,
  // because 1.5 and 3 round to 2 and 3.
  return {at, QSize(end.x() - at.x(), end.y() - at.y())};
}

QPoint ControlPanel::UnitsToPixels(int x, int y) const {
  return {static_cast<int>(std::lround(x * m_profile.unitX)),
          static_cast<int>(std::lround(y * m_profile.unitY))};
}

QRegion ControlPanel::Outline() const {
  QPolygon polygon;
  for (QPoint p : m_profile.region) polygon << p;
  // Odd-even filling lets a self-crossing polygon leave holes.
  return QRegion(polygon, Qt::OddEvenFill);
}

QWidget* ControlPanel::control(int id) const {
  const auto it = m_controls.find(id);
  return it == m_controls.end() ? nullptr : it->second.data();
}

std::vector<int> ControlPanel::controlIds() const {
  std::vector<int> ids;
  // Entries whose widget has been deleted are skipped; the map's ordering makes the list
  // ascending.
  for (const auto& [id, w] : m_controls)
    if (w) ids.push_back(id);
  return ids;
}

void ControlPanel::Register(int id, QWidget* widget) {
  // All unnamed controls share identifier 0, so they go in a list rather than the map, where they
  // would overwrite each other.
  if (id == 0) {
    m_unnamed.emplace_back(widget);
    return;
  }
  widget->setObjectName(QString::number(id));
  // A second spec with the same identifier replaces the first in the map, while the earlier widget
  // stays on the panel.
  m_controls[id] = widget;
}

QWidget* ControlPanel::Create(const ControlSpec& spec) {
  const QRect place = UnitsToPixels(spec.x, spec.y, spec.w, spec.h);
  const QString content = QString::fromStdString(spec.content);
  QWidget* w = nullptr;
  switch (spec.kind) {
    case ControlKind::ImageButton: {
      auto* b = new ImageButton(EdgeFor(spec.look), this);
      b->setBitmap(content, LoadBitmap(spec.content));
      connect(b, &QAbstractButton::clicked, this, [this, id = spec.id] { emit command(id); });
      w = b;
      break;
    }
    case ControlKind::Image: {
      // Only the position is taken from the spec; the setGeometry after the switch skips images,
      // so the spec's width and height are not applied to them.
      auto* image = new ImageControl(spec.look & kClickable, this);
      image->setBitmap(content, LoadBitmap(spec.content));
      image->move(place.topLeft());
      connect(image, &ImageControl::clicked, this, [this, id = spec.id] { emit command(id); });
      w = image;
      break;
    }
    case ControlKind::Button: {
      auto* b = new QPushButton(content, this);
      // NoFocus keeps the keyboard on the panel itself, so its arrow keys still steer the view.
      b->setFocusPolicy(Qt::NoFocus);
      connect(b, &QAbstractButton::clicked, this, [this, id = spec.id] { emit command(id); });
      w = b;
      break;
    }
    case ControlKind::CheckBox: {
      auto* box = new QCheckBox(content, this);
      box->setFocusPolicy(Qt::NoFocus);
      connect(box, &QAbstractButton::clicked, this, [this, id = spec.id] { emit command(id); });
      w = box;
      break;
    }
    case ControlKind::Label: {
      auto* label = new QLabel(content, this);
      // A height of 9 units or less selects the smaller, semi-condensed font.
      if (spec.h <= 9) label->setFont(LabelFont());  // the display's one-line fields
      label->setAlignment((spec.look & kCentred) ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignVCenter);
      if (spec.look & (kSunken | kEdge)) label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
      if (spec.look & kSunken) label->setLineWidth(1);
      w = label;
      break;
    }
    case ControlKind::ScrollBar: {
      auto* bar = new QScrollBar(Qt::Horizontal, this);
      bar->setFocusPolicy(Qt::NoFocus);
      // Starts with the empty range 0..0, so the bar cannot scroll until a range is set.
      bar->setRange(0, 0);
      connect(bar, &QAbstractSlider::actionTriggered, this, [this, bar](int action) {
        int code = ScrollCode(action);
        // The wheel moves the thumb without holding it: one complete move.
        if (code == 5 && !bar->isSliderDown()) code = 4;
        if (code >= 0) emit positionScrolled(code, bar->sliderPosition());
      });
      // Release reports code 8 with the settled value after the drag's code 5 moves.
      connect(bar, &QAbstractSlider::sliderReleased, this, [this, bar] { emit positionScrolled(8, bar->value()); });
      w = bar;
      break;
    }
    case ControlKind::Trackbar: {
      auto* slider = new QSlider(Qt::Vertical, this);
      slider->setFocusPolicy(Qt::NoFocus);
      // Values run from 1 to 50 with a page step of 1, so a click in the groove moves one step, as
      // the arrows do.
      slider->setRange(1, 50);
      slider->setPageStep(1);
      slider->setInvertedAppearance(true);  // the smallest value at the top
      slider->setInvertedControls(true);
      connect(slider, &QAbstractSlider::actionTriggered, this, [this, slider](int action) {
        const int code = ScrollCode(action);
        if (code == 5)
          QToolTip::showText(slider->mapToGlobal(QPoint(slider->width(), 0)),
                             QString::number(slider->sliderPosition()), slider);
        if (code >= 0) emit speedScrolled(code, slider->sliderPosition());
      });
      connect(slider, &QAbstractSlider::sliderReleased, this, [this, slider] { emit speedScrolled(8, slider->value()); });
      w = slider;
      break;
    }
    case ControlKind::Frame: {
      auto* frame = new QFrame(this);
      frame->setFrameStyle(QFrame::Box | QFrame::Plain);
      QPalette pal = frame->palette();
      pal.setColor(QPalette::WindowText, Qt::black);
      frame->setPalette(pal);
      frame->setAttribute(Qt::WA_TransparentForMouseEvents);
      w = frame;
      break;
    }
  }
  if (spec.kind != ControlKind::Image) w->setGeometry(place);
  // kTransparent turns off background filling so the skin shows through.
  Colour(w, spec.colours, !(spec.look & kTransparent));
  if (spec.look & kDisabled) w->setEnabled(false);
  // The tooltip text is looked up in the profile by identifier; the spec only says whether the
  // control has one.
  if (spec.tooltip) w->setToolTip(QString::fromStdString(ToolTipFor(m_profile, spec.id)));
  return w;
}

void ControlPanel::AddControls(const std::vector<ControlSpec>& specs) {
  for (const ControlSpec& spec : specs) {
    QWidget* w = Create(spec);
    Register(spec.id, w);
    // Widgets created after the panel is shown would stay hidden without an explicit show.
    w->show();
  }
  // The skin stays the backmost picture.
  for (const auto& w : m_unnamed)
    if (auto* image = qobject_cast<ImageControl*>(w.data()); image && image->bitmapName() == "SKIN") image->lower();
  // Control 1000 is lowered last, so it ends up behind everything, including any unnamed SKIN
  // pictures.
  if (QWidget* skin = control(1000)) skin->lower();
}

void ControlPanel::RemoveControl(int id) {
  const auto it = m_controls.find(id);
  if (it == m_controls.end()) return;
  // Deleting the widget also removes it from its parent's children; the map entry is then erased.
  delete it->second.data();
  m_controls.erase(it);
}

void ControlPanel::SetControlBitmap(int id, std::string_view name) {
  QWidget* w = control(id);
  const QString qname = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
  // Only image buttons and image controls take bitmaps; other kinds are left unchanged, and an
  // unknown id gives null, which both casts reject.
  if (auto* b = qobject_cast<ImageButton*>(w)) b->setBitmap(qname, LoadBitmap(name));
  else if (auto* image = qobject_cast<ImageControl*>(w)) image->setBitmap(qname, LoadBitmap(name));
}

QString ControlPanel::controlBitmap(int id) const {
  QWidget* w = control(id);
  if (auto* b = qobject_cast<ImageButton*>(w)) return b->bitmapName();
  if (auto* image = qobject_cast<ImageControl*>(w)) return image->bitmapName();
  return {};
}

void ControlPanel::SetLabelText(int id, const QString& text) {
  if (auto* label = qobject_cast<QLabel*>(control(id))) label->setText(text);
}

QString ControlPanel::labelText(int id) const {
  auto* label = qobject_cast<QLabel*>(control(id));
  return label ? label->text() : QString();
}

void ControlPanel::SetLabelColours(int id, QColor background, QColor text) {
  if (QWidget* w = control(id)) Colour(w, Colours{background, text}, true);
}

void ControlPanel::SetControlWidth(int id, int units) {
  if (QWidget* w = control(id)) {
    const QRect r = w->geometry();
    // Only the width changes; units are scaled by unitX and rounded, so 40 units at 1.5 give 60
    // pixels.
    w->resize(static_cast<int>(std::lround(units * m_profile.unitX)), r.height());
  }
}

void ControlPanel::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
  // Any point of the skin not covered by a control acts as the caption. The
  // window manager moves the panel where it can; where it cannot, the moves
  // still arrive here and the panel follows them itself.
  m_dragging = true;
  // The offset from the window corner to the cursor keeps the grabbed point under the cursor in
  // mouseMoveEvent.
  m_dragOffset = e->globalPosition().toPoint() - pos();
  if (windowHandle()) windowHandle()->startSystemMove();
}

void ControlPanel::mouseMoveEvent(QMouseEvent* e) {
  // Moves the window only while the left button is held after a press on bare skin.
  if (m_dragging && (e->buttons() & Qt::LeftButton)) move(e->globalPosition().toPoint() - m_dragOffset);
}

void ControlPanel::mouseReleaseEvent(QMouseEvent* e) {
  m_dragging = false;
  QWidget::mouseReleaseEvent(e);
}

void ControlPanel::EndPanel() {
  m_ending = true;
  // m_ending is set first so that closeEvent accepts this close instead of turning it back into a
  // request.
  close();
}

// The panel steers the view as the video window does, so that a click on the
// panel does not leave the keys without effect.
void ControlPanel::keyPressEvent(QKeyEvent* e) {
  // NavigationKeyFor returns 0 for keys it does not map, and those keys go to the base class.
  if (const int key = NavigationKeyFor(e->key())) emit navigationKey(key, true);
  else QWidget::keyPressEvent(e);
}

void ControlPanel::keyReleaseEvent(QKeyEvent* e) {
  if (e->isAutoRepeat()) return e->accept();  // X11 sends a release with every repeat
  if (const int key = NavigationKeyFor(e->key())) emit navigationKey(key, false);
  else QWidget::keyReleaseEvent(e);
}

void ControlPanel::closeEvent(QCloseEvent* e) {
  // Every other close is refused and reported through systemCloseRequested; only EndPanel lets a
  // close through.
  if (m_ending) return e->accept();
  e->ignore();
  emit systemCloseRequested();
}

}  // namespace vq::viewer
