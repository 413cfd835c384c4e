/*
 * Reads the Orvalent options from an ini file in the data folder, one section per unit and one
 * numbered key per input or output. Each public reader passes a key stem and a default to one of
 * two private helpers, which build section and key, read into a fixed buffer and return a string.
 * The input name can also come from a snapshot parsed beforehand, and OrvalentIniOnce supplies one
 * to callers that need several names.
 */
#include "station/speakers/orvalent_ini.h"

#include <string_view>

#include "platform/files.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "station/core/station_globals.h"

namespace {

constexpr uint32_t kValueChars = 256;  // 255 characters and the terminator

std::u16string KeyU16(std::u16string_view stem, uint32_t n) { return platform::FormatW(u"%s%u", stem, n); }
std::string Key8(std::string_view stem, uint32_t n) { return std::string(stem) + std::to_string(n); }

// sizeof value is a byte count here, 512 for the 256 UTF-16 units, so a longer value is cut rather
// than overrunning the buffer.
std::u16string ReadU16(uint32_t rtu, std::u16string_view stem, uint32_t n, const std::u16string& def) {
  char16_t value[kValueChars];
  platform::GetIniString(OrvalentSection(rtu).c_str(), KeyU16(stem, n).c_str(), def.c_str(), value, sizeof value,
                         OrvalentIniPath());
  return value;
}

std::string Read8(uint32_t rtu, std::string_view stem, uint32_t n, const char* def) {
  const std::string section = platform::U16ToCp1252(OrvalentSection(rtu));
  char value[kValueChars];
  platform::GetIniString(section.c_str(), Key8(stem, n).c_str(), def, value, sizeof value, OrvalentIniPath());
  return value;
}

}  // namespace

std::string OrvalentIniPath() { return platform::ResolveDataPath(DataFolder, "orvalent.ini"); }

// Pads to three digits: unit 7 gives "RTU 007", which keeps it distinct from unit 70, "RTU 070".
std::u16string OrvalentSection(uint32_t rtu) { return platform::FormatW(u"RTU %03d", rtu); }

std::u16string OrvalentInputName(uint32_t rtu, uint32_t input, const std::u16string& def) {
  return ReadU16(rtu, u"name", input, def);
}
std::u16string OrvalentInputName(const platform::IniSnapshot* file, uint32_t rtu, uint32_t input,
                                 const std::u16string& def) {
  if (file == nullptr) return OrvalentInputName(rtu, input, def);
  char16_t value[kValueChars];
  // Copying through a buffer of the same size as in ReadU16 cuts a snapshot value at the same
  // length as a direct read.
  platform::CopyU16(value, sizeof value, file->Value(OrvalentSection(rtu), KeyU16(u"name", input), def));
  return value;
}
const platform::IniSnapshot* OrvalentIniOnce(const platform::IniSnapshot* given,
                                             std::optional<platform::IniSnapshot>& own) {
  // The pointer returned for a null given points into own, so own must outlive its use and must
  // not be filled again meanwhile.
  return given != nullptr ? given : &own.emplace(OrvalentIniPath());
}
std::u16string OrvalentActivationTemplate(uint32_t rtu, uint32_t input) {
  return ReadU16(rtu, u"activation_template", input, u"");
}
std::u16string OrvalentOutputName(uint32_t rtu, uint32_t output, const std::u16string& def) {
  return ReadU16(rtu, u"output_name", output, def);
}
std::string OrvalentCallRequest(uint32_t rtu, uint32_t input) { return Read8(rtu, "call_request", input, "no"); }
std::string OrvalentAudibleAlarm(uint32_t rtu, uint32_t input) { return Read8(rtu, "audible_alarm", input, ""); }
std::string OrvalentTemplate(uint32_t rtu, uint32_t input) { return Read8(rtu, "template", input, ""); }
