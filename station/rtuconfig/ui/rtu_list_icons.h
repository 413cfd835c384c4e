// The RTU list's state icons, drawn in code: one picture per state class in
// image-index order (poll for status, faults, normal, local activation,
// communication failure, out of service, one way), in the map's colours for
// the same states and each with its own symbol, so that the states differ by
// shape as well as colour.
#pragma once

#include <QPixmap>

inline constexpr int kRtuStateIconCount = 7;

// The icon of state class `image` (0..6) at size x size pixels; a null
// pixmap for any other index.
QPixmap RtuStateIconPixmap(int image, int size);
// The window's own icon: a small list of coloured rows.
QPixmap RtuListWindowIconPixmap(int size);
