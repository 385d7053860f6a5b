// Draws the viewers' artwork: panel skins, button and indicator bitmaps, the
// program icon, the hand cursor and the click sounds. Run by hand
// (`vq_viewer_artwork <out-dir>`); its output is checked in under
// resources/viewer/art so that an ordinary build never needs it.
//
// All pictures share one light source (top left), one gold and one grey
// material and one text face, so the panel reads as a single object.
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPolygonF>
#include <QtGui/QRadialGradient>
#include <QtCore/QDir>
#include <QtCore/QFile>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <numbers>
#include <vector>

namespace {

// Output directory, set once in main from the first argument. Every Save, icon and wave path is
// built by appending to it, so it must be set before any drawing function runs.
QString g_out;

// Each material has a highlight, a middle and a shadow tone; Metal blends them from top to bottom
// so that light seems to fall from above.
const QColor kGoldHi(255, 236, 150), kGoldMid(222, 180, 62), kGoldLo(150, 108, 22);
const QColor kGreyHi(226, 226, 222), kGreyMid(170, 170, 166), kGreyLo(108, 108, 104);
const QColor kLcd(175, 196, 176), kLcdInk(30, 70, 44), kLcdFaint(150, 172, 152);
const QColor kSignRed(176, 28, 20), kSignYellow(255, 222, 40);
// Fills everything outside the skin outlines in SkinPanorec and SkinPanoview, through both Canvas
// and GoldFace.
const QColor kGreen(0, 255, 0);

// Every bitmap is flattened to opaque RGB32 before writing, so any alpha drawn on a canvas is
// lost. The first failed write ends the program with status 1, and no later picture is written.
void Save(const QImage& img, const QString& name) {
  const QString path = g_out + "/" + name + ".png";
  if (!img.convertToFormat(QImage::Format_RGB32).save(path, "PNG")) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    std::exit(1);
  }
}

// Every picture starts from a solid fill; pixels that a drawing leaves untouched keep this colour.
QImage Canvas(int w, int h, QColor fill) {
  QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
  img.fill(fill);
  return img;
}

void Antialias(QPainter& p) {
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
}

// The gradient runs vertically over the rectangle: highlight at the top edge, mid tone 45 % down,
// shadow at the bottom. For an 18-pixel key, the mid tone lands near y = 8.1.
QLinearGradient Metal(const QRectF& r, bool gold) {
  QLinearGradient g(r.topLeft(), r.bottomLeft());
  g.setColorAt(0.0, gold ? kGoldHi : kGreyHi);
  g.setColorAt(0.45, gold ? kGoldMid : kGreyMid);
  g.setColorAt(1.0, gold ? kGoldLo : kGreyLo);
  return g;
}

// A plate with a one-pixel bevel: light top/left, dark bottom/right.
void Plate(QPainter& p, const QRect& r, bool gold, bool pressed = false) {
  p.fillRect(r, Metal(r, gold));
  // With pressed set, the bevel colours swap: dark on top and left, light on bottom and right, so
  // the plate looks sunk rather than raised.
  const QColor light = pressed ? QColor(0, 0, 0, 110) : QColor(255, 255, 255, 150);
  const QColor dark = pressed ? QColor(255, 255, 255, 110) : QColor(0, 0, 0, 120);
  p.setPen(light);
  p.drawLine(r.topLeft(), r.topRight());
  p.drawLine(r.topLeft(), r.bottomLeft());
  p.setPen(dark);
  p.drawLine(r.bottomLeft(), r.bottomRight());
  p.drawLine(r.topRight(), r.bottomRight());
}

// Every piece of text in the art uses this face. Pixel size rather than point size keeps the glyph
// height fixed in image pixels, whatever the offscreen screen's DPI.
QFont Face(int pixelSize, bool bold = true) {
  QFont f("DejaVu Sans");
  f.setPixelSize(pixelSize);
  f.setBold(bold);
  f.setHintingPreference(QFont::PreferFullHinting);
  f.setStyleStrategy(QFont::PreferAntialias);
  return f;
}

// Engraved text: a faint highlight one pixel below the ink.
void Engraved(QPainter& p, const QRectF& r, const QString& text, QColor ink, int px,
              int align = Qt::AlignCenter) {
  // The highlight copy is drawn first, so the ink drawn last covers it except along the lower edge
  // of each stroke.
  p.setFont(Face(px));
  p.setPen(QColor(255, 255, 255, 90));
  p.drawText(r.translated(0, 1), align, text);
  p.setPen(ink);
  p.drawText(r, align, text);
}

void Lamp(QPainter& p, QPointF c, qreal r, QColor colour) {
  // The gradient centre is moved up and left by a third of the radius, matching the top-left
  // light. The far bottom-right rim lies about 1.47·r from that centre, past the 1.4·r gradient
  // radius, so only that rim reaches the darkest tone; with r = 4.2 the gradient radius is 5.88.
  QRadialGradient g(c - QPointF(r / 3, r / 3), r * 1.4);
  g.setColorAt(0, colour.lighter(180));
  g.setColorAt(0.5, colour);
  g.setColorAt(1, colour.darker(220));
  p.setPen(QPen(QColor(40, 30, 10), 0.8));
  p.setBrush(g);
  p.drawEllipse(c, r, r);
}

void Lightning(QPainter& p, QRectF box, QColor colour, bool framed) {
  if (framed) {
    p.setPen(QPen(colour.darker(160), 1));
    p.setBrush(Qt::NoBrush);
    // The frame is drawn 1.5 pixels outside the box, so it never touches the bolt.
    p.drawRect(box.adjusted(-1.5, -1.5, 1.5, 1.5));
  }
  const qreal x = box.x(), y = box.y(), w = box.width(), h = box.height();
  // Bolt corners are fractions of the box width and height, so one shape scales from the 10 × 11
  // key mark to the 6 × 9 LCD mark.
  QPolygonF bolt{{x + 0.60 * w, y},           {x + 0.15 * w, y + 0.55 * h},
                 {x + 0.48 * w, y + 0.55 * h}, {x + 0.35 * w, y + h},
                 {x + 0.88 * w, y + 0.40 * h}, {x + 0.55 * w, y + 0.40 * h},
                 {x + 0.75 * w, y}};
  p.setPen(QPen(colour.darker(250), 0.8));
  p.setBrush(colour);
  p.drawPolygon(bolt);
}

void Snowflake(QPainter& p, QPointF c, qreal r, QColor colour) {
  p.setPen(QPen(colour, 1.3, Qt::SolidLine, Qt::RoundCap));
  // Three lines through the centre at 0°, 60° and 120° give six arms. Each line spans 2r, so r =
  // 5.5 draws 11-pixel strokes.
  for (int i = 0; i < 3; ++i) {
    const qreal a = i * std::numbers::pi / 3;
    const QPointF d(std::cos(a) * r, std::sin(a) * r);
    p.drawLine(c - d, c + d);
  }
}

void Triangle(QPainter& p, QRectF b, QColor colour) {
  p.setPen(QPen(colour.darker(200), 0.8));
  p.setBrush(colour);
  // Play sign pointing right: the left edge spans the full box height, and the apex sits at the
  // middle of the right edge.
  p.drawPolygon(QPolygonF{{b.left(), b.top()}, {b.right(), b.center().y()}, {b.left(), b.bottom()}});
}

void Folder(QPainter& p, QRectF b, QColor colour) {
  QPainterPath path;
  // Tab outline: the top edge sits at top + 2 for the first 40 % of the width, then slopes down to
  // top + 4 at half width; the body runs from top + 4 to the bottom.
  path.moveTo(b.left(), b.top() + 2);
  path.lineTo(b.left() + b.width() * 0.4, b.top() + 2);
  path.lineTo(b.left() + b.width() * 0.5, b.top() + 4);
  path.lineTo(b.right(), b.top() + 4);
  path.lineTo(b.right(), b.bottom());
  path.lineTo(b.left(), b.bottom());
  path.closeSubpath();
  p.setPen(QPen(colour.darker(220), 0.8));
  p.setBrush(colour);
  p.drawPath(path);
}

// Dark slot plate on which the long buttons carry their words.
QImage LongButton(const QString& text, bool gold, bool pressed,
                  const std::function<void(QPainter&, QColor)>& glyph = {}) {
  QImage img = Canvas(100, 16, Qt::black);
  QPainter p(&img);
  Antialias(p);
  const QRect r(0, 0, 100, 16);
  QLinearGradient bg(0, 0, 0, 16);
  // The pressed look reverses the slot gradient, dark at the top and lighter at the bottom;
  // together with the one-pixel shift below, the contents seem pushed in.
  bg.setColorAt(0, pressed ? QColor(20, 18, 14) : QColor(58, 50, 36));
  bg.setColorAt(1, pressed ? QColor(44, 40, 32) : QColor(16, 14, 10));
  p.fillRect(r, bg);
  p.setPen(QColor(0, 0, 0));
  // The rectangle is shrunk by one so that its right and bottom lines stay inside the 100 × 16
  // image.
  p.drawRect(r.adjusted(0, 0, -1, -1));
  const QColor ink = gold ? QColor(246, 206, 84) : QColor(150, 150, 146);
  QRectF textBox = QRectF(r).translated(pressed ? 1 : 0, pressed ? 1 : 0);
  if (glyph) {
    p.save();
    p.translate(pressed ? 1 : 0, pressed ? 1 : 0);
    glyph(p, ink);
    p.restore();
    // With a glyph, the text box starts 14 pixels further right, so the word centres in the space
    // beside the glyph: the box spans 14..100, so the centre is at 57 instead of 50.
    textBox.adjust(14, 0, 0, 0);
  }
  p.setFont(Face(11));
  p.setPen(ink);
  p.drawText(textBox, Qt::AlignCenter, text);
  return img;
}

void LongButtons() {
  Save(LongButton("Power On", true, false), "power1");
  Save(LongButton("Power Off", true, false), "power2");
  Save(LongButton("Power Off", false, true), "power3");
  // Glyph positions are in button pixels and lie left of the centred word, which moves 14 pixels
  // right whenever a glyph is given.
  auto folder = [](QPainter& p, QColor c) { Folder(p, QRectF(18, 3.5, 13, 9.5), c); };
  Save(LongButton("load", false, false, folder), "butt14");
  Save(LongButton("load", true, false, folder), "butt1");
  Save(LongButton("help", false, false), "butt34");
  Save(LongButton("help", true, false), "butt3");
  auto flake = [](QPainter& p, QColor c) { Snowflake(p, QPointF(24, 8), 5.5, c); };
  Save(LongButton("freeze", false, false, flake), "butt24");
  Save(LongButton("freeze", true, false, flake), "butt2");
  auto tri = [](QPainter& p, QColor c) { Triangle(p, QRectF(20, 3, 9, 10), c); };
  Save(LongButton("play", true, false, tri), "butt20");
}

// 70 × 18 mode and effect keys: a metal plate, a lamp or glyph on the left,
// a word on the right.
QImage ModeKey(const QString& word, bool gold, const std::function<void(QPainter&)>& mark) {
  QImage img = Canvas(70, 18, Qt::black);
  QPainter p(&img);
  Antialias(p);
  Plate(p, QRect(0, 0, 70, 18), gold);
  // The mark is drawn before the word and uses the left 20 pixels; the word is engraved into the
  // box from x 20 to 68.
  mark(p);
  Engraved(p, QRectF(20, 0, 48, 18), word, gold ? QColor(70, 44, 0) : QColor(60, 60, 58), 10);
  return img;
}

void ModeKeys() {
  const QColor darkLamp(70, 64, 52), green(40, 200, 60), red(215, 40, 30);
  const char* words[] = {"DRAFT", "MIXED", "HIGH"};
  // Each quality word gives three files: stem1 is grey with a dark lamp, stem2 gold with a green
  // lamp, stem3 grey with a red lamp. For example, k = 0 writes qual11, qual12 and qual13.
  for (int k = 0; k < 3; ++k) {
    const QString stem = QString("qual%1").arg(k + 1);
    // The factory returns a closure that captures the colour by value, so each ModeKey gets its
    // own lamp colour. The lamp sits at (10, 9) with radius 4.2, centred in the 18-pixel height.
    auto lamp = [](QColor c) { return [c](QPainter& p) { Lamp(p, QPointF(10, 9), 4.2, c); }; };
    Save(ModeKey(words[k], false, lamp(darkLamp)), stem + "1");
    Save(ModeKey(words[k], true, lamp(green)), stem + "2");
    Save(ModeKey(words[k], false, lamp(red)), stem + "3");
  }
  // Sharp and soft keys share one bolt; the framed flag adds the box that sets the soft keys
  // apart.
  auto bolt = [](QColor c, bool framed) {
    return [c, framed](QPainter& p) { Lightning(p, QRectF(5, 3.5, 10, 11), c, framed); };
  };
  const QColor white(250, 250, 250), boltGreen(40, 210, 70), boltGold(255, 214, 60);
  Save(ModeKey("sharp", false, bolt(white, false)), "butt21");
  Save(ModeKey("sharp", true, bolt(boltGreen, false)), "butt22");
  Save(ModeKey("sharp", false, bolt(boltGold, false)), "butt23");
  Save(ModeKey("soft", false, bolt(white, true)), "soft1");
  Save(ModeKey("soft", true, bolt(boltGreen, true)), "soft2");
  Save(ModeKey("soft", false, bolt(boltGold, true)), "soft3");
  // Same lamp factory as inside the loop; that one is scoped to the loop body, so it is declared
  // again here.
  auto lamp = [](QColor c) { return [c](QPainter& p) { Lamp(p, QPointF(10, 9), 4.2, c); }; };
  Save(ModeKey("sound", false, lamp(QColor(150, 150, 146))), "butt31");
  Save(ModeKey("sound", false, lamp(red)), "butt32");
  Save(ModeKey("sound", true, lamp(green)), "butt33");

  // The About strip is wider, has no mark, and centres its word across the full width.
  QImage about = Canvas(125, 18, Qt::black);
  QPainter p(&about);
  Antialias(p);
  Plate(p, QRect(0, 0, 125, 18), true);
  Engraved(p, QRectF(0, 0, 125, 18), "About", QColor(70, 44, 0), 11);
  // Painting ends before the image is saved. ModeKey gets the same effect because its painter is
  // destroyed when the function returns.
  p.end();
  Save(about, "about");
}

// Direction pad: yellow signs on a red tile; the "1" set is the same sign
// greyed out for the off state.
void PadSign(QPainter& p, const QString& name, QColor ink) {
  p.setPen(Qt::NoPen);
  p.setBrush(ink);
  // Draws two arrows pointing along +x around the tile centre (10, 10), then rotates them: 0
  // points right, 180 left, -90 up and 90 down, since y grows downward.
  auto chevrons = [&](qreal angle) {
    p.save();
    p.translate(10, 10);
    p.rotate(angle);
    for (qreal dx : {-3.5, 2.0}) {
      // Each arrow is a six-point chevron outline 7 pixels wide; offsets -3.5 and 2.0 place the
      // pair one behind the other.
      QPolygonF arrow{{dx - 2.5, -5}, {dx + 2.5, 0}, {dx - 2.5, 5}, {dx - 0.5, 5}, {dx + 4.5, 0}, {dx - 0.5, -5}};
      p.drawPolygon(arrow);
    }
    p.restore();
  };
  // A true flag adds the vertical stroke that turns the minus bar into a plus.
  auto magnifier = [&](bool plus) {
    p.setPen(QPen(ink, 1.6));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(8.5, 8.5), 4.6, 4.6);
    p.setPen(QPen(ink, 2.4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(12, 12), QPointF(16, 16));
    p.setPen(QPen(ink, 1.4));
    p.drawLine(QPointF(6.3, 8.5), QPointF(10.7, 8.5));
    if (plus) p.drawLine(QPointF(8.5, 6.3), QPointF(8.5, 10.7));
  };
  // A true flag adds a vertical stroke across the bar, making a plus beside the speaker.
  auto speaker = [&](bool plus) {
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawPolygon(QPolygonF{{3, 8}, {6, 8}, {10, 4.5}, {10, 15.5}, {6, 12}, {3, 12}});
    p.setPen(QPen(ink, 1.6));
    p.drawLine(QPointF(12.5, 10), QPointF(17.5, 10));
    if (plus) p.drawLine(QPointF(15, 7.5), QPointF(15, 12.5));
  };
  // Any name not listed here leaves the tile blank.
  if (name == "left") chevrons(180);
  else if (name == "right") chevrons(0);
  else if (name == "up") chevrons(-90);
  else if (name == "down") chevrons(90);
  else if (name == "stop") {
    p.drawRect(QRectF(5, 6.5, 10, 2.5));
    p.drawRect(QRectF(5, 11, 10, 2.5));
  } else if (name == "lup") magnifier(true);
  else if (name == "rup") magnifier(false);
  else if (name == "ldown") speaker(false);
  else if (name == "rdown") speaker(true);
}

void Pad() {
  for (const char* n : {"left", "right", "up", "down", "stop", "lup", "rup", "ldown", "rdown"}) {
    // Each sign is drawn twice: on, as a red tile with yellow ink saved under the bare name, and
    // off, as a grey tile with pale grey ink saved under name + "1", e.g. "left" and "left1".
    for (bool on : {true, false}) {
      QImage img = Canvas(20, 20, Qt::black);
      QPainter p(&img);
      Antialias(p);
      const QRect r(0, 0, 20, 20);
      QLinearGradient g(0, 0, 0, 20);
      g.setColorAt(0, on ? kSignRed.lighter(135) : QColor(150, 150, 146));
      g.setColorAt(1, on ? kSignRed.darker(140) : QColor(104, 104, 100));
      p.fillRect(r, g);
      // Hand-drawn one-pixel bevel on the 20-pixel tile, lit from the same side as Plate.
      p.setPen(QColor(255, 255, 255, 110));
      p.drawLine(0, 0, 19, 0);
      p.drawLine(0, 0, 0, 19);
      p.setPen(QColor(0, 0, 0, 140));
      p.drawLine(0, 19, 19, 19);
      p.drawLine(19, 0, 19, 19);
      PadSign(p, n, on ? kSignYellow : QColor(196, 196, 190));
      p.end();
      Save(img, on ? QString(n) : QString(n) + "1");
    }
  }
}

// Effect switches: a gold disc when off, a grey pressed disc when on.
void Discs() {
  // Odd i is off and even i is on; (i - 1) / 2 pairs them, so nights1 and nights2 share a sign, as
  // do nights3 and nights4, and nights5 and nights6.
  for (int i = 1; i <= 6; ++i) {
    const bool on = i % 2 == 0;
    const int kind = (i - 1) / 2;  // 0 inverse, 1 noise, 2 fog
    QImage img = Canvas(23, 23, kGoldMid);
    QPainter p(&img);
    Antialias(p);
    p.fillRect(img.rect(), Metal(img.rect(), true));
    const QPointF c(11.5, 11.5);
    // When off, the highlight sits up and left for a raised disc. When on, the centre moves down
    // and right and starts dark grey, so the disc looks pressed in.
    QRadialGradient g(on ? c + QPointF(2, 2) : c - QPointF(3, 3), 12);
    g.setColorAt(0, on ? kGreyLo : kGoldHi);
    g.setColorAt(1, on ? kGreyHi : kGoldLo);
    p.setPen(QPen(QColor(60, 44, 10), 1));
    p.setBrush(g);
    p.drawEllipse(c, 10, 10);
    const QColor ink = on ? QColor(40, 40, 40) : QColor(90, 60, 8);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    if (kind == 0) {
      // Qt angles are in sixteenths of a degree. This fills the half circle from 90° round through
      // 180° to 270°, the left half, and then the whole circle is outlined.
      p.drawPie(QRectF(6.5, 6.5, 10, 10), 90 * 16, 180 * 16);
      p.setPen(QPen(ink, 1));
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(QRectF(6.5, 6.5, 10, 10));
    } else if (kind == 1) {
      for (auto pt : {QPointF(8, 8), QPointF(14, 9), QPointF(10, 14), QPointF(15, 15), QPointF(11.5, 11)})
        p.drawEllipse(pt, 1.1, 1.1);
    } else {
      p.setPen(QPen(ink, 1.3));
      p.setBrush(Qt::NoBrush);
      for (qreal y : {8.5, 11.5, 14.5}) {
        QPainterPath wave;
        wave.moveTo(6.5, y);
        // Each line is a full S-curve from x 6.5 to 13.5, followed by a shallower hump up to x 17.
        wave.cubicTo(9, y - 2, 11, y + 2, 13.5, y);
        wave.cubicTo(15, y - 1.3, 16, y - 1.3, 17, y);
        p.drawPath(wave);
      }
    }
    p.end();
    Save(img, QString("nights%1").arg(i));
  }
}

void WindowButtons() {
  // 22 × 15, but the button is about 16 pixels wide: the sign keeps to the middle.
  // 22 is panoview's restore sign in full-size mode: two stacked windows.
  for (int i : {1, 2, 3, 22}) {
    // 22 × 15 gold key. i = 1 draws a bar near the bottom, 2 a square, 3 a cross, and 22 two
    // overlapping windows.
    QImage img = Canvas(22, 15, kGoldMid);
    QPainter p(&img);
    Antialias(p);
    p.fillRect(img.rect(), Metal(img.rect(), true));
    p.setPen(QPen(QColor(60, 36, 0), 1.6, Qt::SolidLine, Qt::SquareCap));
    p.setBrush(Qt::NoBrush);
    if (i == 1) p.drawLine(QPointF(7.5, 10.5), QPointF(14.5, 10.5));
    if (i == 2) p.drawRect(QRectF(7.5, 4.0, 7, 7));
    if (i == 22) {
      p.drawRect(QRectF(9.5, 3.0, 6, 5));
      // The back window is drawn first. Refilling the front window's area with the same
      // whole-image gradient erases the overlapping lines, so the front window appears to cover
      // the back one.
      p.fillRect(QRectF(6.5, 6.0, 6.5, 5.5), Metal(img.rect(), true));
      p.drawRect(QRectF(6.5, 6.0, 6, 5));
    }
    if (i == 3) {
      p.drawLine(QPointF(7.5, 4), QPointF(14.5, 11));
      p.drawLine(QPointF(14.5, 4), QPointF(7.5, 11));
    }
    p.end();
    Save(img, QString("os%1").arg(i));
  }
}

void Misc() {
  QImage fps = Canvas(12, 65, Qt::black);
  {
    QPainter p(&fps);
    QLinearGradient g(0, 0, 0, 65);
    g.setColorAt(0, QColor(170, 220, 255));
    g.setColorAt(0.5, QColor(40, 110, 220));
    g.setColorAt(1, QColor(10, 30, 110));
    p.fillRect(fps.rect(), g);
    // A horizontal white sheen, strongest 35 % of the way across, is laid over the blue column so
    // it looks round.
    QLinearGradient shine(0, 0, 12, 0);
    shine.setColorAt(0, QColor(255, 255, 255, 0));
    shine.setColorAt(0.35, QColor(255, 255, 255, 90));
    shine.setColorAt(1, QColor(255, 255, 255, 0));
    p.fillRect(fps.rect(), shine);
  }
  Save(fps, "fps");

  QImage caption = Canvas(640, 21, Qt::black);
  {
    QPainter p(&caption);
    Antialias(p);
    Plate(p, caption.rect(), true);
    Engraved(p, QRectF(8, 0, 400, 21), "VQ 360 Video", QColor(70, 44, 0), 12,
             Qt::AlignLeft | Qt::AlignVCenter);
  }
  Save(caption, "caption");

  QImage load2 = Canvas(104, 21, Qt::black);
  {
    QPainter p(&load2);
    Antialias(p);
    Plate(p, load2.rect(), true);
    Engraved(p, QRectF(load2.rect()), "Load Avi/Pano", QColor(70, 44, 0), 11);
  }
  Save(load2, "load2");
}

// LCD indicators: dark green ink on the LCD colour.
QImage Lcd(int w, int h) { return Canvas(w, h, kLcd); }

// Fits in about 20 × 14 from at: two wheels of radius 3.6 set 12 pixels apart, with the frame,
// saddle and handlebar drawn as lines.
void Bicycle(QPainter& p, QPointF at, QColor ink) {
  p.setPen(QPen(ink, 1.2));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(at + QPointF(4, 10), 3.6, 3.6);
  p.drawEllipse(at + QPointF(16, 10), 3.6, 3.6);
  p.drawPolyline(QPolygonF{at + QPointF(4, 10), at + QPointF(8, 4), at + QPointF(14, 4),
                           at + QPointF(16, 10)});
  p.drawLine(at + QPointF(8, 4), at + QPointF(10, 10));
  p.drawLine(at + QPointF(10, 10), at + QPointF(14, 4));
  p.drawLine(at + QPointF(7, 2.5), at + QPointF(9.5, 2.5));
  p.drawLine(at + QPointF(14, 4), at + QPointF(15, 1.5));
}

// Body is 22 × 10 from at + (0.5, 2), with four windows 5 pixels apart and two wheels at the
// bottom edge.
void Bus(QPainter& p, QPointF at, QColor ink) {
  p.setPen(QPen(ink, 1));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(QRectF(at + QPointF(0.5, 2), QSizeF(22, 10)), 2, 2);
  p.setBrush(ink);
  for (int i = 0; i < 4; ++i) p.drawRect(QRectF(at + QPointF(2.5 + 5 * i, 4), QSizeF(3.5, 3)));
  p.drawEllipse(at + QPointF(5, 13), 2, 2);
  p.drawEllipse(at + QPointF(18, 13), 2, 2);
}

void Indicators() {
  for (int i = 1; i <= 2; ++i) {
    QImage img = Lcd(55, 20);
    QPainter p(&img);
    Antialias(p);
    const bool bike = i == 1;
    // speed1 highlights the bicycle: a faint box behind it, full ink on the bicycle and a dimmed
    // bus. speed2 highlights the bus the same way.
    if (bike) p.fillRect(QRectF(2, 1, 24, 18), kLcdFaint);
    else p.fillRect(QRectF(28, 1, 26, 18), kLcdFaint);
    Bicycle(p, QPointF(4, 3), bike ? kLcdInk : QColor(130, 152, 132));
    Bus(p, QPointF(30, 2), bike ? QColor(130, 152, 132) : kLcdInk);
    p.end();
    Save(img, QString("speed%1").arg(i));
  }
  for (int i = 1; i <= 3; ++i) {
    QImage img = Lcd(30, 24);
    QPainter p(&img);
    Antialias(p);
    // With a 1-pixel pen, the half-pixel coordinates used below put lines on pixel centres, so
    // they stay sharp with antialiasing on.
    p.setPen(QPen(kLcdInk, 1));
    p.setBrush(Qt::NoBrush);
    if (i == 1) {  // ornate palace: domes and towers
      p.drawRect(QRectF(5.5, 12.5, 19, 9));
      p.drawArc(QRectF(10.5, 5.5, 9, 10), 0, 180 * 16);
      p.drawLine(QPointF(15, 5.5), QPointF(15, 2.5));
      for (qreal x : {3.5, 24.5}) {
        p.drawRect(QRectF(x, 9.5, 2, 12));
        p.drawLine(QPointF(x + 1, 9.5), QPointF(x + 1, 6.5));
      }
      for (qreal x : {9.5, 14.0, 18.5}) p.drawArc(QRectF(x, 15.5, 2.5, 6), 0, 180 * 16);
    } else if (i == 2) {  // classical building: pediment and columns
      p.drawPolygon(QPolygonF{{3.5, 8.5}, {15, 2.5}, {26.5, 8.5}});
      p.drawLine(QPointF(3.5, 21.5), QPointF(26.5, 21.5));
      p.drawLine(QPointF(4.5, 19.5), QPointF(25.5, 19.5));
      for (qreal x : {6.5, 11.5, 16.5, 21.5}) p.drawRect(QRectF(x, 9.5, 2, 10));
    } else {  // plain house
      p.drawPolygon(QPolygonF{{5.5, 11.5}, {15, 3.5}, {24.5, 11.5}});
      p.drawRect(QRectF(7.5, 11.5, 15, 10));
      p.drawRect(QRectF(13, 15.5, 4, 6));
    }
    p.end();
    Save(img, QString("mode%1").arg(i));
  }
  // Writes one 20 × 15 LCD picture per call. Pen and brush are preset, so each draw callback only
  // adds shapes.
  auto small = [](const QString& name, const std::function<void(QPainter&)>& draw) {
    QImage img = Lcd(20, 15);
    QPainter p(&img);
    Antialias(p);
    p.setPen(QPen(kLcdInk, 1));
    p.setBrush(Qt::NoBrush);
    draw(p);
    p.end();
    Save(img, name);
  };
  // Filled speaker body shared by sound1 and sound2; it leaves the pen empty, so each caller sets
  // its own pen afterwards.
  auto speaker = [](QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(kLcdInk);
    p.drawPolygon(QPolygonF{{3, 5.5}, {6, 5.5}, {10, 2}, {10, 13}, {6, 9.5}, {3, 9.5}});
  };
  small("sound1", [&](QPainter& p) {
    speaker(p);
    p.setPen(QPen(kLcdInk, 1));
    p.setBrush(Qt::NoBrush);
    // Two arcs from -60° to +60° open to the right of the speaker as sound waves.
    p.drawArc(QRectF(8, 4, 6, 7), -60 * 16, 120 * 16);
    p.drawArc(QRectF(7, 1.5, 10, 12), -60 * 16, 120 * 16);
  });
  small("sound2", [&](QPainter& p) {
    speaker(p);
    p.setPen(QPen(kLcdInk, 1.4));
    p.drawLine(QPointF(12, 4.5), QPointF(17, 10.5));
    p.drawLine(QPointF(17, 4.5), QPointF(12, 10.5));
  });
  small("sharp1", [](QPainter& p) { Lightning(p, QRectF(6, 1.5, 8, 12), kLcdInk, false); });
  small("sharp2", [](QPainter& p) { Lightning(p, QRectF(7, 3, 6, 9), kLcdInk, true); });
  small("sharp3", [](QPainter& p) { p.drawRect(QRectF(5.5, 2.5, 9, 10)); });
  // The path starts at the top of the circle, follows the big left half down to the bottom, then
  // runs a small arc up to the centre and another back to the top. Filling it gives the dark half;
  // the two dots take opposite colours.
  small("sharp4", [](QPainter& p) {  // yin-yang
    const QPointF c(10, 7.5);
    p.drawEllipse(c, 6, 6);
    QPainterPath half;
    half.moveTo(c + QPointF(0, -6));
    half.arcTo(QRectF(4, 1.5, 12, 12), 90, 180);
    half.arcTo(QRectF(7, 7.5, 6, 6), 270, -180);
    half.arcTo(QRectF(7, 1.5, 6, 6), 270, 180);
    p.setBrush(kLcdInk);
    p.drawPath(half);
    p.drawEllipse(QPointF(10, 4.5), 1, 1);
    p.setBrush(kLcd);
    p.drawEllipse(QPointF(10, 10.5), 1, 1);
  });
  // Writes a plain LCD field with no mark.
  small("sharp5", [](QPainter&) {});
  small("sharp6", [](QPainter& p) {
    p.setBrush(kLcdInk);
    p.setPen(Qt::NoPen);
    // Four diamonds with half-size 2.5, centred at the corners of an 8 × 6 grid.
    for (QPointF c : {QPointF(6, 4.5), QPointF(14, 4.5), QPointF(6, 10.5), QPointF(14, 10.5)})
      p.drawPolygon(QPolygonF{c + QPointF(0, -2.5), c + QPointF(2.5, 0), c + QPointF(0, 2.5), c + QPointF(-2.5, 0)});
  });
  small("sharp7", [](QPainter& p) {  // an eye
    QPainterPath eye;
    eye.moveTo(2.5, 7.5);
    // Two quadratic curves with control points (10, 0) and (10, 15) form the eye outline between
    // the corners at x 2.5 and 17.5.
    eye.quadTo(10, 0, 17.5, 7.5);
    eye.quadTo(10, 15, 2.5, 7.5);
    p.drawPath(eye);
    p.setBrush(kLcdInk);
    p.drawEllipse(QPointF(10, 7.5), 2.3, 2.3);
  });
  small("frez1", [](QPainter& p) { Snowflake(p, QPointF(10, 7.5), 5.5, kLcdInk); });
  small("frez2", [](QPainter& p) { Triangle(p, QRectF(6.5, 2.5, 8, 10), kLcdInk); });
  small("frez3", [](QPainter& p) {  // a cup
    p.drawPolygon(QPolygonF{{4.5, 3.5}, {13.5, 3.5}, {12.5, 12.5}, {5.5, 12.5}});
    p.drawArc(QRectF(11.5, 5, 5, 5), -90 * 16, 180 * 16);
  });
}

// The gold panel: a brushed gold face with a soft bevel along the window
// outline, everything outside the outline pure green.
void GoldFace(QPainter& p, const QPolygonF& outline, QSize size) {
  // Green covers the whole image first, so anything outside the outline stays green; the face and
  // its brushing are then limited to the polygon.
  p.fillRect(QRect(QPoint(0, 0), size), kGreen);
  // The gradient runs diagonally from the top left to (0.35·width, height), so light falls from
  // the top left.
  QLinearGradient g(0, 0, size.width() * 0.35, size.height());
  g.setColorAt(0, QColor(246, 214, 118));
  g.setColorAt(0.5, QColor(214, 170, 66));
  g.setColorAt(1, QColor(164, 120, 34));
  p.setPen(Qt::NoPen);
  p.setBrush(g);
  p.drawPolygon(outline);
  // Fine horizontal brushing.
  p.save();
  // Clipping keeps the full-width stripes from spilling onto the green.
  p.setClipRegion(QRegion(outline.toPolygon()));
  for (int y = 0; y < size.height(); y += 2) {
    // Stripe alpha is 10 + (y·37 mod 11), which stays between 10 and 20: y = 0 gives 10, y = 2
    // gives 18, y = 4 gives 15.
    const int a = 10 + (y * 37 % 11);
    p.setPen(QColor(255, 255, 255, a));
    p.drawLine(0, y, size.width(), y);
  }
  p.restore();
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QColor(255, 244, 190), 2));
  // A light outline shifted by (1, 1), with the dark outline drawn over it, leaves a highlight
  // along the bottom and right of each edge.
  p.drawPolygon(outline.translated(1, 1));
  p.setPen(QPen(QColor(110, 76, 14), 1.5));
  p.drawPolygon(outline);
}

// Sunken field: dark top and left, light bottom and right, the reverse of Plate's raised bevel.
void Inset(QPainter& p, const QRectF& r, QColor fill) {
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  p.drawRoundedRect(r, 2, 2);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QColor(96, 64, 10), 1));
  p.drawLine(r.topLeft(), r.topRight());
  p.drawLine(r.topLeft(), r.bottomLeft());
  p.setPen(QPen(QColor(255, 240, 180), 1));
  p.drawLine(r.bottomLeft() + QPointF(1, 0), r.bottomRight());
  p.drawLine(r.topRight() + QPointF(0, 1), r.bottomRight());
}

// Each screw head is a small brass lamp with a horizontal slot across its centre.
void Screws(QPainter& p, const std::vector<QPointF>& at) {
  for (QPointF c : at) {
    Lamp(p, c, 3, QColor(180, 150, 80));
    p.setPen(QPen(QColor(80, 56, 10), 1));
    p.drawLine(c + QPointF(-2, 0), c + QPointF(2, 0));
  }
}

void SkinPanorec() {
  const QSize size(295, 315);
  QImage img = Canvas(size.width(), size.height(), kGreen);
  QPainter p(&img);
  Antialias(p);
  // Rectangle with all four corners cut at 45° by 15 pixels.
  const QPolygonF outline{{17, 2}, {280, 2}, {295, 17}, {295, 299}, {280, 314}, {17, 314}, {2, 299}, {2, 17}};
  GoldFace(p, outline, size);
  // Slot under the position bar (18,16,160,8 units).
  Inset(p, QRectF(22, 21, 247, 23), QColor(6, 6, 6));
  // Grey field under the window-size buttons (17,31..78 units).
  Inset(p, QRectF(20, 46, 68, 82), QColor(150, 150, 146));
  // LCD field under the display (23..172 × 91..117 units).
  Inset(p, QRectF(30, 144, 232, 48), kLcd);
  // Engraved name plate at the foot.
  Engraved(p, QRectF(0, 292, 295, 16), "ZENTRO 360", QColor(120, 84, 16), 10);
  Screws(p, {{12, 290}, {283, 290}});
  p.end();
  Save(img, "skin_panorec");
}

void SkinPanoview() {
  const QSize size(469, 474);
  QImage img = Canvas(size.width(), size.height(), kGreen);
  QPainter p(&img);
  Antialias(p);
  // The right side steps in from (463, 255) to (298, 350), cutting a long diagonal off the lower
  // right; below it the panel narrows to about 295 pixels.
  const QPolygonF outline{{18, 2},    {68, 2},    {78, 2},    {455, 2},   {468, 15}, {468, 248},
                          {463, 255}, {298, 350}, {295, 355}, {295, 457}, {280, 473}, {15, 473},
                          {1, 459},   {1, 15},    {15, 2},    {18, 2}};
  GoldFace(p, outline, size);
  // Title strip behind label 1002.
  p.fillRect(QRectF(6, 3, 350, 18), QColor(90, 60, 10, 90));
  // Slot under the position bar (18,12,215,10 units).
  Inset(p, QRectF(22, 16, 336, 22), QColor(6, 6, 6));
  // Framed screen around the video window at (28, 46), 320 × 240.
  const QRectF screen(28, 46, 320, 240);
  // A dark surround 8 pixels beyond the screen, and then a black 2-pixel border right around it.
  Inset(p, screen.adjusted(-8, -8, 8, 8), QColor(40, 40, 40));
  p.fillRect(screen.adjusted(-2, -2, 2, 2), Qt::black);
  // LCD field under the display (23..172 × 188..214 units).
  Inset(p, QRectF(30, 302, 233, 54), kLcd);
  // The diagonal of the cut corner gets a bevel of its own.
  p.setPen(QPen(QColor(255, 244, 190), 2));
  // Highlight line just inside the diagonal edge, since the outline's own bevel is too thin along
  // it.
  p.drawLine(QPointF(462, 258), QPointF(299, 352));
  Engraved(p, QRectF(0, 452, 295, 16), "VQ 360", QColor(120, 84, 16), 10);
  Screws(p, {{12, 450}, {283, 450}, {455, 20}});
  p.end();
  Save(img, "skin_panoview");
}

void IconAndCursor() {
  // 32 and 48 are stored in the programs; all sizes go to the desktop's icon theme.
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    QImage icon(size, size, QImage::Format_ARGB32_Premultiplied);
    // A transparent background and a direct save keep the alpha channel, which Save would flatten
    // to RGB32.
    icon.fill(Qt::transparent);
    QPainter p(&icon);
    Antialias(p);
    p.scale(size / 32.0, size / 32.0);
    QRadialGradient g(QPointF(12, 10), 20);
    g.setColorAt(0, kGoldHi);
    g.setColorAt(1, kGoldLo);
    p.setPen(QPen(QColor(90, 60, 8), 1.2));
    p.setBrush(g);
    p.drawEllipse(QPointF(16, 16), 14.5, 14.5);
    p.setPen(QPen(QColor(30, 30, 90), 2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(16, 16), 9.5, 4.5);  // the horizon ring of a panorama
    p.setFont(Face(9));
    p.setPen(QColor(30, 30, 90));
    p.drawText(QRectF(0, 10, 32, 12), Qt::AlignCenter, "360");
    p.end();
    icon.save(g_out + QString("/video%1.png").arg(size), "PNG");
  }
  // Hand cursor, hot spot at the finger tip (6, 1).
  QImage hand(32, 32, QImage::Format_ARGB32_Premultiplied);
  hand.fill(Qt::transparent);
  QPainter p(&hand);
  Antialias(p);
  QPainterPath path;
  // The outline is traced from the finger tip at (6, 1) down the finger's right side, over the
  // knuckles, down to the wrist at y 24, out along the thumb to x 2, and back up the finger's left
  // side.
  path.moveTo(6, 1);
  path.cubicTo(8, 1, 8, 2, 8, 3);
  path.lineTo(8, 11);
  path.lineTo(10, 10.5);
  path.lineTo(12, 11);
  path.lineTo(14, 11.5);
  path.lineTo(16, 12.5);
  path.lineTo(17, 14);
  path.lineTo(17, 20);
  path.lineTo(15, 24);
  path.lineTo(7, 24);
  path.lineTo(2, 17);
  path.lineTo(2, 15);
  path.lineTo(4, 15);
  path.lineTo(4, 3);
  path.cubicTo(4, 2, 4.5, 1, 6, 1);
  p.setPen(QPen(Qt::black, 1.2));
  p.setBrush(Qt::white);
  p.drawPath(path);
  p.setPen(QPen(Qt::black, 0.8));
  // Two short lines separate the folded fingers.
  for (qreal x : {10.5, 13.0}) p.drawLine(QPointF(x, 11.5), QPointF(x, 15));
  p.end();
  hand.save(g_out + "/autor.png", "PNG");
}

// Click sounds: short 22,050 Hz 16-bit mono waves.
void WriteWave(const QString& name, const std::vector<std::int16_t>& samples) {
  QFile f(g_out + "/" + name + ".wav");
  // A file that cannot be opened ends the program with status 1 and no message.
  if (!f.open(QIODevice::WriteOnly)) std::exit(1);
  // Little-endian writers: u32 emits the lowest byte first, and u16 does the same for two bytes.
  auto u32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) f.putChar(char(v >> (8 * i))); };
  auto u16 = [&](std::uint16_t v) { f.putChar(char(v)); f.putChar(char(v >> 8)); };
  // Two bytes per sample. A 0.06 s tick has 1323 samples, so bytes = 2646 and the RIFF size field
  // is 36 + 2646 = 2682.
  const std::uint32_t rate = 22050, bytes = std::uint32_t(samples.size() * 2);
  f.write("RIFF", 4); u32(36 + bytes); f.write("WAVE", 4);
  // Format chunk: size 16, PCM format 1, one channel, the sample rate, byte rate rate·2, block
  // align 2 and 16 bits per sample.
  f.write("fmt ", 4); u32(16); u16(1); u16(1); u32(rate); u32(rate * 2); u16(2); u16(16);
  f.write("data", 4); u32(bytes);
  // Casting to unsigned keeps the two's complement bytes of negative samples.
  for (std::int16_t s : samples) u16(std::uint16_t(s));
}

std::vector<std::int16_t> Chime(std::vector<std::pair<double, double>> notes, double noteSeconds) {
  const double rate = 22050;
  std::vector<std::int16_t> out;
  for (auto [freq, gain] : notes) {
    // Samples per note: 0.16 s gives 3528. t restarts at zero for each note, so every note gets
    // its own attack and decay.
    const int n = int(noteSeconds * rate);
    for (int i = 0; i < n; ++i) {
      const double t = i / rate;
      // The envelope rises linearly over the first 5 ms, since t·200 reaches 1 at 0.005 s, then
      // decays as exp(-7t); at 0.16 s it is about 0.33.
      const double env = std::min(1.0, t * 200) * std::exp(-t * 7.0);
      const double v = std::sin(2 * std::numbers::pi * freq * t) + 0.3 * std::sin(4 * std::numbers::pi * freq * t);
      // The tone's peak is below 1.3, so with gain 1 the sample stays under about 11700, well
      // inside the int16 range.
      out.push_back(std::int16_t(std::lround(9000 * gain * env * v)));
    }
  }
  return out;
}

void Sounds() {
  // Each entry is a frequency in Hz and a gain; the notes are played one after another for the
  // given length each.
  WriteWave("owave", Chime({{523.25, 1}, {659.25, 1}, {783.99, 1}}, 0.16));  // rising: on
  WriteWave("bwave", Chime({{1318.5, 0.6}}, 0.06));                          // tick: volume
  WriteWave("ewave", Chime({{783.99, 1}, {659.25, 1}, {523.25, 1}}, 0.2));   // falling: off
}

}  // namespace

int main(int argc, char** argv) {
  // The offscreen platform is set before QGuiApplication is created, so the tool runs without a
  // display; the application object is still needed for fonts and text drawing.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  // The argument is checked only after the application starts; a missing directory gives status 2.
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <out-dir>\n", argv[0]);
    return 2;
  }
  g_out = QString::fromLocal8Bit(argv[1]);
  // Creates the directory along with any missing parents; a later failed write is what stops the
  // run.
  QDir().mkpath(g_out);
  LongButtons();
  ModeKeys();
  Pad();
  Discs();
  WindowButtons();
  Misc();
  Indicators();
  SkinPanorec();
  SkinPanoview();
  IconAndCursor();
  Sounds();
  return 0;
}
