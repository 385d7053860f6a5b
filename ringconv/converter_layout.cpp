// The converter window's controls: the table of buttons, arrows and labels
// with their places, colours and commands, and the about box.
#include "ringconv/converter_window.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFileInfo>
#include <QtCore/QThread>
#include <QtGui/QCloseEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <cstring>

#include "converter/settings.h"
#include "ui/colours.h"
#include "ui/compression_dialog.h"
#include "ringconv/picture_area.h"
#include "ringconv/window_colours.h"
#include "ui/about_box.h"
#include "ui/art.h"
#include "ui/file_dialog.h"
#include "ui/image_button.h"
#include "ui/link_label.h"
#include "ui/message_box.h"
namespace vq::ringconv {
namespace {

// Narrow enough for " Num of frames:" in its 80-pixel label.
QFont SmallFont() {
  QFont f("DejaVu Sans");
  f.setPixelSize(10);
  f.setStretch(QFont::SemiCondensed);
  return f;
}

// One arrow button. Its object name is the id, it loads and shows the named bitmap, it sits at (x,
// y) with a fixed 22 × 21 size, and it runs its RingOperation through ApplyGeometry when clicked.
struct ArrowSpec {
  int id;
  const char* bitmap;
  int x, y;
  const char* tooltip;
  RingOperation operation;
};

// In the order the window creates them.
constexpr ArrowSpec kArrows[] = {
    {3900, "left", 620, 48, "Move the Cut Area to the left", RingOperation::MoveLeft},
    {3901, "right", 664, 48, "Move the Cut Area to the right", RingOperation::MoveRight},
    {3902, "up", 642, 26, "Move the Cut Area to the up", RingOperation::MoveUp},
    {3903, "down", 642, 70, "Move the Cut Area to the down", RingOperation::MoveDown},
    {3904, "stop", 642, 48, "Reset", RingOperation::Reset},
    {3907, "lup", 620, 26, "Increase the size of External circle", RingOperation::GrowOuter},
    {3908, "rup", 664, 26, "Decrease the size of External circle", RingOperation::ShrinkOuter},
    {3917, "ldown", 620, 70, "Increase the size of Internal circle", RingOperation::GrowInner},
    {3918, "rdown", 664, 70, "Decrease the size of Internal circle", RingOperation::ShrinkInner},
};

// One framed, sunken label, named by its id. Captions get the caption colours and the value labels
// the green-on-black ones. `centred` chooses horizontal centring over left alignment, and every
// label is vertically centred.
struct LabelSpec {
  int id;
  const char* text;  // captions; value labels start empty
  QRect rect;
  bool caption;
  bool centred;
};

// Shown top-left aligned in label 333 inside the "Instruction:" frame. The newlines set the rows.
constexpr const char* kInstructions =
    " 1.Load Doughnut AVI\n"
    " 2.Choose the size of internal and external circles\n"
    " 3.Select\\Unselect Sharpen filter\n"
    " 4.Convert doughnut AVI to rectangular\n"
    " ______________________________________\n";

}  // namespace

// The spec that the about button (103) passes to ui::RunAboutBox on each click.
ui::AboutBoxSpec ConverterAboutBox() {
  ui::AboutBoxSpec spec;
  spec.caption = "VQ TOOLS";
  spec.product = kWindowTitle;
  spec.version = "3.00";
  // Beside the icon and wide enough for the program's name.
  spec.titleRect = QRect(36, 5, 170, 30);
  spec.titlePixelSize = 11;
  spec.description =
      "Turns the ring a panoramic mirror or lens records into rectangular panorama movies.<br><br>"
      "Place the cut area and the inner circle over the preview with the arrow buttons, then convert.";
  return spec;
}

// Called once from the constructor, before SetUpRingFitting and RefreshValueLabels. Those later
// steps find their widgets through the numeric object names set here: Label(id) does a findChild
// on QString::number(id). So an id that is renamed or dropped here makes that lookup return null
// where the labels are filled.
void ConverterWindow::BuildControls() {
  setObjectName("ringconv");
  setWindowTitle(kWindowTitle);
  setWindowIcon(ui::LoadProgramIcon());
  // The fixed size, together with the dialog hint, keeps the absolute geometry below valid, since
  // nothing here lays out or resizes.
  setFixedSize(1010, 680);
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  setAttribute(Qt::WA_AlwaysShowToolTips);
  Colour(this, kYellow, kBackground);
  // Child widgets created afterwards inherit this font unless they set their own.
  setFont(SmallFont());
  // Centres the window on the primary screen's available area. With no primary screen, the window
  // keeps its default position.
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));

  m_bar = new QScrollBar(Qt::Horizontal, this);
  m_bar->setObjectName("3011");
  m_bar->setGeometry(5, 447, 600, 15);
  // The range stays 1..1 until a movie opens. Then Opened sets it to 1..frames, or a conversion
  // sets it through SetPositionRange.
  m_bar->setRange(1, 1);
  m_bar->setPageStep(1);
  Colour(m_bar, kYellow, kBarBack);
  // Any bar action pauses the preview. A drag seeks the worker, and the release sends the final
  // seek and then resumes.
  connect(m_bar, &QScrollBar::actionTriggered, this, &ConverterWindow::OnBarAction);
  connect(m_bar, &QScrollBar::sliderMoved, this, &ConverterWindow::OnBarMoved);
  connect(m_bar, &QScrollBar::sliderReleased, this, &ConverterWindow::OnBarReleased);
  // EnableControls(false) disables everything in this list while a conversion runs.
  m_lockedWhileConverting.push_back(m_bar);

  m_main = new PictureArea("Main Window", this);
  m_main->setObjectName("2007");
  m_main->setGeometry(5, 5, 600, 440);
  // The overlay reads m_geometry at paint time. SetGeometry therefore only needs m_main->update()
  // to redraw the circles with the new values.
  m_main->SetOverlay([this](QPainter& p) { DrawOverlays(p, m_geometry); });
  m_transform = new PictureArea("Transform Window", this);
  m_transform->setObjectName("2008");
  m_transform->setGeometry(5, 469, 1000, 200);

  for (const ArrowSpec& a : kArrows) {
    auto* b = new ui::ImageButton(ui::ImageButton::Edge::None, this);
    b->setObjectName(QString::number(a.id));
    b->setGeometry(a.x, a.y, 22, 21);
    b->setBitmap(a.bitmap, ui::LoadBitmap(a.bitmap));
    b->setToolTip(a.tooltip);
    // Copied out of the table entry so that the lambda captures the operation by value.
    const RingOperation op = a.operation;
    connect(b, &QAbstractButton::clicked, this, [this, op] { ApplyGeometry(op); });
    // The arrows are locked during a conversion, so the ring cannot change mid-run.
    m_lockedWhileConverting.push_back(b);
  }

  const LabelSpec labels[] = {
      {200, " X-pos", {690, 27, 50, 17}, true, false},   {201, " Y-pos", {690, 45, 50, 17}, true, false},
      {202, " ZoomL", {690, 63, 50, 17}, true, false},   {300, "", {741, 27, 50, 17}, false, true},
      {301, "", {741, 45, 50, 17}, false, true},         {302, "", {741, 63, 50, 17}, false, true},
      {310, "", {792, 27, 50, 17}, false, true},         {311, "", {792, 45, 50, 17}, false, true},
      {322, "", {792, 63, 50, 17}, false, true},         {220, " X-size", {843, 27, 50, 17}, true, false},
      {221, " Y-size", {843, 45, 50, 17}, true, false},  {222, " ZoomM", {843, 63, 50, 17}, true, false},
      {203, " AVI file: ", {620, 120, 80, 17}, true, false},
      {204, " Frame Size:", {620, 138, 80, 17}, true, false},
      {205, " FPS rate:", {620, 156, 80, 17}, true, false},
      {206, " Num of frames:", {620, 174, 80, 17}, true, false},
      {207, kWaitingText, {620, 192, 80, 17}, true, false},
      {209, " Doughnut size:", {620, 228, 80, 17}, true, false},
      {303, "", {701, 120, 295, 17}, false, false},      {304, "", {701, 138, 80, 17}, false, false},
      {305, "", {701, 156, 80, 17}, false, false},       {306, "", {701, 174, 80, 17}, false, false},
      {307, "", {701, 192, 80, 17}, false, true},        {309, "", {701, 228, 80, 17}, false, true},
  };
  // Every label starts from the text in its row. The value labels are filled later by
  // RefreshValueLabels, Opened and the conversion's Show calls.
  for (const LabelSpec& l : labels) {
    auto* label = new QLabel(l.text, this);
    label->setObjectName(QString::number(l.id));
    label->setGeometry(l.rect);
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    label->setLineWidth(1);
    label->setAlignment((l.centred ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter);
    if (l.caption)
      Colour(label, kYellow, kBlue);
    else
      Colour(label, kGreen, Qt::black);
  }

  m_sharpen = new QCheckBox(" Sharpen filter", this);
  m_sharpen->setObjectName("208");
  m_sharpen->setGeometry(620, 210, 161, 17);
  Colour(m_sharpen, kYellow, kSharpenBack);
  // Writes straight into m_control, so a running preview follows the box at once. StartPreview
  // also reads isChecked when a new movie starts.
  connect(m_sharpen, &QCheckBox::toggled, this, [this](bool on) { m_control.sharpen = on ? 1 : 0; });

  const struct {
    int id;
    const char* title;
    QRect rect;
  } groups[] = {{331, " Cut controls ", {610, 3, 395, 105}},
                {330, " Common controls ", {610, 100, 395, 154}},
                {332, " Instruction: ", {610, 260, 395, 200}}};
  // Under the controls they frame; a later frame's title above an earlier
  // frame's edge, where they overlap.
  for (auto g = std::rbegin(groups); g != std::rend(groups); ++g) {
    auto* box = new QGroupBox(g->title, this);
    box->setObjectName(QString::number(g->id));
    box->setGeometry(g->rect);
    box->setStyleSheet(
        "QGroupBox { border: 2px groove rgb(150, 160, 255); margin-top: 7px; }"
        "QGroupBox::title { subcontrol-origin: margin; left: 8px; color: rgb(255, 255, 0);"
        " background: rgb(255, 0, 255); }");
    // Mouse events over a frame pass to what lies beneath it instead of stopping at the frame.
    box->setAttribute(Qt::WA_TransparentForMouseEvents);
    box->lower();
  }

  auto* instructions = new QLabel(kInstructions, this);
  instructions->setObjectName("333");
  instructions->setGeometry(620, 280, 375, 175);
  instructions->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  Colour(instructions, kYellow, kBackground);

  auto* link = new ui::LinkLabel("Doughnut videos and\nthe other VQ tools:\nwww.vq360.example",
                                 QUrl(ui::kWebAddress), this);
  link->setObjectName("334");
  link->setGeometry(780, 380, 125, 40);
  link->setAlignment(Qt::AlignCenter);
  // The link opens ui::kWebAddress. The label text is only what it shows.
  Colour(link, QColor(120, 230, 255), kBackground);

  const struct {
    int id;
    const char* bitmap;
    QRect rect;
  } buttons[] = {{101, "b_pause", {800, 145, 140, 22}},
                 {102, "b_save", {800, 167, 140, 22}},
                 {103, "b_about", {840, 420, 140, 22}},
                 {100, "b_load", {800, 200, 140, 22}},
                 {104, "b_convert", {800, 222, 140, 22}}};
  for (const auto& spec : buttons) {
    auto* b = new ui::ImageButton(ui::ImageButton::Edge::None, this);
    b->setObjectName(QString::number(spec.id));
    b->setGeometry(spec.rect);
    b->setBitmap(spec.bitmap, ui::LoadBitmap(spec.bitmap));
    switch (spec.id) {
      case 100: connect(b, &QAbstractButton::clicked, this, &ConverterWindow::Load); break;
      case 101:
        // SetPaused later swaps this button's text and tooltip between Pause and Play and latches
        // it while paused.
        m_pauseButton = b;
        b->setText(kPauseText);
        b->setToolTip(kPauseText);
        connect(b, &QAbstractButton::clicked, this, &ConverterWindow::TogglePause);
        break;
      // Saves the current geometry to the settings file in the start folder, not in the folder of
      // the last dialog. The result is ignored.
      case 102: connect(b, &QAbstractButton::clicked, this, [this] { (void)SaveStartSettings(m_geometry, m_startFolder); }); break;
      case 103:
        connect(b, &QAbstractButton::clicked, this, [this] { ui::RunAboutBox(ConverterAboutBox(), this); });
        break;
      case 104:
        // Convert compares this button's text with kStopText to tell a Stop click from a start.
        // ShowConvertButtonAsStop swaps its bitmap and text, and re-enables it despite the lock.
        m_convertButton = b;
        b->setText(kConvertText);
        b->setToolTip(kConvertText);
        connect(b, &QAbstractButton::clicked, this, &ConverterWindow::Convert);
        break;
    }
    // The about button stays usable during a conversion. Every other button here is locked.
    if (spec.id != 103) m_lockedWhileConverting.push_back(b);
  }
}

}  // namespace vq::ringconv
