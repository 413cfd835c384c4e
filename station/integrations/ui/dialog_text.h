// The texts and control names the integrations' dialogs share: UI string
// table slots as QString, 8-bit station text to and from QString, and
// identifiers as object names.
#pragma once

#include <QString>
#include <string>

#include "platform/text.h"
#include "station/core/ui_strings.h"

namespace integrations_ui {

// A secret the dialog could not store protected: nothing is saved.
inline constexpr char16_t kPasswordNotProtected[] = u"The password cannot be stored protected: nothing was saved.";

inline QString UiText(int slot) { return QString::fromUtf16(u_strings[slot]); }
inline QString FromCp(const std::string& text) {
  const std::u16string wide = platform::Cp1252ToU16(text);
  return QString::fromUtf16(wide.data(), static_cast<qsizetype>(wide.size()));
}
inline std::string ToCp(const QString& text) {
  return platform::U16ToCp1252(
      std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size())));
}
template <typename T>
T* Named(T* widget, int id) {
  widget->setObjectName(QString::number(id));
  return widget;
}

}  // namespace integrations_ui
