/*
 * Appends the members that remote-API replies have in common to a document the caller supplies.
 * The two block functions expect an object to be open already and return whether the document
 * accepted everything. BuildErrorReply instead starts from a cleared document, opens the root
 * object itself and adds the status block, whose description comes from the code table. The
 * station block gathers its ini values and copies of the settings fields first and appends them
 * afterwards.
 */
#include "station/api/api_envelope.h"

#include <cstdio>
#include <string>

#include "platform/ini.h"
#include "station/core/base_record.h"
#include "station/core/station_globals.h"
#include "station/core/stored_secrets.h"

namespace {

struct CodeText {
  uint32_t code;
  const char16_t* text;
};
// Searched from the top, so the first row with a code wins. Code 0 has no row, which gives a
// successful reply an empty description.
constexpr CodeText kCodeTexts[] = {
    {400, u"invalid request"},
    {401, u"unauthorized access"},
    {1000, u"invalid json"},
    {1001, u"error processing request"},
    {11010, u"invalid hotkey number"},
    {11020, u"unnamed hotkey"},
    {12000, u"invalid request"},
    {12010, u"invalid function"},
    {12020, u"invalid rtu"},
    {12030, u"invalid zone"},
    {12040, u"number of rtus exceeds 255"},
    {13000, u"invalid request"},
    {13020, u"invalid rtu"},
    {13040, u"number of rtus exceeds 255"},
    {14010, u"error updating varnett database"},
    {14020, u"invalid rtu number"},
    {14030, u"invalid latiude or longitude value"},
    {15000, u"invalid request"},
    {15010, u"varnett url not provided"},
    {15020, u"varnett client url not provided"},
    {15030, u"internal error"},
};

// Widens char by char, which is correct for ASCII only; the callers here pass digits and a minus
// sign at most.
std::u16string Ascii(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// The scan is bounded by size because a field may be filled to its last byte without a terminator.
std::u16string FieldText(const char* field, size_t size) {
  size_t n = 0;
  while (n < size && field[n] != 0) ++n;
  return WidenApiText(std::string_view(field, n));
}

}  // namespace

// The view refers to a string literal and stays valid for the whole run.
std::u16string_view ApiResponseText(uint32_t code) {
  for (const CodeText& c : kCodeTexts) {
    if (c.code == code) return c.text;
  }
  return {};
}

bool AppendStatusBlock(ApiDocument& doc, uint32_t code, std::u16string_view source, const uint32_t* invalidRtus,
                       const char* eventId) {
  char digits[16];
  // Pads to five digits: 400 becomes "00400", while 11010 is unchanged.
  std::snprintf(digits, sizeof digits, "%05u", code);
  OpenObjectMember(doc, u"status");
  AppendStringMember(doc, u"message", code == 0 ? u"OK" : u"Error");
  AppendStringMember(doc, u"responsecode", Ascii(digits));
  AppendStringMember(doc, u"eventID", eventId != nullptr ? WidenApiText(eventId) : std::u16string());
  AppendStringMember(doc, u"description", ApiResponseText(code));
  AppendStringMember(doc, u"source", source);
  OpenObjectMember(doc, u"invaliddata");
  OpenArrayMember(doc, u"rtu");
  if (invalidRtus != nullptr) {
    // An array shorter than 512 must end with a 0: {17, 300, 0, 5} yields "17" and "300". The cast
    // prints numbers above 2,147,483,647 as negative.
    for (size_t i = 0; i < 512 && invalidRtus[i] != 0; ++i) AppendStringElement(doc, Ascii(std::to_string(static_cast<int32_t>(invalidRtus[i]))));  // "%d"
  }
  CloseArray(doc);
  CloseObject(doc);
  // The results of the single appends are not checked; this last close and refused() decide for
  // the whole block.
  return CloseObject(doc) && !doc.refused();
}

bool AppendStationBlock(ApiDocument& doc, std::u16string_view messageType) {
  const std::string ini = MainIniPath();
  const std::string version = platform::IniString("System", "Version", "0.0.0.0", ini);
  const std::string ossaryId = platform::IniString("rest", "ossaryid", "", ini);
  const std::string latitude = platform::IniString("system", "latitude", "", ini);
  const std::string longitude = platform::IniString("system", "longitude", "", ini);
  std::u16string unitId, unitName;
  {
    // The lock covers just the copying of the two fields, so the record is not touched once it is
    // released. Without a settings record both texts stay empty.
    platform::CriticalSectionLock lock(ActiveSettingsLock);
    if (ActiveSettings != nullptr) {
      unitId = FieldText(ActiveSettings->ownStationNumberText, sizeof ActiveSettings->ownStationNumberText);
      unitName = FieldText(ActiveSettings->stationName, sizeof ActiveSettings->stationName);
    }
  }
  OpenObjectMember(doc, u"varnett");
  if (!messageType.empty()) AppendStringMember(doc, u"messagetype", messageType);
  AppendStringMember(doc, u"version", WidenApiText(version));
  AppendStringMember(doc, u"unitid", unitId);
  AppendStringMember(doc, u"unitname", unitName);
  AppendStringMember(doc, u"ossaryid", WidenApiText(ossaryId));
  AppendStringMember(doc, u"latitude", WidenApiText(latitude));
  AppendStringMember(doc, u"longitude", WidenApiText(longitude));
  return CloseObject(doc) && !doc.refused();
}

void BuildErrorReply(ApiDocument& doc, const char* requestName, uint32_t code) {
  // Drops a partly built reply first, so that the error text does not follow half a document.
  doc.Clear();
  OpenObject(doc);
  AppendStringMember(doc, u"request", WidenApiText(requestName != nullptr ? requestName : ""));
  AppendStatusBlock(doc, code, u"Varnett: REST API", nullptr, nullptr);
  EndDocument(doc);
}
