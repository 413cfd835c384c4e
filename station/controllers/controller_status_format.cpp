// The siren controllers' status (unit types beginning with 'K' or containing
// "Whelen"): the common head, identification and communication blocks, the
// controller's sensor rows (some by model), the function rows with the
// controllers' codes, local activation, the result rows and two counters.
#include <string>
#include <string_view>

#include "platform/text.h"
#include "station/controllers/controller_family_blocks.h"
#include "station/controllers/siren_controller_formatters.h"
#include "station/controllers/status_format.h"

namespace {

constexpr const char* kModule = "statuskt";

constexpr int kPower = 376, kBattery = 226, kCharger = 385, kRectifier = 377, kIntrusion = 227;
constexpr int kMotorFuse = 238, kAudioCurrent = 378, kPressure = 379, kRotation = 382, kPartial = 1191;

// Callers pass the field's full size, which bounds the read to the field.
std::string Text(const char* field, size_t size) { return platform::FieldText(field, size); }

// The unit type the controller reported, with the rotating Whelen spelt out.
std::u16string ShownUnitType(const RtuRecord& rec) {
  const std::string reported = Text(rec.unitTypeCopy, sizeof rec.unitTypeCopy);
  // Compared as raw 8-bit text, where \xAE is the registered sign in code page 1252; the
  // conversion to UTF-16 comes after. Only the displayed name changes, and the model tests below
  // use the reported one.
  if (reported == "YLT Whelen\xAE Rot") return platform::Cp1252ToU16("YLT Whelen\xAE Rotating");
  return platform::Cp1252ToU16(reported);
}

// Takes the type as reported, not the text from ShownUnitType: the lengthened "Rotating" name is
// not in the list and would lose its rotation row.
bool HasRotation(std::string_view reported) {
  // Every controller type whose rotation the status decoder checks; "KTW 3917
  // 24vdc" (type 12) among them.
  static constexpr std::string_view kTypes[] = {"KTW 3 Motor",    "KTW 3917",       "KTW 3917 AC",
                                                "KTW 3917 24vdc", "YLT 3917 24vdc", "YLT Whelen\xAE Rot"};
  for (std::string_view type : kTypes) {
    // Whole names are compared, not prefixes, so each variant such as "KTW 3917 AC" needs its own
    // entry. A type that is not listed gets no rotation row.
    if (reported == type) return true;
  }
  return false;
}

// A sensor row from a "Pass"/"Fail" text.
void PassFailRow(StatusFormatCall& call, bool shown, int label, std::u16string_view key, const char* text,
                 size_t size, const SYSTEMTIME& changed) {
  const std::u16string name = StatusFormatCall::UiText(label);
  // A row that does not apply is still announced to the call by its label, so the call knows of it
  // in every mode.
  if (!shown) {
    call.Skipped(name);
    return;
  }
  StatusField field;
  field.label = name;
  field.key = key;
  // Only the exact text "Fail" counts as a failure; an empty field therefore shows as Pass.
  field.word = PassOrFail(Text(text, size) != "Fail");
  field.time = StoredTime(changed);
  field.changed = call.ChangedText(text, size);
  call.Status(field);
}

// The audio current result: "Reset", else the latch: 0 Pass, 2 Partial
// (orange), any other value Fail.
StatusWord AudioCurrentWord(const RtuRecord& rec) {
  // The text "Reset" wins over the latch: with "Reset" and latch 2 the row says Reset, not
  // Partial. For any other text the latch alone decides.
  if (Text(rec.audioCurrentText, sizeof rec.audioCurrentText) == "Reset") return ResetWord();
  if (rec.audioCurrentLatch == 0) return PassWord();
  if (rec.audioCurrentLatch == 2) return {StatusFormatCall::UiText(kPartial), u"Partial", kColourOrange};
  return FailWord();
}

void AudioCurrentRow(StatusFormatCall& call, bool shown) {
  const RtuRecord& rec = call.rec();
  const std::u16string label = StatusFormatCall::UiText(kAudioCurrent);
  if (!shown) {
    call.Skipped(label);
    return;
  }
  StatusField field;
  field.label = label;
  // The two leading spaces indent the window label only; the plain label stays in use elsewhere.
  field.windowLabel = u"  " + label;
  field.key = u"audiocurrent";
  field.word = AudioCurrentWord(rec);
  // Timed by the unit's own clock stamp, whereas the Pass/Fail sensor rows use a stored change
  // time.
  field.time = StampTime(rec.unitClock, rec.rtuClockYear);
  field.changed = call.ChangedText(rec.audioCurrentText, sizeof rec.audioCurrentText);
  call.Status(field);
}

void ResultRowIf(StatusFormatCall& call, bool shown, int label, std::u16string_view key, const char* text,
                 size_t size) {
  if (shown) {
    call.ResultRow(StatusFormatCall::UiText(label), key, text, size);
  } else {
    call.Skipped(StatusFormatCall::UiText(label));
  }
}

}  // namespace

void FormatControllerStatus(HWND window, int32_t mode, const RtuRecord* rec, char16_t* json, char16_t* text1,
                            char16_t* text2) {
  FormatControllerStatusFrom(nullptr, window, mode, rec, json, text1, text2);
}

void FormatControllerStatusFrom(const StatusFormatSources* sources, HWND window, int32_t mode, const RtuRecord* rec,
                                char16_t* json, char16_t* text1, char16_t* text2) {
  // Leaves before the call object is built, so a null record produces no output at all.
  if (rec == nullptr) return;
  StatusFormatCall call(sources, window, mode, rec, json, text1, text2, kModule);
  // When the head blocks return false the rows are left out, but Finish still runs.
  if (call.HeadBlocks()) {
    const std::string reported = Text(rec->unitTypeCopy, sizeof rec->unitTypeCopy);
    // Gates the sensor and result rows only. Identification, communication, time sync, function
    // rows and counters are written either way.
    const bool sensors = !call.sensorsSkipped();
    // Indexed by the ChangeTime values of decoder_helpers.h: 1 power, 2 battery, 4 intrusion, 5
    // motor fuse, 6 charger, 7 rectifier.
    const auto& times = rec->changeTimes;

    // The calls from here on set the order of the rows in the output, so moving one moves its row.
    call.RtuVersion();
    call.UnitType(ShownUnitType(*rec));
    call.RtuTime();
    call.TimeEncryption();
    call.LastComm();
    call.Channels();

    PassFailRow(call, sensors, kPower, u"power", rec->powerText, sizeof rec->powerText, times[1]);
    PassFailRow(call, sensors, kBattery, u"battery", rec->batteryText, sizeof rec->batteryText, times[2]);
    // The charger row needs bit 1 of the option bits: 0x02 or 0x03 shows it, 0x01 skips it.
    PassFailRow(call, sensors && (rec->optionBits & 0x02) != 0, kCharger, u"charger", rec->chargerText,
                sizeof rec->chargerText, times[6]);
    // The rectifier result is held in pressureText, which the pressure row below also reads. The
    // two rows require different exact unit types, so one record never shows the field under both
    // labels.
    PassFailRow(call, sensors && reported == "KTW 3917 AC", kRectifier, u"rectifier", rec->pressureText,
                sizeof rec->pressureText, times[7]);
    {
      const std::u16string label = StatusFormatCall::UiText(kIntrusion);
      if (sensors) {
        StatusField field;
        field.label = label;
        field.key = u"intrusion";
        // Only the exact text "Closed" counts as closed, so an empty field shows as Open.
        field.word = DoorWord(Text(rec->doorText, sizeof rec->doorText) == "Closed");
        field.time = StoredTime(times[4]);
        field.changed = call.ChangedText(rec->doorText, sizeof rec->doorText);
        call.Status(field);
      } else {
        call.Skipped(label);
      }
    }
    call.TimeSync();
    {
      const std::u16string label = StatusFormatCall::UiText(kMotorFuse);
      if (sensors && rec->motorPowerReporting != 0) {
        StatusField field;
        field.label = label;
        field.key = u"motorfuse";
        // Zero is Pass and any other value Fail; the row appears only for a unit that reports
        // motor power.
        field.word = PassOrFail(rec->familyStatusFlag == 0);
        field.time = StoredTime(times[5]);
        field.changed = call.Changed(rec->familyStatusFlag);
        call.Status(field);
      } else {
        call.Skipped(label);
      }
    }
    call.EmptyRow();

    ControllerFunctionRunning(call, true);
    ControllerLastFunctionBase(call);
    // Completed with the year kept in the record, unlike SimpleStampTime. The same time serves the
    // report line and the other modes, so it is passed twice.
    const StatusTime unitClock = StampTime(rec->unitClock, rec->rtuClockYear);
    ControllerLastFunctionRtu(call, unitClock, unitClock);
    call.ActivationCheck();
    call.LocalActivation();
    AudioCurrentRow(call, sensors);
    ResultRowIf(call, sensors && reported == "KTW 3 Motor", kPressure, u"pressure", rec->pressureText,
                sizeof rec->pressureText);
    ResultRowIf(call, sensors && HasRotation(reported), kRotation, u"rotation", rec->rotationText,
                sizeof rec->rotationText);
    call.EmptyRow();
    call.Counters(false);
  }
  // Runs whether or not the rows were written, and comes last because it closes the call.
  call.Finish();
}
