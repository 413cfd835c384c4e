// The base units' status: communication and the result of the clock check.
#include "platform/text.h"
#include "station/controllers/controller_family_blocks.h"
#include "station/controllers/siren_controller_formatters.h"
#include "station/controllers/status_format.h"

namespace {
constexpr const char* kModule = "base";
}  // namespace

void FormatBaseStatus(HWND window, int32_t mode, const RtuRecord* rec, char16_t* json, char16_t* text1,
                      char16_t* text2) {
  FormatBaseStatusFrom(nullptr, window, mode, rec, json, text1, text2);
}

void FormatBaseStatusFrom(const StatusFormatSources* sources, HWND window, int32_t mode, const RtuRecord* rec,
                          char16_t* json, char16_t* text1, char16_t* text2) {
  if (rec == nullptr) return;
  StatusFormatCall call(sources, window, mode, rec, json, text1, text2, kModule);
  // The mode text has no JSON line for a base unit.
  if (call.HeadBlocks(false)) {
    call.UnitType(platform::Cp1252ToU16(platform::FieldText(rec->unitType, sizeof rec->unitType)));
    // The clock rows stay out of the window while the last reply carried no time.
    SimpleRtuTime(call, true);
    call.LastComm();
    call.Channels();
    const RtuTimeStamp& stamp = rec->lastReportStamp;
    const bool stampSet = stamp.minute != 0 || stamp.hour != 0 || stamp.day != 0 || stamp.month != 0;
    if (stampSet || !call.Is(StatusFormatMode::Window)) call.TimeSync();
  }
  call.Finish();
}
