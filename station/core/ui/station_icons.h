// The station's icon and bitmap pictures by their resource numbers.
#pragma once

#include <QIcon>
#include <QPixmap>

// An icon at size x size pixels; a null pixmap when the station has no icon of
// that number.
QPixmap StationIconPixmap(int resourceId, int size);
QIcon StationIcon(int resourceId);
// A bitmap at its own size (the toolbar strips 252 and 443, the About picture
// 256, the splash pictures 229 and 393 (Demo Mode), the menu pictures 395 and
// 197); null when unknown.
QPixmap StationBitmap(int resourceId);
