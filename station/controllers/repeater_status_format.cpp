// The repeaters' status ("KTW Repeater"): communication, then power, battery,
// charger and door unless the repeater is two-way without sensors.
#include <algorithm>
#include <string>

#include "platform/text.h"
#include "station/controllers/controller_family_blocks.h"
#include "station/controllers/siren_controller_formatters.h"
#include "station/controllers/status_format.h"

namespace {

constexpr const char* kModule = "repeater";
constexpr int kPower = 376, kBattery = 226, kCharger = 385, kIntrusion = 227;

std::string Text(const char* field, size_t size) { return platform::FieldText(field, size); }

void SensorRow(StatusFormatCall& call, int label, std::u16string_view key, const StatusWord& word,
               const SYSTEMTIME& changed, const char* text, size_t size) {
  StatusField field;
  field.label = StatusFormatCall::UiText(label);
  field.key = key;
  field.word = word;
  field.time = StoredTime(changed);
  field.changed = call.ChangedText(text, size);
  call.Status(field);
}

// Removes the list's last row when it is the empty row of the channel block.
void TakeBackEmptyRow(StatusFormatCall& call) {
  if (!call.Is(StatusFormatMode::Window)) return;
  for (StatusList& list : call.window().lists) {
    if (list.id != kStatusList || list.rows.empty()) continue;
    const StatusListRow& last = list.rows.back();
    const bool empty = last.itemData == 0 && std::all_of(last.columns.begin(), last.columns.end(),
                                                          [](const std::u16string& c) { return c.empty(); });
    if (empty) list.rows.pop_back();
  }
}

}  // namespace

void FormatRepeaterStatus(HWND window, int32_t mode, const RtuRecord* rec, char16_t* json, char16_t* text1,
                          char16_t* text2) {
  FormatRepeaterStatusFrom(nullptr, window, mode, rec, json, text1, text2);
}

void FormatRepeaterStatusFrom(const StatusFormatSources* sources, HWND window, int32_t mode, const RtuRecord* rec,
                              char16_t* json, char16_t* text1, char16_t* text2) {
  if (rec == nullptr) return;
  StatusFormatCall call(sources, window, mode, rec, json, text1, text2, kModule);
  if (call.HeadBlocks()) {
    call.RtuVersion();
    call.UnitType(platform::Cp1252ToU16(Text(rec->unitTypeCopy, sizeof rec->unitTypeCopy)));
    SimpleRtuTime(call, false);
    call.LastComm();
    call.Channels();
    // Two-way without sensors: the output ends with the channel rows, in
    // every mode (the CSV line of such a repeater is four cells shorter), so
    // the empty row the channel block ends with is taken back.
    if (call.communicationModeText() == u"3") {
      TakeBackEmptyRow(call);
    } else {
      const auto& times = rec->changeTimes;
      SensorRow(call, kPower, u"power", PassOrFail(Text(rec->powerText, sizeof rec->powerText) != "Fail"), times[1],
                rec->powerText, sizeof rec->powerText);
      SensorRow(call, kBattery, u"battery", PassOrFail(Text(rec->batteryText, sizeof rec->batteryText) != "Fail"),
                times[2], rec->batteryText, sizeof rec->batteryText);
      SensorRow(call, kCharger, u"charger", PassOrFail(Text(rec->chargerText, sizeof rec->chargerText) != "Fail"),
                times[6], rec->chargerText, sizeof rec->chargerText);
      SensorRow(call, kIntrusion, u"intrusion", DoorWord(Text(rec->doorText, sizeof rec->doorText) == "Closed"),
                times[4], rec->doorText, sizeof rec->doorText);
    }
  }
  call.Finish();
}
