// UTF-16 text between the station's strings and Qt's widgets.
#pragma once

#include <QString>
#include <string>

#include "station/core/ui_strings.h"

namespace activation_ui {

// The current text of a UI string slot.
inline QString UiText(int slot) { return QString::fromUtf16(u_strings[slot]); }
inline QString FromU16(const std::u16string& text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}
inline std::u16string ToU16(const QString& text) {
  return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()));
}

}  // namespace activation_ui
