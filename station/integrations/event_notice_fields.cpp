/*
 * Builds the texts of a notice from a logged record: the shown unit number is translated to the
 * actual site, whose name and address are then read from rtu.ini.
 */
#include "station/integrations/event_notice_fields.h"

#include "platform/text.h"
#include "station/core/rtu_ini.h"
#include "station/core/site_mapping.h"
#include "station/core/text_helpers.h"

namespace {

std::string Cp(const char16_t* text) {
  char out[256];
  WideToMb(text, out, sizeof out);
  return out;
}

}  // namespace

EventNoticeFields LookUpEventNoticeFields(const SystemLogRecord& rec, std::string_view stationName) {
  EventNoticeFields f;
  f.unit = platform::FieldText(rec.source, sizeof rec.source);
  char virtualNumber[4] = {};
  platform::CopyA(virtualNumber, sizeof virtualNumber, f.unit);
  char actual[4] = {};
  GetActualSiteNumber(actual, virtualNumber);
  const int64_t rtu = platform::ParseInt(platform::FieldText(actual, sizeof actual));
  // Shown number 105 mapped to site 12 reads the entries of RTU 12, while unit keeps 105; a result
  // of 0 or 512, or none, takes the station's name and leaves the address empty.
  if (actual[0] != 0 && rtu >= 1 && rtu <= 511) {
    char16_t value[256];
    AccessRtuIni(0, static_cast<uint32_t>(rtu), u"Name", value, sizeof value);
    f.name = Cp(value);
    AccessRtuIni(0, static_cast<uint32_t>(rtu), u"Address", value, sizeof value);
    f.address = Cp(value);
  } else {
    f.name = std::string(stationName.substr(0, 255));
  }
  char16_t text[50];
  platform::CopyU16(text, sizeof text, platform::FieldTextU16(rec.text, 50));
  f.description = Cp(text);
  f.date = platform::FieldText(rec.date, sizeof rec.date);
  f.time = platform::FieldText(rec.time, sizeof rec.time);
  return f;
}
