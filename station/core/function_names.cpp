/*
 * Derives display names from the function names of a settings record. One function strips the code
 * number and surrounding dashes from a record its caller passes and keeps stable, as it takes no
 * lock; the other reads the active settings under their lock and keeps the number.
 */
#include "station/core/function_names.h"

#include <iterator>
#include <string_view>

#include "platform/sync.h"
#include "platform/text.h"
#include "station/core/base_record.h"
#include "station/core/station_globals.h"

std::u16string FunctionCodeName(const BaseRecord* settings, uint32_t code, DashOnlyName dashOnly) {
  if (settings == nullptr || code < 1 || code > std::size(settings->functionNames)) return {};
  const auto& entry = settings->functionNames[code - 1];
  // Read in place, with the "%02d " of the code written directly (codes 1..200).
  std::u16string_view name(entry, platform::U16Length(entry, std::size(entry)));
  // Code 7 gives "007 ", used from its second character as "07 "; code 123 uses all four
  // characters.
  const char16_t digits[4] = {static_cast<char16_t>(u'0' + code / 100), static_cast<char16_t>(u'0' + code / 10 % 10),
                              static_cast<char16_t>(u'0' + code % 10), u' '};
  const std::u16string_view number = code >= 100 ? std::u16string_view(digits, 4) : std::u16string_view(digits + 1, 3);
  if (name.substr(0, number.size()) == number) name.remove_prefix(number.size());
  // After the number, "--Alert-Long" loses its leading dashes and then ends at the next one:
  // "Alert".
  const size_t start = name.find_first_not_of(u'-');
  if (start == std::u16string_view::npos) return dashOnly == DashOnlyName::kAsStored ? std::u16string(name) : u"";
  name.remove_prefix(start);
  return std::u16string(name.substr(0, name.find(u'-')));
}

std::u16string FunctionListName(size_t index) {
  if (index >= 200) return {};
  // Held until the name is copied, so the settings cannot be swapped midway by code that takes
  // this lock.
  platform::CriticalSectionLock lock(ActiveSettingsLock);
  if (ActiveSettings == nullptr) return {};
  std::u16string name = platform::FieldTextU16(ActiveSettings->functionNames[index], 256);
  const size_t hyphen = name.find(u'-');
  if (hyphen != std::u16string::npos) name.resize(hyphen);
  return name;
}
