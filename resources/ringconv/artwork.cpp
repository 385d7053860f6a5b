// Draws the converter's artwork: the five long image buttons, the nine arrow
// buttons of the cut controls, the program icon and the hand cursor. Run by
// hand (`vq_ringconv_artwork <out-dir>`); its output is checked in under
// resources/ringconv/art so that an ordinary build never needs it.
//
// One look for the whole window: glass keys of deep ink blue with a cyan rim
// and a soft top highlight, white lettering, amber glyphs; the light comes from
// above. It sits on the window's blue without fighting its magenta frames.
#include <QtCore/QDir>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPolygonF>
#include <QtGui/QRadialGradient>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <numbers>

namespace {

QString g_out;

const QColor kInkTop(52, 86, 170), kInkBottom(10, 22, 74);
const QColor kRim(110, 220, 255), kRimDark(8, 14, 44);
const QColor kAmber(255, 196, 60), kAmberDark(140, 80, 0);
const QColor kBackdrop(70, 80, 200);  // the window's background, behind the rounded corners

void Save(const QImage& img, const QString& name) {
  const QString path = g_out + "/" + name + ".png";
  if (!img.convertToFormat(QImage::Format_RGB32).save(path, "PNG")) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    std::exit(1);
  }
}

void Antialias(QPainter& p) {
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
}

QFont Face(int pixelSize) {
  QFont f("DejaVu Sans");
  f.setPixelSize(pixelSize);
  f.setBold(true);
  f.setHintingPreference(QFont::PreferFullHinting);
  return f;
}

// The glass key every button is made of.
void Key(QPainter& p, const QRectF& r, qreal radius) {
  QLinearGradient body(r.topLeft(), r.bottomLeft());
  body.setColorAt(0.0, kInkTop);
  body.setColorAt(1.0, kInkBottom);
  p.setPen(QPen(kRimDark, 1));
  p.setBrush(body);
  p.drawRoundedRect(r, radius, radius);
  p.setPen(QPen(QColor(kRim.red(), kRim.green(), kRim.blue(), 170), 1));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(r.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
  // The highlight on the upper half.
  QLinearGradient shine(r.topLeft(), QPointF(r.left(), r.center().y()));
  shine.setColorAt(0.0, QColor(255, 255, 255, 110));
  shine.setColorAt(1.0, QColor(255, 255, 255, 10));
  p.setPen(Qt::NoPen);
  p.setBrush(shine);
  const QRectF top(r.left() + 2, r.top() + 2, r.width() - 4, r.height() / 2 - 2);
  p.drawRoundedRect(top, radius - 2, radius - 2);
}

void Glyph(QPainter& p, const QPainterPath& path) {
  p.setPen(QPen(kAmberDark, 0.9));
  p.setBrush(kAmber);
  p.drawPath(path);
}

// A long button: a glyph in a round socket at the left, the label beside it.
void LongButton(const QString& name, const QString& label,
                const std::function<void(QPainter&, QPointF)>& glyph) {
  QImage img(140, 22, QImage::Format_ARGB32_Premultiplied);
  img.fill(kBackdrop);
  QPainter p(&img);
  Antialias(p);
  Key(p, QRectF(0.5, 0.5, 139, 21), 6);
  const QPointF socket(12, 11);
  QRadialGradient g(socket - QPointF(2, 2), 9);
  g.setColorAt(0, QColor(30, 50, 110));
  g.setColorAt(1, QColor(4, 8, 30));
  p.setPen(QPen(QColor(kRim.red(), kRim.green(), kRim.blue(), 120), 0.8));
  p.setBrush(g);
  p.drawEllipse(socket, 8, 8);
  glyph(p, socket);
  p.setFont(Face(11));
  p.setPen(QColor(0, 0, 0, 140));
  const QRectF text(24, 0, 112, 22);
  p.drawText(text.translated(0, 1), Qt::AlignCenter, label);
  p.setPen(Qt::white);
  p.drawText(text, Qt::AlignCenter, label);
  p.end();
  Save(img, name);
}

void LongButtons() {
  LongButton("b_load", "Load AVI", [](QPainter& p, QPointF c) {  // an opening folder
    QPainterPath f;
    f.moveTo(c + QPointF(-5, -3));
    f.lineTo(c + QPointF(-1.5, -3));
    f.lineTo(c + QPointF(0, -1.5));
    f.lineTo(c + QPointF(5, -1.5));
    f.lineTo(c + QPointF(5, 4));
    f.lineTo(c + QPointF(-5, 4));
    f.closeSubpath();
    Glyph(p, f);
  });
  LongButton("b_pause", "Pause / Play", [](QPainter& p, QPointF c) {
    QPainterPath bars;
    bars.addRect(QRectF(c.x() - 4.5, c.y() - 4, 3, 8));
    bars.addRect(QRectF(c.x() - 0.5, c.y() - 4, 3, 8));
    Glyph(p, bars);
    QPainterPath play;
    play.addPolygon(QPolygonF{c + QPointF(3.5, -3), c + QPointF(6.5, 0), c + QPointF(3.5, 3)});
    play.closeSubpath();
    Glyph(p, play);
  });
  LongButton("b_save", "Save Settings", [](QPainter& p, QPointF c) {  // a diskette
    QPainterPath d;
    d.addRoundedRect(QRectF(c.x() - 5, c.y() - 5, 10, 10), 1.2, 1.2);
    Glyph(p, d);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(20, 30, 80));
    p.drawRect(QRectF(c.x() - 3, c.y() - 5, 6, 3.5));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(c.x() - 3, c.y() + 1.5, 6, 2.5));
  });
  LongButton("b_convert", "Convert AVI", [](QPainter& p, QPointF c) {  // ring to strip
    p.setPen(QPen(kAmber, 1.6));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c + QPointF(-2.5, 0), 3.5, 3.5);
    QPainterPath arrow;
    arrow.addPolygon(QPolygonF{c + QPointF(2, -3), c + QPointF(6.5, 0), c + QPointF(2, 3)});
    arrow.closeSubpath();
    Glyph(p, arrow);
  });
  LongButton("b_stop", "Stop", [](QPainter& p, QPointF c) {  // a stop square
    QPainterPath square;
    square.addRect(QRectF(c.x() - 3.5, c.y() - 3.5, 7, 7));
    Glyph(p, square);
  });
  LongButton("b_about", "About", [](QPainter& p, QPointF c) {
    p.setPen(Qt::NoPen);
    p.setBrush(kAmber);
    p.drawEllipse(c + QPointF(0, -3.8), 1.4, 1.4);
    p.drawRoundedRect(QRectF(c.x() - 1.2, c.y() - 1.5, 2.4, 6.5), 0.8, 0.8);
  });
}

// One 22 × 21 key of the cut controls.
void ArrowKey(const QString& name, const std::function<void(QPainter&, QPointF)>& glyph) {
  QImage img(22, 21, QImage::Format_ARGB32_Premultiplied);
  img.fill(kBackdrop);
  QPainter p(&img);
  Antialias(p);
  Key(p, QRectF(0.5, 0.5, 21, 20), 4);
  glyph(p, QPointF(11, 10.5));
  p.end();
  Save(img, name);
}

// A straight arrow; `angle` in degrees, 0 pointing right, clockwise.
void Arrow(QPainter& p, QPointF c, qreal angle) {
  QPainterPath a;
  a.addPolygon(QPolygonF{{6, 0}, {-1, -5.5}, {-1, -2.2}, {-6, -2.2}, {-6, 2.2}, {-1, 2.2}, {-1, 5.5}});
  a.closeSubpath();
  QTransform t;
  t.translate(c.x(), c.y());
  t.rotate(angle);
  Glyph(p, t.map(a));
}

// Diagonal keys size the circles: outward arrows grow, inward ones shrink.
// The upper pair works on the outer circle, the lower pair on the inner one;
// a small ring marks which.
void SizeKey(QPainter& p, QPointF c, bool grow, bool outer) {
  p.setPen(QPen(QColor(kRim.red(), kRim.green(), kRim.blue(), 200), outer ? 1.0 : 1.4));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(c, outer ? 6.5 : 3.0, outer ? 6.5 : 3.0);
  for (qreal angle : {-45.0, 135.0}) {
    const qreal rad = angle * std::numbers::pi / 180;
    const QPointF dir(std::cos(rad), std::sin(rad));
    const QPointF tip = grow ? c + dir * 8.5 : c + dir * (outer ? 4.0 : 4.5);
    const QPointF back = grow ? c + dir * 4.5 : c + dir * 8.5;
    QPainterPath head;
    const QPointF side(-dir.y() * 2.4, dir.x() * 2.4);
    const QPointF base = tip - (grow ? dir : -dir) * 3.2;
    head.addPolygon(QPolygonF{tip, base + side, base - side});
    head.closeSubpath();
    p.setPen(QPen(kAmber, 1.4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(back, base);
    Glyph(p, head);
  }
}

void ArrowKeys() {
  ArrowKey("left", [](QPainter& p, QPointF c) { Arrow(p, c, 180); });
  ArrowKey("right", [](QPainter& p, QPointF c) { Arrow(p, c, 0); });
  ArrowKey("up", [](QPainter& p, QPointF c) { Arrow(p, c, -90); });
  ArrowKey("down", [](QPainter& p, QPointF c) { Arrow(p, c, 90); });
  ArrowKey("lup", [](QPainter& p, QPointF c) { SizeKey(p, c, true, true); });
  ArrowKey("rup", [](QPainter& p, QPointF c) { SizeKey(p, c, false, true); });
  ArrowKey("ldown", [](QPainter& p, QPointF c) { SizeKey(p, c, true, false); });
  ArrowKey("rdown", [](QPainter& p, QPointF c) { SizeKey(p, c, false, false); });
  ArrowKey("stop", [](QPainter& p, QPointF c) {  // reset: a turning arrow
    p.setPen(QPen(kAmber, 1.8, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(c.x() - 5, c.y() - 5, 10, 10), 60 * 16, 280 * 16);
    QPainterPath head;
    const QPointF tip = c + QPointF(5.5, -3.8);
    head.addPolygon(QPolygonF{tip + QPointF(-3.8, -2.2), tip + QPointF(1.2, 1.6), tip + QPointF(-3.2, 2.6)});
    head.closeSubpath();
    Glyph(p, head);
  });
}

// The icon: a doughnut turning into a strip.
void Icon() {
  for (int size : {32, 48}) {
    QImage icon(size, size, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    QPainter p(&icon);
    Antialias(p);
    p.scale(size / 32.0, size / 32.0);
    Key(p, QRectF(1, 1, 30, 30), 6);
    QRadialGradient ring(QPointF(11, 12), 9);
    ring.setColorAt(0.45, QColor(255, 220, 120));
    ring.setColorAt(1.0, QColor(200, 110, 20));
    QPainterPath doughnut;
    doughnut.addEllipse(QPointF(11, 12), 7.5, 7.5);
    doughnut.addEllipse(QPointF(11, 12), 3, 3);
    p.setPen(QPen(kAmberDark, 0.8));
    p.setBrush(ring);
    p.drawPath(doughnut);
    QLinearGradient strip(QPointF(0, 22), QPointF(0, 28));
    strip.setColorAt(0, QColor(255, 220, 120));
    strip.setColorAt(1, QColor(200, 110, 20));
    p.setBrush(strip);
    p.drawRect(QRectF(5, 22.5, 22, 5));
    p.setPen(QPen(kRim, 1.4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(20, 10), QPointF(26, 16));
    p.drawLine(QPointF(26, 16), QPointF(26, 12));
    p.drawLine(QPointF(26, 16), QPointF(22, 16));
    p.end();
    icon.save(g_out + QString("/video%1.png").arg(size), "PNG");
  }
}

// The hand cursor over link labels, hot spot at the finger tip (6, 1).
void Cursor() {
  QImage hand(32, 32, QImage::Format_ARGB32_Premultiplied);
  hand.fill(Qt::transparent);
  QPainter p(&hand);
  Antialias(p);
  QPainterPath path;
  path.moveTo(6, 1);
  path.cubicTo(8, 1, 8, 2, 8, 3);
  path.lineTo(8, 11);
  path.lineTo(17, 12.5);
  path.lineTo(17, 20);
  path.lineTo(15, 24);
  path.lineTo(7, 24);
  path.lineTo(2, 17);
  path.lineTo(4, 15);
  path.lineTo(4, 3);
  path.cubicTo(4, 2, 4.5, 1, 6, 1);
  p.setPen(QPen(kRimDark, 1.2));
  p.setBrush(QColor(255, 240, 200));
  p.drawPath(path);
  p.end();
  hand.save(g_out + "/autor.png", "PNG");
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <out-dir>\n", argv[0]);
    return 2;
  }
  g_out = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(g_out);
  LongButtons();
  ArrowKeys();
  Icon();
  Cursor();
  return 0;
}
