// The DIV-800 satellite terminals' status: communication, the DC input,
// power, isolated power, three digital inputs, the satellite signal, the
// function rows with the controllers' codes, audio current and three counters.
#include <cstring>
#include <string>

#include "platform/sync.h"
#include "platform/text.h"
#include "station/controllers/controller_family_blocks.h"
#include "station/controllers/siren_controller_formatters.h"
#include "station/controllers/status_format.h"
#include "station/core/channel_settings.h"
#include "station/core/station_globals.h"

namespace {

constexpr const char* kModule = "div-800";
// Numbers of the label texts that UiText looks up. DigitalInputs adds 0 to 2 to kDigital2, so 445
// and 446 have to be the labels of the next two inputs.
constexpr int kDcVolts = 439, kPower = 376, kIsoPower = 443, kDigital2 = 444, kInput = 966;
constexpr int kSatelliteSignal = 448, kAudioCurrent = 378;
constexpr int kAlertCount = 449, kCancelCount = 450, kQuietTestCount = 451;

// The terminal's points: a u32 at the start of each 24-byte entry from 26580.
enum TerminalPoint : size_t {
  // The trailing underscore keeps the three counter points apart from the label constants of the
  // same names above, which share this scope.
  kCancelCount_ = 0,
  kAlertCount_ = 1,
  kQuietTestCount_ = 2,
  kDcInputRaw = 3,
  kAudioCurrentFlag = 4,
  kDigitalInput0 = 5,  // inputs 2 to 4 of the terminal: points 5 to 7
  kPowerFlag = 8,
  kIsoPowerFlag = 9,
};
// Six words for each point, so the power flag, point 8, is word 48 of digitalRadioStatus.
constexpr size_t kWordsPerPoint = 24 / sizeof(uint32_t);

// Gives a reference to the word inside the record, so that callers pass Changed the field itself
// and not a temporary copy.
const uint32_t& Point(const RtuRecord& rec, size_t point) { return rec.digitalRadioStatus[point * kWordsPerPoint]; }

constexpr size_t kSignalLevelOffset = 25832;  // i32 in dB
int32_t SignalLevel(const RtuRecord& rec) {
  int32_t level = 0;
  // Copied bytewise because the level is addressed by its byte offset in the record, not through a
  // typed member.
  std::memcpy(&level, reinterpret_cast<const uint8_t*>(&rec) + kSignalLevelOffset, sizeof level);
  return level;
}

bool SatelliteChannelInUse() {
  // The settings are shared, so the lock is held for the lookup and released before any row is
  // written.
  platform::CriticalSectionLock hold(ActiveSettingsLock);
  return IsChannelModeInUse(kChannelSkyWave);
}

// A plain field whose window row and JSON object carry the last communication time.
void TimedPlain(StatusFormatCall& call, int label, std::u16string_view key, std::u16string_view member,
                const std::u16string& value, bool shown) {
  const std::u16string name = StatusFormatCall::UiText(label);
  const StatusTime lastComm = StoredTime(call.rec().changeTimes[0]);
  switch (call.mode()) {
    case StatusFormatMode::Window:
      if (shown) call.WindowRow({name, value, WindowTimeText(lastComm, true)}, 0);
      break;
    case StatusFormatMode::Report:
      if (shown) call.Report(platform::FormatW(u"%-25s%s", name, value), 0);
      break;
    case StatusFormatMode::Json:
      if (shown) {
        call.Json(platform::FormatW(u"\"%s\":{\r\n\"%s\":\"%s\",\r\n\"time\":\"%s\"\r\n},\r\n", key, member,
                                    JsonEscape(value), IsoTimeText(lastComm)));
      }
      break;
    case StatusFormatMode::CsvLog:
      // The cell is written even when the field is not shown, with an empty value. The header and
      // the value line thus keep the same columns whatever the settings are; the other three forms
      // leave the field out.
      call.Csv(name, shown ? std::u16string_view(value) : std::u16string_view());
      break;
  }
}

void FlagRow(StatusFormatCall& call, int label, std::u16string_view key, size_t point, const SYSTEMTIME& changed) {
  const RtuRecord& rec = call.rec();
  StatusField field;
  field.label = StatusFormatCall::UiText(label);
  field.key = key;
  // Zero is a pass and any other value a fail, so the all-ones word of a set flag needs no special
  // case.
  field.word = PassOrFail(Point(rec, point) == 0);
  field.time = StoredTime(changed);
  field.changed = call.Changed(Point(rec, point));
  call.Status(field);
}

// Digital inputs 2 to 4, blue whether open or closed; in JSON one array.
void DigitalInputs(StatusFormatCall& call) {
  const RtuRecord& rec = call.rec();
  call.BeginJsonArray(u"digitalinputs");
  for (size_t k = 0; k < 3; ++k) {
    const size_t point = kDigitalInput0 + k;
    const bool open = Point(rec, point) != 0;
    StatusWord word = DoorWord(!open);
    // DoorWord brings its own colour for open and closed. It is replaced here because neither
    // state of these inputs is a fault.
    word.colour = kColourBlue;
    const std::u16string windowLabel = StatusFormatCall::UiText(kDigital2 + static_cast<int>(k));
    // The same input has two names: the window and JSON use the label text, such as Digital #2,
    // while the report and the CSV line number the inputs from 1, so that one is Input1 there.
    const std::u16string inputLabel =
        platform::FormatW(u"%s%d", StatusFormatCall::UiText(kInput), static_cast<int>(k + 1));
    const StatusTime time = StoredTime(rec.changeTimes[10 + k]);
    switch (call.mode()) {
      case StatusFormatMode::Window:
        call.WindowRow({windowLabel, word.shown, WindowTimeText(time, true)}, ColourWord(1, word.colour));
        break;
      case StatusFormatMode::Report:
        call.Report(platform::FormatW(u"%-25s%s", inputLabel, word.shown), 0);
        break;
      case StatusFormatMode::Json:
        call.Json(platform::FormatW(
            u"{\r\n\"name\":\"%s\",\r\n\"status\":\"%s\",\r\n\"color\":\"%s\",\r\n\"time\":\"%s\",\r\n"
            u"\"changed\":%s\r\n},\r\n",
            JsonEscape(windowLabel), word.english, StatusColourName(word.colour), IsoTimeText(time),
            call.Changed(Point(rec, point)) ? u"true" : u"false"));
        break;
      case StatusFormatMode::CsvLog:
        call.Csv(inputLabel, word.shown);
        break;
    }
  }
  call.EndJsonArray();
}

void Counter(StatusFormatCall& call, int label, std::u16string_view key, uint32_t value) {
  // Pads to five digits, so 5 gives 00005; a larger number such as 123456 is written whole, not
  // cut.
  call.Plain(StatusFormatCall::UiText(label), key, platform::FormatW(u"%05u", value));
}

}  // namespace

void FormatSatelliteTerminalStatus(HWND window, int32_t mode, const RtuRecord* rec, char16_t* json, char16_t* text1,
                                   char16_t* text2) {
  FormatSatelliteTerminalStatusFrom(nullptr, window, mode, rec, json, text1, text2);
}

void FormatSatelliteTerminalStatusFrom(const StatusFormatSources* sources, HWND window, int32_t mode,
                                       const RtuRecord* rec, char16_t* json, char16_t* text1, char16_t* text2) {
  // Leaves before the call object exists, so a null record produces no output in any mode, not
  // even an empty window content.
  if (rec == nullptr) return;
  StatusFormatCall call(sources, window, mode, rec, json, text1, text2, kModule);
  // When the head blocks say that nothing more applies to the unit, the rows are left out but
  // Finish still runs at the end.
  if (call.HeadBlocks()) {
    call.RtuVersion();
    call.UnitType(platform::Cp1252ToU16(platform::FieldText(rec->unitTypeCopy, sizeof rec->unitTypeCopy)));
    call.LastComm();
    call.Channels();

    // The divisor turns counts into volts: 205 / 17.0667 is 12.01, shown as 12.0. The format pads
    // to four characters, so 85 counts show as 05.0.
    TimedPlain(call, kDcVolts, u"analoginput", u"volts",
               platform::FormatW(u"%04.1f", Point(*rec, kDcInputRaw) / 17.0667), true);
    FlagRow(call, kPower, u"power", kPowerFlag, rec->changeTimes[1]);
    FlagRow(call, kIsoPower, u"isopower", kIsoPowerFlag, rec->changeTimes[16]);
    DigitalInputs(call);
    TimedPlain(call, kSatelliteSignal, u"satellitesignal", u"signal",
               platform::FormatW(u"%ddb", SignalLevel(*rec)), SatelliteChannelInUse());
    call.EmptyRow();

    // The unit's clock of its last function: the report completes it with its
    // year byte, the other forms with the current year and seconds.
    const StatusTime withYear = StampTime(rec->unitClock, rec->rtuClockYear);
    const StatusTime simple = SimpleStampTime(rec->unitClock);
    ControllerFunctionRunning(call, false);
    ControllerLastFunctionBase(call);
    ControllerLastFunctionRtu(call, withYear, simple);
    {
      const std::u16string label = StatusFormatCall::UiText(89);
      if (call.failedToSoundCheck()) {
        StatusField field;
        field.label = label;
        // The window indents this row under the last function; the report and the CSV line take
        // the plain label.
        field.windowLabel = u"  " + label;
        field.key = u"lastactivation";
        field.word = PassOrFail(rec->lastActivationFlags == 0);
        field.time = simple;
        field.changed = call.Changed(rec->lastActivationFlags);
        call.Status(field);
      } else {
        // With the check off the row is left out, yet its CSV cell remains so that the columns
        // after it do not shift.
        call.Skipped(label);
      }
    }
    {
      StatusField field;
      field.label = StatusFormatCall::UiText(kAudioCurrent);
      field.windowLabel = u"  " + field.label;
      field.key = u"audiocurrent";
      if (Point(*rec, kAudioCurrentFlag) == 0) {
        field.word = PassWord();
      } else {
        // A failure reported while no function is known (255) shows as Reset, in line with the
        // decoder, which stores such a failure without counting it.
        field.word = rec->secondFunction == 255 ? ResetWord() : FailWord();
      }
      field.time = simple;
      field.changed = call.Changed(Point(*rec, kAudioCurrentFlag));
      call.Status(field);
    }
    call.EmptyRow();
    // The display order is alerts, cancels, quiet tests, while the points are stored with cancels
    // first.
    Counter(call, kAlertCount, u"alertcount", Point(*rec, kAlertCount_));
    Counter(call, kCancelCount, u"cancelcount", Point(*rec, kCancelCount_));
    Counter(call, kQuietTestCount, u"quiettestcount", Point(*rec, kQuietTestCount_));
  }
  call.Finish();
}
