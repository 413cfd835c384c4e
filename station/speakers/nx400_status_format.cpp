// The NX400 family's status (Orvalent-NX400, Orvalent-NX35, LN300): the
// ambient level before the mode text, the shared blocks, ISO power, SD card,
// four named inputs, the function rows with this family's codes, audio
// current, local activation, saved messages, counters and amplifier 1.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/text.h"
#include "station/controllers/controller_family_blocks.h"
#include "station/controllers/status_format.h"
#include "station/speakers/nx400_record.h"
#include "station/speakers/nx400_status.h"
#include "station/speakers/orvalent_ini.h"

namespace {

constexpr const char* kModule = "nx400";
constexpr int kTextQuietTest = 54, kTextSdCard = 234,
              kTextAudioCurrent = 378, kTextReset = 442, kTextIsoPower = 443, kTextFunctionRunning = 452,
              kTextUnitArmed = 453, kTextStandby = 454, kTextActive = 478, kTextSavedDvCount = 479,
              kTextDigitalVoice = 727, kTextPublicAddress = 729, kTextAmp = 813,
              kTextAmbient = 955, kTextVolts = 960, kTextAmps = 961, kTextInput = 966, kTextSirenTone = 1060,
              kTextInactive = 1083, kTextTimeSync = 178;
// Codes 0 to 49 take their text from ControllerFunctionText. From 50 up, the switch in
// FunctionText decides, so code 50 already counts as unlisted.
constexpr uint32_t kNamedCodes = 50;

std::u16string Text(int slot) { return StatusFormatCall::UiText(slot); }
// N is deduced from the array, so the read is bounded by the field's own size. A pointer does not
// match this template; the amplifier texts therefore pass their length explicitly.
template <size_t N>
std::string Field(const char (&field)[N]) {
  return platform::FieldText(field, N);
}

// The three columns of this family's function codes.
enum class FunctionColumn { kRunning, kBase, kRtu };

// The column decides which special codes keep their name: 245 and 254 in all three, 242 and 243 in
// all but kBase, 253 only in kRunning. A case that breaks out of the switch ends as Reset. Code
// 253 thus reads Unit Armed as the running function but Reset as a last function, and the unlisted
// 255 reads Standby or Reset in the same way.
FamilyFunctionText FunctionText(uint32_t code, FunctionColumn column) {
  if (code < kNamedCodes) return ControllerFunctionText(code, column == FunctionColumn::kRunning);
  const bool running = column == FunctionColumn::kRunning;
  switch (code) {
    case 242:
      if (column != FunctionColumn::kBase) return {Text(kTextDigitalVoice), u"Digital Voice"};
      break;
    case 243:
      if (column != FunctionColumn::kBase) return {Text(kTextSirenTone), u"Siren Tone"};
      break;
    case 245: return {Text(kTextPublicAddress), u"Public Address"};
    case 253:
      if (running) return {Text(kTextUnitArmed), u"Unit Armed"};
      break;
    case 254: return {Text(kTextQuietTest), u"Quiet Test"};
    default:
      if (running) return {Text(kTextStandby), u"Standby"};
      break;
  }
  return {Text(kTextReset), u"Reset"};
}

// The unit's last-function clock completed without its year byte; the JSON
// time of the last function carries seconds 00.
StatusTime RtuClockTime(const RtuRecord& rec) { return SimpleStampTime(rec.unitClock); }

// Input i's name: orvalent.ini name<i> of the RTU's section, else "Input i".
std::u16string InputName(const platform::IniSnapshot* file, const StatusFormatCall& call, uint32_t i) {
  return OrvalentInputName(file, call.rtuNumber(), i, platform::FormatW(u"%s %d", Text(kTextInput), i));
}

// Handed to HeadBlocks as a callback, which places it ahead of the mode text. In window mode the
// level goes to a bar and a text control and no row is added. The number is padded to two digits
// but not cut: 7 gives "07 dB" and 112 gives "112 dB".
void Ambient(StatusFormatCall& call) {
  const uint8_t level = nx400::AmbientSoundLevel(call.rec());
  const std::u16string text = platform::FormatW(u"%02d dB", level);
  if (call.Is(StatusFormatMode::Window)) {
    call.window().Control(kNx400AmbientBar).position = level;
    call.window().Control(kNx400AmbientText).text = text;
    return;
  }
  call.Plain(Text(kTextAmbient), u"ambient", text);
}

// The stamp holds only minute, hour, day and month, so SimpleStampTime has to complete it. Both
// texts come from that one completed time and so describe the same moment; the ISO form takes the
// argument that the function row uses for its English word.
void RtuTime(StatusFormatCall& call) {
  const StatusTime time = SimpleStampTime(call.rec().lastReportStamp);
  const std::u16string iso = IsoTimeText(time);
  call.Plain(Text(176), u"rtutime", WindowTimeText(time, false), &iso, !call.dtmfTwoWay());
}

// A status row of this family, or, when not shown, its CSV label and an
// empty cell. indented: the window's "  %s" label below the last function.
void StatusRow(StatusFormatCall& call, bool shown, int label, bool indented, std::u16string_view key,
               StatusWord word, const StatusTime& time, bool changed) {
  // Calling Skipped instead of just returning keeps the CSV columns in line between units that
  // have this row and units that do not.
  if (!shown) {
    call.Skipped(Text(label));
    return;
  }
  StatusField f;
  f.label = Text(label);
  // Only the window label gets the two spaces; f.label stays plain for the other uses.
  if (indented) f.windowLabel = u"  " + f.label;
  f.key = std::u16string(key);
  f.word = std::move(word);
  f.time = time;
  f.changed = changed;
  call.Status(f);
}

// The stored byte is a failure flag, so zero means Pass. The row depends on unitType, whereas the
// unit type row prints unitTypeCopy, which the decoder sets from the model digit in the reply.
void IsoPower(StatusFormatCall& call) {
  const RtuRecord& rec = call.rec();
  StatusRow(call, Field(rec.unitType) != "Orvalent-NX35", kTextIsoPower, false, u"isopower",
            PassOrFail(nx400::IsoPowerFail(rec) == 0), StoredTime(nx400::IsoPowerChangeTime(rec)),
            call.Changed(nx400::IsoPowerFail(rec)));
}

// The latch is a failure flag as well: zero gives Pass. The decoder clears it while the card is
// not monitored, so a Pass would mean nothing then and the row is left out.
void SdCard(StatusFormatCall& call) {
  const RtuRecord& rec = call.rec();
  StatusRow(call, nx400::SdCardMonitor(rec) != 0, kTextSdCard, false, u"sdcard",
            PassOrFail(nx400::SdCardFailLatch(rec) == 0), StoredTime(nx400::SdCardChangeTime(rec)),
            call.Changed(nx400::SdCardFailLatch(rec)));
}

void Inputs(StatusFormatCall& call) {
  const RtuRecord& rec = call.rec();
  // own gives a loaded snapshot somewhere to live. It is declared outside the loop because file
  // may point into it and is used for all the inputs.
  std::optional<platform::IniSnapshot> own;
  const platform::IniSnapshot* file = OrvalentIniOnce(call.orvalentIni(), own);
  call.BeginJsonArray(u"inputs");
  for (uint32_t i = 1; i <= nx400::kInputs; ++i) {
    const bool active = nx400::InputState(rec, i) != 0;
    const StatusWord word = active ? StatusWord{Text(kTextActive), u"Active", kColourBlue}
                                   : StatusWord{Text(kTextInactive), u"Inactive", kColourBlue};
    const StatusTime time = StoredTime(nx400::InputChangeTime(rec, i));
    const std::u16string name = InputName(file, call, i);
    switch (call.mode()) {
      case StatusFormatMode::Window:
        call.WindowRow({name, word.shown, WindowTimeText(time, true)}, ColourWord(1, word.colour));
        break;
      case StatusFormatMode::Report:
        call.Report(platform::FormatW(u"%-25s%s", name, word.shown), 0);
        break;
      case StatusFormatMode::Json: {
        std::u16string object = u"{\r\n";
        // The name can come from the ini file and may hold quotes or backslashes, so it is
        // escaped; the status and colour are fixed words.
        object += platform::FormatW(u"\"name\":\"%s\",\r\n", JsonEscape(name));
        object += platform::FormatW(u"\"status\":\"%s\",\r\n", word.english);
        object += platform::FormatW(u"\"color\":\"%s\",\r\n", StatusColourName(word.colour));
        object += platform::FormatW(u"\"time\":\"%s\",\r\n", IsoTimeText(time));
        object += platform::FormatW(u"\"changed\":%s\r\n", call.Changed(rec.inputs[i - 1].state) ? u"true" : u"false");
        object += u"},\r\n";
        call.Json(object);
        break;
      }
      case StatusFormatMode::CsvLog:
        // The CSV label is the generic word and number, such as "Input3", not the configured name,
        // so renaming an input does not change the column heading.
        call.Csv(platform::FormatW(u"%s%d", Text(kTextInput), i), word.shown);
        break;
    }
  }
  call.EndJsonArray();
}

// The time shown is the unit's last-function clock, not the audio-current change time that the
// decoder stores. The row is indented because it belongs to the last function above it.
void AudioCurrent(StatusFormatCall& call) {
  const RtuRecord& rec = call.rec();
  StatusRow(call, !nx400::NoAudioCurrentSensing(rec), kTextAudioCurrent, true, u"audio",
            ResultWord(Field(rec.audioCurrentText)), RtuClockTime(rec),
            call.ChangedText(rec.audioCurrentText, sizeof rec.audioCurrentText));
}

void SavedVoiceCount(StatusFormatCall& call) {
  const RtuRecord& rec = call.rec();
  // This is the reverse of the condition in SdCard, so a record shows either the card row or the
  // count. The decoder takes both from reply byte 24: with the card monitored, a 1 there means
  // failure; otherwise the byte is a number of messages.
  if (nx400::SdCardMonitor(rec) != 0) {
    call.Skipped(Text(kTextSavedDvCount));
    return;
  }
  call.Plain(Text(kTextSavedDvCount), u"saveddvcount", platform::FormatW(u"%05u", nx400::SavedVoiceCount(rec)),
             nullptr, !call.dtmfTwoWay());
}

// Any colour other than red and blue gives a green bar.
uint32_t BarColour(StatusColour colour) {
  switch (colour) {
    case kColourRed: return kBarRed;
    case kColourBlue: return kNx400BarBlue;
    default: return kBarGreen;
  }
}

// The amplifier has no status of its own: its word, bar colours and changed mark all come from the
// audio-current text. Only the voltage and current are read from its status entry.
void Amplifier(StatusFormatCall& call) {
  const RtuRecord& rec = call.rec();
  const RtuStatusEntry& amp = rec.statusEntries[0];  // amplifier 1: voltage text at +0, current text at +8
  const std::string volts = platform::FieldText(reinterpret_cast<const char*>(amp.values), kAmplifierValueText);
  const std::string amps =
      platform::FieldText(reinterpret_cast<const char*>(amp.values) + kAmplifierValueText, kAmplifierValueText);
  // The narrow strings are kept beside these wide copies because Nx400Thousandths parses the
  // narrow form for the bars.
  const std::u16string v = platform::Cp1252ToU16(volts);
  const std::u16string a = platform::Cp1252ToU16(amps);
  const StatusWord word = ResultWord(Field(rec.audioCurrentText));
  const bool dtmf = call.dtmfTwoWay();
  switch (call.mode()) {
    case StatusFormatMode::Window: {
      // In the DTMF two-way test the window controls are left untouched and the JSON omits voltage
      // and current, while the report and CSV forms still print both values.
      if (dtmf) break;
      StatusWindowContent& w = call.window();
      w.Control(kNx400VoltageText).text = platform::FormatW(u"%s %s", v, Text(kTextVolts));
      w.Control(kNx400CurrentText).text = platform::FormatW(u"%s %s", a, Text(kTextAmps));
      StatusControl& voltageBar = w.Control(kNx400VoltageBar);
      // Bar positions are in thousandths, so the text "12.34" puts the bar at 12340 and an empty
      // text puts it at 0.
      voltageBar.position = Nx400Thousandths(volts);
      voltageBar.barColour = BarColour(word.colour);
      StatusControl& currentBar = w.Control(kNx400CurrentBar);
      currentBar.position = Nx400Thousandths(amps);
      currentBar.barColour = BarColour(word.colour);
      break;
    }
    case StatusFormatMode::Report:
      call.Report(platform::FormatW(u"%-25s%s  %sV  %sA", Text(kTextAmp), word.shown, v, a), word.colour);
      break;
    case StatusFormatMode::Json: {
      // The array holds one object and is opened and closed by hand here. "changed" comes last and
      // has no comma after it, so leaving out the voltage and current members still gives
      // well-formed JSON.
      std::u16string text = u"\"amplifiers\":[\r\n{\r\n\"number\":\"01\",\r\n";
      text += platform::FormatW(u"\"status\":\"%s\",\r\n", word.english);
      text += platform::FormatW(u"\"color\":\"%s\",\r\n", StatusColourName(word.colour));
      if (!dtmf) {
        text += platform::FormatW(u"\"voltage\":\"%s\",\r\n", JsonEscape(v));
        text += platform::FormatW(u"\"current\":\"%s\",\r\n", JsonEscape(a));
      }
      text += platform::FormatW(u"\"changed\":%s\r\n}\r\n],\r\n",
                                call.ChangedText(rec.audioCurrentText, sizeof rec.audioCurrentText) ? u"true" : u"false");
      call.Json(text);
      break;
    }
    case StatusFormatMode::CsvLog:
      call.Csv(Text(kTextAmp), platform::FormatW(u"%s  %sV  %sA", word.shown, v, a));
      break;
  }
}

}  // namespace

void FormatNx400Status(HWND window, int32_t mode, const RtuRecord* rec, char16_t* json, char16_t* text1,
                       char16_t* text2) {
  FormatNx400StatusFrom(nullptr, window, mode, rec, json, text1, text2);
}

void FormatNx400StatusFrom(const StatusFormatSources* sources, HWND window, int32_t mode, const RtuRecord* rec,
                           char16_t* json, char16_t* text1, char16_t* text2) {
  // A null record returns before the call object exists, so neither the field blocks nor Finish
  // run.
  if (rec == nullptr) return;
  StatusFormatCall call(sources, window, mode, rec, json, text1, text2, kModule);
  // A false result from HeadBlocks skips the field blocks, but Finish below still runs. The order
  // of the calls inside is the order of the rows and CSV columns.
  if (call.HeadBlocks(true, [&call] { Ambient(call); })) {
    call.RtuVersion();
    call.UnitType(platform::Cp1252ToU16(Field(rec->unitTypeCopy)));
    RtuTime(call);
    call.TimeEncryption();
    call.LastComm();
    call.Channels();
    // The decoder updates the time-sync text only while this check is ENABLED, so with the check
    // off the text could be an old result. The skipped cell keeps its column.
    if (Field(rec->timeCheckEnable) == "ENABLED") {
      call.TimeSync();
    } else {
      call.Skipped(Text(kTextTimeSync));
    }
    IsoPower(call);
    SdCard(call);
    Inputs(call);
    call.EmptyRow();
    const FamilyFunctionText running = FunctionText(rec->runningFunction, FunctionColumn::kRunning);
    call.Plain(Text(kTextFunctionRunning), u"functionrunning", running.shown, &running.english);
    // With kBase, codes 242 and 243 read Reset here, though the unit's own last-function row below
    // names them.
    ControllerLastFunctionBase(call, [](uint32_t code) { return FunctionText(code, FunctionColumn::kBase); });
    // Blocks 17 and 19 take the unit clock completed without its year byte.
    call.SetUnitClockTime(RtuClockTime(*rec));
    // A separate copy, so that zeroing the seconds leaves the time given to SetUnitClockTime as it
    // was.
    StatusTime clock = RtuClockTime(*rec);
    clock.local.wSecond = 0;
    // The two times come from the same stamp: the first is completed with the record's year byte,
    // the second without it.
    ControllerLastFunctionRtu(call, StampTime(rec->unitClock, rec->rtuClockYear), clock,
                              [](uint32_t code) { return FunctionText(code, FunctionColumn::kRtu); });
    call.ActivationCheck();
    AudioCurrent(call);
    call.LocalActivation();
    call.EmptyRow();
    SavedVoiceCount(call);
    call.Counters(false);
    Amplifier(call);
  }
  call.Finish();
}
