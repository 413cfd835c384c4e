/*
 * Paints the RTU state pictures and the list window's icon with QPainter instead of loading image
 * files. The two public functions check their arguments and pass a drawing function to
 * RenderStationPicture with a scale of size / 32, so the drawings need no knowledge of the pixel
 * size. Pen and brush stay set on the painter from one shape to the next, so each drawing sets
 * what it needs as it goes.
 */
#include "station/rtuconfig/ui/rtu_list_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include "station/core/ui/station_icons.h"

// Each picture is drawn on a 32 x 32 grid and scaled to the size asked for.

namespace {

// The map's dot colours of the same states.
const QColor kPollBlue(0, 0, 255);
const QColor kFaultRed(255, 90, 90);
const QColor kNormalGreen(0, 200, 0);
const QColor kLocalYellow(255, 220, 0);
const QColor kCommFailMagenta(255, 0, 255);
const QColor kOutOfServiceBlack(40, 40, 40);
const QColor kOneWayGrey(150, 150, 150);

// The ground of the round icons: 28 units across inside a margin of 2, which leaves room for half
// the outline's width. The edge is the fill colour at 1/1.7 of its brightness. Its pen and brush
// remain set for the caller.
void Disc(QPainter& p, const QColor& fill) {
  p.setPen(QPen(fill.darker(170), 1.5));
  p.setBrush(fill);
  p.drawEllipse(QRectF(2, 2, 28, 28));
}

QPen Stroke(const QColor& colour, qreal width) {
  return QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Poll for status: a question mark.
void Poll(QPainter& p) {
  Disc(p, kPollBlue);
  p.setPen(Stroke(Qt::white, 3.5));
  // Qt fills even an open path with the current brush, and Disc has left one set.
  p.setBrush(Qt::NoBrush);
  QPainterPath hook;
  hook.moveTo(11, 12);
  hook.cubicTo(11, 5, 22, 5, 21.5, 12);
  hook.cubicTo(21, 16, 16, 16, 16, 20);
  p.drawPath(hook);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawEllipse(QRectF(14, 23, 4, 4));
}

// Faults: a warning triangle with an exclamation mark.
void Faults(QPainter& p) {
  p.setPen(Stroke(kFaultRed.darker(170), 1.5));
  p.setBrush(kFaultRed);
  // The polygon is closed by Qt, so three points are enough. This state has no disc under it.
  p.drawPolygon(QPolygonF({QPointF(16, 2), QPointF(30.5, 29), QPointF(1.5, 29)}));
  p.setPen(Stroke(Qt::black, 3.5));
  p.drawLine(QPointF(16, 11), QPointF(16, 19));
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::black);
  p.drawEllipse(QRectF(14, 22.5, 4, 4));
}

// Normal: a check mark.
void Normal(QPainter& p) {
  Disc(p, kNormalGreen);
  p.setPen(Stroke(Qt::white, 4));
  p.setBrush(Qt::NoBrush);
  p.drawPolyline(QPolygonF({QPointF(9, 16.5), QPointF(14, 21.5), QPointF(23, 10.5)}));
}

// Local activation: a horn sounding.
void LocalActivation(QPainter& p) {
  Disc(p, kLocalYellow);
  p.setPen(Stroke(Qt::black, 1.2));
  p.setBrush(Qt::black);
  p.drawPolygon(QPolygonF({QPointF(7, 13), QPointF(11, 13), QPointF(17, 8), QPointF(17, 24), QPointF(11, 19),
                           QPointF(7, 19)}));
  p.setPen(Stroke(Qt::black, 2));
  p.setBrush(Qt::NoBrush);
  // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock: from -60
  // over 120 degrees is the right-hand side, facing away from the horn.
  p.drawArc(QRectF(14, 11, 8, 10), -60 * 16, 120 * 16);
  p.drawArc(QRectF(13, 7, 13, 18), -60 * 16, 120 * 16);
}

// Communication failure: a mast whose signal is struck out.
void CommFail(QPainter& p) {
  Disc(p, kCommFailMagenta);
  p.setPen(Stroke(Qt::black, 2.5));
  p.setBrush(Qt::NoBrush);
  p.drawLine(QPointF(16, 13), QPointF(16, 26));
  p.drawLine(QPointF(16, 13), QPointF(11, 26));
  p.drawLine(QPointF(16, 13), QPointF(21, 26));
  p.setPen(Stroke(Qt::black, 1.8));
  // From 30 over 120 degrees the arc lies symmetrically above the top of the mast.
  p.drawArc(QRectF(10, 6, 12, 12), 30 * 16, 120 * 16);
  p.setPen(Stroke(Qt::white, 3.5));
  // Drawn last so that the cross lies over the mast and its signal.
  p.drawLine(QPointF(8, 8), QPointF(24, 24));
  p.drawLine(QPointF(24, 8), QPointF(8, 24));
}

// Out of service: a no-entry bar.
void OutOfService(QPainter& p) {
  Disc(p, kOutOfServiceBlack);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawRoundedRect(QRectF(7, 13.5, 18, 5), 1.5, 1.5);
}

// One way: an arrow pointing away from the station only.
void OneWay(QPainter& p) {
  Disc(p, kOneWayGrey);
  p.setPen(Stroke(Qt::white, 3.5));
  p.drawLine(QPointF(8, 16), QPointF(19, 16));
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  // The head's base at x 17 lies behind the shaft's end at 19, so no gap shows between them.
  p.drawPolygon(QPolygonF({QPointF(25, 16), QPointF(17, 9.5), QPointF(17, 22.5)}));
}

using Draw = void (*)(QPainter&);
// The position in this table is the image index, so its order must match the indexes used by the
// rows and the legend.
constexpr Draw kDrawings[kRtuStateIconCount] = {Poll, Faults, Normal, LocalActivation, CommFail, OutOfService, OneWay};

void ListOfRows(QPainter& p) {
  p.setPen(Stroke(QColor(60, 60, 60), 1.5));
  p.setBrush(Qt::white);
  p.drawRoundedRect(QRectF(2, 3, 28, 26), 2, 2);
  const QColor dots[3] = {kNormalGreen, kFaultRed, kPollBlue};
  for (int row = 0; row < 3; ++row) {
    // The dots start at y 8, 15.5 and 23; the last ends at 28, inside the frame's lower edge at
    // 29.
    const qreal y = 8 + 7.5 * row;
    p.setPen(Qt::NoPen);
    p.setBrush(dots[row]);
    p.drawEllipse(QRectF(5, y, 5, 5));
    p.setPen(Stroke(QColor(90, 90, 90), 2));
    p.drawLine(QPointF(13, y + 2.5), QPointF(26, y + 2.5));
  }
}

}  // namespace

QPixmap RtuStateIconPixmap(int image, int size) {
  if (image < 0 || image >= kRtuStateIconCount || size <= 0) return QPixmap();
  // The divisor is a floating-point number: 16 pixels give a scale of 0.5, where whole numbers
  // would give 0.
  return RenderStationPicture(kDrawings[image], size, size, size / 32.0);
}

QPixmap RtuListWindowIconPixmap(int size) {
  return size > 0 ? RenderStationPicture(ListOfRows, size, size, size / 32.0) : QPixmap();
}
