// The station's icon and bitmap pictures by their resource numbers.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <functional>

class QPainter;

// An icon at size x size pixels; a null pixmap when the station has no icon of
// that number.
QPixmap StationIconPixmap(int resourceId, int size);
QIcon StationIcon(int resourceId);
// A bitmap at its own size (the toolbar strips 252 and 443, the About picture
// 256, the splash pictures 229 and 393 (Demo Mode), the menu pictures 395 and
// 197); null when unknown.
QPixmap StationBitmap(int resourceId);
// A picture drawn on a transparent width x height pixmap, antialiased, with
// the drawing's coordinates scaled by scale (the station's icons are drawn
// on a 32 x 32 grid).
QPixmap RenderStationPicture(const std::function<void(QPainter&)>& draw, int width, int height, double scale);
