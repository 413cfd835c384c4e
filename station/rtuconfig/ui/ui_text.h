// UTF-16 texts of the station and Qt's strings, both ways, for the RTU windows.
#pragma once

#include <QString>
#include <string>

namespace rtu_ui {

inline QString Q(const std::u16string& text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}
inline std::u16string U16(const QString& text) {
  return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()));
}

}  // namespace rtu_ui
