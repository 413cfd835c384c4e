/*
 * Draws the station's icons and bitmaps in code, without loading image files. An icon's number is
 * looked up in a table of drawing functions, a bitmap's in a switch, and RenderStationPicture runs
 * the chosen function on a transparent pixmap through a scaled painter. The drawing functions
 * share a few helpers and leave their last pen and brush set, so a function that calls another
 * must set its own colours again before it draws on. Larger pictures reuse the small drawings by
 * moving and scaling the painter. An unknown number gives a null pixmap or icon.
 */
#include "station/core/ui/station_icons.h"

#include <QColor>
#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <cmath>
#include <functional>
#include <map>

// The pictures are drawn on a 32 x 32 grid and scaled to the size asked for,
// so they stay sharp at 16 and 32 pixels.

namespace {

using Draw = std::function<void(QPainter&)>;

const QColor kGreen(0, 150, 60);
const QColor kRed(200, 30, 30);
const QColor kBlue(30, 90, 190);
const QColor kGrey(110, 110, 110);
const QColor kAmber(235, 150, 20);
const QColor kOutline(40, 40, 40);

// The width is in grid units and is scaled with the picture: 3 becomes 1.5 pixels in a 16 pixel
// icon. The brush is left as it was.
void Pen(QPainter& p, const QColor& colour, qreal width) {
  p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
}

// The rim is the colour with its brightness divided by 1.5. The highlight comes last, in white at
// alpha 90 of 255, with the pen off so that it gets no rim.
void Dot(QPainter& p, const QColor& colour) {
  Pen(p, colour.darker(150), 1.5);
  p.setBrush(colour);
  p.drawEllipse(QRectF(4, 4, 24, 24));
  p.setBrush(QColor(255, 255, 255, 90));
  p.setPen(Qt::NoPen);
  p.drawEllipse(QRectF(9, 7, 10, 7));
}

void User(QPainter& p) {
  Pen(p, kBlue.darker(150), 1.2);
  p.setBrush(kBlue);
  p.drawEllipse(QRectF(11, 4, 10, 10));
  QPainterPath body;
  body.moveTo(5, 29);
  body.cubicTo(5, 16, 27, 16, 27, 29);
  body.closeSubpath();
  p.drawPath(body);
}

void Padlock(QPainter& p) {
  Pen(p, kGrey.darker(140), 3);
  p.setBrush(Qt::NoBrush);
  // Qt takes arc angles in sixteenths of a degree, counter-clockwise from three o'clock, so this
  // is the upper half of the ellipse, ending at y = 12 on both sides.
  p.drawArc(QRectF(9, 4, 14, 16), 0, 180 * 16);
  // The legs run on to y = 15, below the top of the body at 14, so the body drawn next hides their
  // ends.
  p.drawLine(QPointF(9, 12), QPointF(9, 15));
  p.drawLine(QPointF(23, 12), QPointF(23, 15));
  Pen(p, kOutline, 1);
  p.setBrush(kAmber);
  p.drawRoundedRect(QRectF(6, 14, 20, 15), 2, 2);
  p.setBrush(kOutline);
  p.drawEllipse(QRectF(14, 19, 4, 4));
}

// d is the unit direction and n is perpendicular to it. From (4, 11) to (24, 11), d is (1, 0) and
// n is (0, 1), so the head has its tip at (27, 11), 3 units past the end point, and its base
// corners at (19, 16) and (19, 6). The two points must differ, because their distance is the
// divisor.
void Arrow(QPainter& p, QPointF from, QPointF to, const QColor& colour) {
  Pen(p, colour, 3);
  p.drawLine(from, to);
  const QPointF d = (to - from) / std::hypot(to.x() - from.x(), to.y() - from.y());
  const QPointF n(-d.y(), d.x());
  p.setBrush(colour);
  p.setPen(Qt::NoPen);
  p.drawPolygon(QPolygonF({to + d * 3, to - d * 5 + n * 5, to - d * 5 - n * 5}));
}

void LinkActivity(QPainter& p) {
  Arrow(p, QPointF(4, 11), QPointF(24, 11), kBlue);
  Arrow(p, QPointF(28, 21), QPointF(8, 21), kGreen);
}

void Network(QPainter& p, const QColor& colour) {
  Pen(p, kOutline, 2);
  p.drawLine(QPointF(16, 8), QPointF(7, 24));
  p.drawLine(QPointF(16, 8), QPointF(25, 24));
  p.drawLine(QPointF(7, 24), QPointF(25, 24));
  Pen(p, colour.darker(150), 1);
  p.setBrush(colour);
  for (QPointF c : {QPointF(16, 8), QPointF(7, 24), QPointF(25, 24)}) p.drawEllipse(c, 5, 5);
}

void Plug(QPainter& p, const QColor& colour) {
  Pen(p, kOutline, 3);
  p.drawLine(QPointF(12, 3), QPointF(12, 10));
  p.drawLine(QPointF(20, 3), QPointF(20, 10));
  Pen(p, colour.darker(150), 1);
  p.setBrush(colour);
  p.drawRoundedRect(QRectF(7, 10, 18, 12), 3, 3);
  Pen(p, kOutline, 3);
  p.drawLine(QPointF(16, 22), QPointF(16, 30));
}

void Satellite(QPainter& p, const QColor& colour) {
  Pen(p, kOutline, 1);
  p.setBrush(QColor(60, 100, 170));
  p.drawRect(QRectF(2, 12, 9, 8));
  p.drawRect(QRectF(21, 12, 9, 8));
  p.setBrush(colour);
  p.drawRoundedRect(QRectF(11, 9, 10, 14), 2, 2);
  Pen(p, kOutline, 1.5);
  p.drawLine(QPointF(16, 9), QPointF(16, 3));
}

void Modem(QPainter& p, const QColor& colour) {
  Pen(p, kOutline, 1);
  p.setBrush(QColor(200, 200, 200));
  p.drawRoundedRect(QRectF(3, 13, 26, 12), 3, 3);
  p.setBrush(colour);
  for (int i = 0; i < 3; ++i) p.drawEllipse(QRectF(7 + i * 6, 17, 4, 4));
  Pen(p, kOutline, 2);
  p.drawLine(QPointF(24, 13), QPointF(24, 4));
}

void Speaker(QPainter& p, const QColor& colour) {
  Pen(p, kOutline, 1);
  p.setBrush(colour);
  p.drawPolygon(QPolygonF({QPointF(4, 12), QPointF(10, 12), QPointF(18, 5), QPointF(18, 27), QPointF(10, 20),
                           QPointF(4, 20)}));
  Pen(p, kOutline, 2);
  p.setBrush(Qt::NoBrush);
  // Starts 50 degrees below three o'clock and sweeps 100, so the waves open evenly to the right.
  p.drawArc(QRectF(14, 10, 10, 12), -50 * 16, 100 * 16);
  p.drawArc(QRectF(12, 5, 18, 22), -50 * 16, 100 * 16);
}

void Siren(QPainter& p, const QColor& colour) {
  Pen(p, kOutline, 1);
  p.setBrush(colour);
  QPainterPath dome;
  dome.moveTo(7, 23);
  dome.cubicTo(7, 6, 25, 6, 25, 23);
  dome.closeSubpath();
  p.drawPath(dome);
  p.setBrush(kGrey);
  p.drawRect(QRectF(4, 23, 24, 5));
  Pen(p, colour, 2);
  p.drawLine(QPointF(3, 9), QPointF(6, 12));
  p.drawLine(QPointF(29, 9), QPointF(26, 12));
  p.drawLine(QPointF(16, 1), QPointF(16, 5));
}

void StopSign(QPainter& p) {
  QPolygonF octagon;
  for (int i = 0; i < 8; ++i) {
    // Starting at 22.5 degrees puts flat sides at top, bottom, left and right; the first corner is
    // at about (28, 21).
    const double a = (22.5 + 45.0 * i) * M_PI / 180.0;
    octagon << QPointF(16 + 13 * std::cos(a), 16 + 13 * std::sin(a));
  }
  Pen(p, kRed.darker(160), 1);
  p.setBrush(kRed);
  p.drawPolygon(octagon);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawRect(QRectF(8, 14, 16, 4));
}

void Envelope(QPainter& p) {
  Pen(p, kOutline, 1);
  p.setBrush(QColor(250, 240, 200));
  p.drawRect(QRectF(3, 8, 26, 17));
  p.drawPolyline(QPolygonF({QPointF(3, 8), QPointF(16, 18), QPointF(29, 8)}));
}

void Map(QPainter& p) {
  Pen(p, kOutline, 1);
  const QColor panels[] = {QColor(140, 200, 120), QColor(190, 225, 160), QColor(140, 200, 120)};
  // The middle panel slopes the other way, so neighbours share an edge: the first ends at x = 12
  // with y from 5 to 24, and the second starts there with the same values.
  for (int i = 0; i < 3; ++i) {
    p.setBrush(panels[i]);
    const double x = 3 + i * 9;
    p.drawPolygon(QPolygonF({QPointF(x, i % 2 ? 5 : 8), QPointF(x + 9, i % 2 ? 8 : 5),
                             QPointF(x + 9, i % 2 ? 27 : 24), QPointF(x, i % 2 ? 24 : 27)}));
  }
  p.setBrush(kRed);
  p.drawEllipse(QRectF(13, 10, 7, 7));
}

void Poll(QPainter& p) {
  Pen(p, kBlue, 3);
  p.setBrush(Qt::NoBrush);
  // Sweeps from 30 to 330 degrees; the 60 degree gap faces right, and the arrowhead sits at its
  // upper end.
  p.drawArc(QRectF(6, 6, 20, 20), 30 * 16, 300 * 16);
  p.setPen(Qt::NoPen);
  p.setBrush(kBlue);
  p.drawPolygon(QPolygonF({QPointF(22, 2), QPointF(29, 10), QPointF(20, 12)}));
}

// The siren is painted last, over the mast; its base ends at y = 28, so the feet at 30 show below
// it.
void Tower(QPainter& p) {
  Pen(p, kOutline, 2);
  p.drawLine(QPointF(16, 8), QPointF(10, 30));
  p.drawLine(QPointF(16, 8), QPointF(22, 30));
  p.drawLine(QPointF(12, 22), QPointF(20, 22));
  Siren(p, kAmber);
}

void Gear(QPainter& p) {
  QPainterPath gear;
  for (int i = 0; i < 8; ++i) {
    QTransform t;
    // A tooth lies above the origin, 8 to 14 units out; each pass turns it about the origin by
    // another 45 degrees and then moves it to the centre of the grid.
    t.translate(16, 16);
    t.rotate(45.0 * i);
    gear.addPolygon(t.map(QPolygonF(QRectF(-3, -14, 6, 6))));
  }
  gear.addEllipse(QPointF(16, 16), 10, 10);
  // The teeth reach 2 units into the disc. Winding fill counts that overlap as inside, where the
  // default odd-even rule would leave holes, and simplified() then merges the shapes so that only
  // the outer contour is stroked. The rule must be set before that call, which uses it.
  gear.setFillRule(Qt::WindingFill);
  Pen(p, kOutline, 1);
  p.setBrush(kGrey);
  p.drawPath(gear.simplified());
  p.setBrush(Qt::white);
  p.drawEllipse(QPointF(16, 16), 4, 4);
}

void Logout(QPainter& p) {
  Pen(p, kOutline, 1);
  p.setBrush(QColor(170, 110, 60));
  p.drawRect(QRectF(4, 3, 14, 26));
  Arrow(p, QPointF(13, 16), QPointF(27, 16), kRed);
}

void Assist(QPainter& p) {
  Pen(p, kOutline, 1);
  p.setBrush(Qt::white);
  p.drawEllipse(QRectF(3, 3, 26, 26));
  p.setBrush(kRed);
  // The pies start at 20, 110, 200 and 290 degrees and cover 50 each, which leaves 40 degrees of
  // white between them. The centre disc drawn afterwards hides their points and makes a ring.
  for (int i = 0; i < 4; ++i) p.drawPie(QRectF(3, 3, 26, 26), (i * 90 + 20) * 16, 50 * 16);
  p.setBrush(QColor(235, 235, 235));
  p.drawEllipse(QRectF(10, 10, 12, 12));
}

void Update(QPainter& p) {
  Pen(p, kOutline, 1);
  p.setBrush(QColor(200, 200, 200));
  p.drawRect(QRectF(4, 22, 24, 6));
  Arrow(p, QPointF(16, 2), QPointF(16, 18), kGreen);
}

// A battery with its charge bars (the Battery Buss Monitor).
void BatteryPack(QPainter& p) {
  Pen(p, kOutline, 1.2);
  p.setBrush(QColor(235, 235, 235));
  p.drawRoundedRect(QRectF(3, 9, 24, 15), 2, 2);
  p.setBrush(kOutline);
  p.drawRect(QRectF(27, 13, 3, 7));
  p.setPen(Qt::NoPen);
  p.setBrush(kGreen);
  // Bars at x = 6, 13 and 20, the last ending at 25 inside the case that ends at 27.
  for (int i = 0; i < 3; ++i) p.drawRect(QRectF(6 + 7 * i, 12, 5, 9));
}

// A solar panel over a charge lead (the Charger Buss Monitor).
void SolarCharger(QPainter& p) {
  Pen(p, kOutline, 1);
  p.setBrush(kBlue);
  p.drawPolygon(QPolygonF({QPointF(6, 4), QPointF(28, 4), QPointF(24, 20), QPointF(2, 20)}));
  Pen(p, QColor(200, 220, 255), 1);
  p.drawLine(QPointF(15, 4), QPointF(13, 20));
  p.drawLine(QPointF(4, 12), QPointF(26, 12));
  Pen(p, kAmber, 2.5);
  p.drawPolyline(QPolygonF({QPointF(15, 21), QPointF(12, 26), QPointF(18, 26), QPointF(15, 31)}));
}

// A key: round bow with a hole, shaft and two bits (System Setup's key buttons).
void Key(QPainter& p) {
  Pen(p, kOutline, 1);
  p.setBrush(kAmber);
  p.drawEllipse(QRectF(3, 9, 14, 14));
  p.drawRect(QRectF(16, 14, 13, 4));
  p.drawRect(QRectF(22, 18, 3, 5));
  p.drawRect(QRectF(26, 18, 3, 4));
  // The hole is painted white, so it does not show the background through.
  p.setBrush(Qt::white);
  p.drawEllipse(QRectF(7, 13, 6, 6));
}

// The table is built on the first call and then shared. Numbers with the same picture have their
// own entries, so one can be changed alone. The lambdas fix the colour for drawings that take one.
const std::map<int, Draw>& Icons() {
  static const std::map<int, Draw> icons = {
      {188, User},
      {236, Padlock},
      {237, LinkActivity},
      {216, [](QPainter& p) { Dot(p, kGreen); }},
      {217, [](QPainter& p) { Dot(p, kRed); }},
      {450, [](QPainter& p) { Network(p, kGreen); }},
      {451, [](QPainter& p) { Network(p, kRed); }},
      {348, [](QPainter& p) { Plug(p, kGreen); }},
      {349, [](QPainter& p) { Plug(p, kRed); }},
      {32077, [](QPainter& p) { Satellite(p, kGreen); }},
      {339, [](QPainter& p) { Satellite(p, kRed); }},
      {408, [](QPainter& p) { Modem(p, kGreen); }},
      {413, [](QPainter& p) { Modem(p, kRed); }},
      {244, [](QPainter& p) { Speaker(p, kBlue); }},
      {463, [](QPainter& p) { Siren(p, kAmber); }},
      {215, [](QPainter& p) { Speaker(p, kRed); }},
      // The icon buttons' pictures: Cancel All (214 when other families are
      // shown, else 253), the zone dialog's remove buttons (214), public
      // address (208), mass notification (174), Add Bitmap (205) and the key
      // buttons (223).
      {214, StopSign},
      {253, StopSign},
      {208, [](QPainter& p) { Speaker(p, kBlue); }},
      {174, Envelope},
      {205, Map},
      {223, Key},
      // Window icons: the main window of a server (161) and of a client
      // station (462), the siren controllers' status windows (245), Manual
      // Activation (211), the activation editor (227), login and User Setup
      // (394), the hot keys (398), the touch wizard's screens (396) and its
      // summary and staging menu (360).
      {161, [](QPainter& p) { Siren(p, kRed); }},
      {462, [](QPainter& p) { Siren(p, kBlue); }},
      {245, [](QPainter& p) { Siren(p, kGreen); }},
      {211, [](QPainter& p) { Siren(p, kGreen); }},
      {394, User},
      {398, [](QPainter& p) { Siren(p, kRed); }},
      {396, Assist},
      {360, Assist},
      {227, Gear},
      {405, BatteryPack},
      {198, [](QPainter& p) { Dot(p, kGrey); }},  // the list views' states: none, online, offline
      {199, [](QPainter& p) { Dot(p, kGreen); }},
      {200, [](QPainter& p) { Dot(p, kRed); }},
      {457, [](QPainter& p) { Network(p, kBlue); }},
      {406, SolarCharger},
      // The intercom's unit states and its window icon.
      {202, [](QPainter& p) { Dot(p, QColor(200, 0, 200)); }},  // disconnected
      {272, [](QPainter& p) { Speaker(p, kAmber); }},            // call request
      {274, [](QPainter& p) { Dot(p, kRed); }},                  // alert
      {203, [](QPainter& p) { Dot(p, QColor(230, 210, 0)); }},   // local activation
      {32149, [](QPainter& p) { Dot(p, QColor(30, 30, 30)); }},  // out of service
      {32151, [](QPainter& p) { Arrow(p, QPointF(4, 16), QPointF(28, 16), kBlue); }},  // one way
      {32148, [](QPainter& p) { Speaker(p, kGreen); }},
  };
  return icons;
}

// The ten pictures of toolbar strip 252, left to right.
const Draw kToolbarStrip[] = {
    [](QPainter& p) { Siren(p, kRed); },  StopSign, Envelope, Map, Poll, Tower, Gear, Logout,
    [](QPainter& p) { Speaker(p, kGreen); }, Assist,
};


// The main window's background: a siren tower over a landscape at dusk; in
// Demo Mode with a band that says so.
QPixmap Splash(bool demo) {
  constexpr int kWidth = 960;
  constexpr int kHeight = 600;
  // A new QPixmap has undefined content; the sky fill below covers the whole of it with opaque
  // colour.
  QPixmap pixmap(kWidth, kHeight);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, kHeight * 0.7);
  sky.setColorAt(0, QColor(18, 40, 86));
  sky.setColorAt(1, QColor(98, 140, 196));
  p.fillRect(QRectF(0, 0, kWidth, kHeight), sky);
  QPainterPath hills;
  hills.moveTo(0, kHeight * 0.72);
  hills.cubicTo(kWidth * 0.3, kHeight * 0.6, kWidth * 0.6, kHeight * 0.8, kWidth, kHeight * 0.66);
  hills.lineTo(kWidth, kHeight);
  hills.lineTo(0, kHeight);
  hills.closeSubpath();
  p.fillPath(hills, QColor(46, 92, 58));
  p.save();
  // The 32 unit grid becomes 288 pixels, with its origin at (576, 156). Save and restore keep this
  // scale away from the band, which is laid out in pixels.
  p.translate(kWidth * 0.6, kHeight * 0.26);
  p.scale(9, 9);
  Tower(p);
  p.restore();
  if (demo) {
    p.fillRect(QRectF(0, kHeight * 0.44, kWidth, 64), QColor(200, 30, 30, 200));
    p.setPen(Qt::white);
    QFont font = p.font();
    font.setPixelSize(40);
    font.setBold(true);
    p.setFont(font);
    p.drawText(QRectF(0, kHeight * 0.44, kWidth, 64), Qt::AlignCenter, QStringLiteral("DEMO MODE"));
  }
  return pixmap;
}

}  // namespace

// draw works in its own units: the visible area is width / scale by height / scale, and parts
// outside it are clipped.
QPixmap RenderStationPicture(const std::function<void(QPainter&)>& draw, int width, int height, double scale) {
  QPixmap pixmap(width, height);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.scale(scale, scale);
  draw(painter);
  return pixmap;
}

QPixmap StationIconPixmap(int resourceId, int size) {
  const auto& icons = Icons();
  const auto it = icons.find(resourceId);
  if (it == icons.end() || size <= 0) return {};
  return RenderStationPicture(it->second, size, size, size / 32.0);
}

QIcon StationIcon(int resourceId) {
  QIcon icon;
  // Both sizes are drawn afresh, not resized from each other. An unknown number fails at size 16,
  // so the icon is returned empty.
  for (int size : {16, 32}) {
    const QPixmap pixmap = StationIconPixmap(resourceId, size);
    if (pixmap.isNull()) return {};
    icon.addPixmap(pixmap);
  }
  return icon;
}

QPixmap StationBitmap(int resourceId) {
  switch (resourceId) {
    case 252: {  // ten 32 x 32 pictures side by side
      QPixmap strip(32 * 10, 32);
      strip.fill(Qt::transparent);
      QPainter painter(&strip);
      // The bound, the strip width and kToolbarStrip must agree on ten; picture 3, Map, lands at x
      // = 96.
      for (int i = 0; i < 10; ++i) painter.drawPixmap(32 * i, 0, RenderStationPicture(kToolbarStrip[i], 32, 32, 1.0));
      return strip;
    }
    case 443:
      return RenderStationPicture(Update, 32, 32, 1.0);
    case 256:  // the About picture: a siren over a landscape
      // A scene 48 units wide is scaled by 152 / 48, about 3.17; its height of 39 units becomes
      // 123.5 of the 124 pixels.
      return RenderStationPicture(
          [](QPainter& p) {
            p.fillRect(QRectF(0, 0, 48, 27), QColor(150, 200, 240));
            p.fillRect(QRectF(0, 27, 48, 12), QColor(120, 180, 100));
            p.translate(8, 4);
            Tower(p);
          },
          152, 124, 152 / 48.0);
    case 229:  // the splash picture
    case 393:  // the splash picture in Demo Mode
      return Splash(resourceId == 393);
    case 395:  // the User Setup menu picture
      return RenderStationPicture(User, 16, 16, 0.5);
    case 197:  // the Send Plexnote menu picture
      return RenderStationPicture(Envelope, 16, 16, 0.5);
    default:
      return {};
  }
}
