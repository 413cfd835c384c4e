// The status of an Orvalent-NXBRU unit in the four forms of the formatter
// contract: the shared head and communication blocks, the ambient level
// (not in the window), the SD card or the saved voice count, the function
// rows with the unit's own codes, and the sixteen inputs and four outputs,
// which the window shows in its second list 1697.
#include <charconv>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ini.h"

#include "platform/text.h"
#include "station/controllers/controller_family_blocks.h"
#include "station/controllers/status_format.h"
#include "station/core/rtu_record.h"
#include "station/speakers/nxbru_record.h"
#include "station/speakers/nxbru_status.h"
#include "station/speakers/orvalent_ini.h"

namespace {

constexpr const char* kModule = "nxbru";
constexpr int kTextFunctionRunning = 452, kTextAmbient = 955, kTextSdCard = 234, kTextSavedDv = 479;
constexpr int kTextTimeSync = 178, kTextInput = 966, kTextOutput = 1018, kTextOutputs = 528;
constexpr int kTextOpen = 428, kTextClosed = 447, kTextReset = 442, kTextDigitalVoice = 727, kTextSirenTone = 1060,
              kTextPublicAddress = 729, kTextUnitArmed = 453, kTextQuietTest = 54, kTextStandby = 454;

std::u16string Ui(int slot) { return StatusFormatCall::UiText(slot); }

// text followed by the decimal number n, as "%s%u" writes them (the names and
// keys of the twenty inputs and outputs, made at every formatting).
std::u16string WithNumber(std::u16string_view text, uint32_t n) {
  char digits[12];
  const char* end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  std::u16string out;
  out.reserve(text.size() + static_cast<size_t>(end - digits));
  out.append(text);
  for (const char* p = digits; p != end; ++p) out.push_back(static_cast<char16_t>(*p));
  return out;
}


// The display names of the unit's inputs and outputs, from its orvalent.ini
// section read once (twenty single reads would look the file up twenty
// times): name<n> and output_name<k>, keys without regard to case, the first
// of a repeated key, one pair of surrounding quotes dropped and at most 255
// characters, as the single reads give them. A section too long for the
// buffer falls back to the single reads.
struct IoNames {
  std::u16string inputs[kNxbruInputs];
  std::u16string outputs[kNxbruOutputs];
};

bool SameKey(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// A name of the section's list: one pair of surrounding quotes dropped (the
// snapshot gives values so), at most 255 characters.
std::u16string ListedName(std::u16string_view value) { return std::u16string(value.substr(0, 255)); }

IoNames ReadIoNames(uint32_t number, const platform::IniSnapshot* file) {
  IoNames names;
  for (uint32_t i = 0; i < kNxbruInputs; ++i) names.inputs[i] = WithNumber(Ui(kTextInput) + u" ", i + 1);
  for (uint32_t k = 0; k < kNxbruOutputs; ++k) names.outputs[k] = WithNumber(Ui(kTextOutput) + u" ", k + 1);
  if (file != nullptr) {
    // The file parsed once by the caller: the same first value of each key.
    const std::u16string section = OrvalentSection(number);
    for (uint32_t i = 0; i < kNxbruInputs; ++i) {
      names.inputs[i] = ListedName(file->Value(section, WithNumber(u"name", i + 1), names.inputs[i]));
    }
    for (uint32_t k = 0; k < kNxbruOutputs; ++k) {
      names.outputs[k] =
          ListedName(file->Value(section, WithNumber(u"output_name", k + 1), names.outputs[k]));
    }
    return names;
  }
  constexpr uint32_t kChars = 32768;
  // The section's list, terminated within what the read gives: the buffer
  // needs no filling first. The thread keeps it for its next call (a 64 KB
  // buffer made anew at every formatting is fresh memory and its page faults
  // under the sanitizers); nothing called here formats again.
  thread_local const std::unique_ptr<char16_t[]> buf = std::make_unique_for_overwrite<char16_t[]>(kChars);
  const uint32_t got = platform::GetIniSection(OrvalentSection(number).c_str(), buf.get(), kChars * 2, OrvalentIniPath());
  if (got >= kChars - 2) {
    for (uint32_t i = 0; i < kNxbruInputs; ++i) names.inputs[i] = OrvalentInputName(number, i + 1, names.inputs[i]);
    for (uint32_t k = 0; k < kNxbruOutputs; ++k) names.outputs[k] = OrvalentOutputName(number, k + 1, names.outputs[k]);
    return names;
  }
  bool seenInput[kNxbruInputs] = {}, seenOutput[kNxbruOutputs] = {};
  std::u16string inputKeys[kNxbruInputs], outputKeys[kNxbruOutputs];
  for (uint32_t i = 0; i < kNxbruInputs; ++i) inputKeys[i] = WithNumber(u"name", i + 1);
  for (uint32_t k = 0; k < kNxbruOutputs; ++k) outputKeys[k] = WithNumber(u"output_name", k + 1);
  for (size_t at = 0; at < got && buf[at] != 0;) {
    const std::u16string_view item(buf.get() + at);
    at += item.size() + 1;
    const size_t eq = item.find(u'=');
    if (eq == std::u16string_view::npos) continue;
    const std::u16string_view key = item.substr(0, eq);
    std::u16string_view value = item.substr(eq + 1);
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    for (uint32_t i = 0; i < kNxbruInputs; ++i) {
      if (!seenInput[i] && SameKey(key, inputKeys[i])) {
        names.inputs[i] = ListedName(value);
        seenInput[i] = true;
      }
    }
    for (uint32_t k = 0; k < kNxbruOutputs; ++k) {
      if (!seenOutput[k] && SameKey(key, outputKeys[k])) {
        names.outputs[k] = ListedName(value);
        seenOutput[k] = true;
      }
    }
  }
  return names;
}

enum class Column { kRunning, kStation, kUnit };

FamilyFunctionText FunctionText(uint32_t code, Column column) {
  if (code < 50) return ControllerFunctionText(code, false);
  const bool running = column == Column::kRunning;
  const FamilyFunctionText reset{Ui(kTextReset), u"Reset"};
  switch (code) {
    case 242:
      return column == Column::kStation ? reset : FamilyFunctionText{Ui(kTextDigitalVoice), u"Digital Voice"};
    case 243:
      return column == Column::kStation ? reset : FamilyFunctionText{Ui(kTextSirenTone), u"Siren Tone"};
    case 245:
      return {Ui(kTextPublicAddress), u"Public Address"};
    case 253:
      return running ? FamilyFunctionText{Ui(kTextUnitArmed), u"Unit Armed"} : reset;
    case 254:
      return {Ui(kTextQuietTest), u"Quiet Test"};
    default:
      return running ? FamilyFunctionText{Ui(kTextStandby), u"Standby"} : reset;
  }
}
FamilyFunctionText StationText(uint32_t code) { return FunctionText(code, Column::kStation); }
FamilyFunctionText UnitText(uint32_t code) { return FunctionText(code, Column::kUnit); }

// One input or output: its name, its word and its change time in each mode.
struct IoEntry {
  std::u16string name;
  std::u16string csvHeader;
  const RtuStateBlock* block;
  const RtuStateBlock* snapshot;
};

StatusWord IoWord(const RtuStateBlock& block) {
  if ((block.flags & kNxbruOpenBit) != 0) return {Ui(kTextOpen), u"Open", kColourBlue};
  return {Ui(kTextClosed), u"Closed", kColourRed};
}

void IoEntries(StatusFormatCall& call, const IoEntry* entries, size_t count, std::u16string_view jsonKey) {
  if (call.Is(StatusFormatMode::Json)) call.BeginJsonArray(jsonKey);
  for (size_t i = 0; i < count; ++i) {
    const IoEntry& e = entries[i];
    const StatusWord word = IoWord(*e.block);
    const StatusTime time = StoredTime(e.block->changed);
    switch (call.mode()) {
      case StatusFormatMode::Window:
        call.WindowRow({e.name, word.shown, WindowTimeText(time, true)}, ColourWord(1, word.colour));
        break;
      case StatusFormatMode::Report:
        call.Report(platform::FormatW(u"%-25s%s", e.name, word.shown), word.colour);
        break;
      case StatusFormatMode::Json: {
        const bool changed =
            call.snapshotRead() && ((e.block->flags ^ e.snapshot->flags) & kNxbruOpenBit) != 0;
        call.Json(platform::FormatW(u"{\r\n\"name\":\"%s\",\r\n\"status\":\"%s\",\r\n\"color\":\"%s\",\r\n"
                                    u"\"time\":\"%s\",\r\n\"changed\":%s\r\n},\r\n",
                                    JsonEscape(e.name), word.english, StatusColourName(word.colour),
                                    IsoTimeText(time), changed ? u"true" : u"false"));
        break;
      }
      case StatusFormatMode::CsvLog:
        call.Csv(e.csvHeader, word.shown);
        break;
    }
  }
  if (call.Is(StatusFormatMode::Json)) call.EndJsonArray();
}

void InputsAndOutputs(StatusFormatCall& call) {
  const RtuRecord& rec = call.rec();
  const uint32_t number = call.rtuNumber();
  IoNames names = ReadIoNames(number, call.orvalentIni());
  IoEntry inputs[kNxbruInputs];
  for (uint32_t i = 0; i < kNxbruInputs; ++i) {
    inputs[i] = {std::move(names.inputs[i]), WithNumber(Ui(kTextInput), i + 1), &NxbruInput(rec, i),
                 &NxbruInput(call.snapshot(), i)};
  }
  IoEntry outputs[kNxbruOutputs];
  for (uint32_t k = 0; k < kNxbruOutputs; ++k) {
    outputs[k] = {std::move(names.outputs[k]), WithNumber(Ui(kTextOutputs), k + 1),
                  &NxbruOutput(rec, k), &NxbruOutput(call.snapshot(), k)};
  }
  IoEntries(call, inputs, kNxbruInputs, u"inputs");
  call.EmptyRow();
  IoEntries(call, outputs, kNxbruOutputs, u"outputs");
}

}  // namespace

void FormatNxbruStatus(HWND window, int32_t mode, const RtuRecord* rec, char16_t* json, char16_t* text1,
                       char16_t* text2) {
  FormatNxbruStatusFrom(nullptr, window, mode, rec, json, text1, text2);
}

void FormatNxbruStatusFrom(const StatusFormatSources* sources, HWND window, int32_t mode, const RtuRecord* rec,
                           char16_t* json, char16_t* text1, char16_t* text2) {
  if (rec == nullptr) return;
  StatusFormatCall call(sources, window, mode, rec, json, text1, text2, kModule);
  // Both lists are emptied; the status rows go to 1696.
  call.UseList(kNxbruIoList);
  call.UseList(kStatusList);
  if (call.HeadBlocks()) {
    // 2. Ambient sound level: no window row.
    if (!call.Is(StatusFormatMode::Window)) {
      call.Plain(Ui(kTextAmbient), u"ambient", platform::FormatW(u"%02d dB", NxbruAmbientLevel(*rec)));
    }
    // 3 .. 7.
    call.RtuVersion();
    call.UnitType(platform::Cp1252ToU16(platform::FieldText(rec->unitTypeCopy, sizeof rec->unitTypeCopy)));
    SimpleRtuTime(call, false);
    call.TimeEncryption();
    call.LastComm();
    call.Channels();
    // 8. Time sync, while the check is on.
    if (platform::FieldText(rec->timeCheckEnable, sizeof rec->timeCheckEnable) == "ENABLED") {
      call.TimeSync();
    } else {
      call.Skipped(Ui(kTextTimeSync));
    }
    // 9. SD memory card, while it is supervised.
    if (rec->hasSdCard != 0) {
      StatusField f;
      f.label = Ui(kTextSdCard);
      f.key = u"sdcard";
      f.word = PassOrFail(rec->sdCardFault == 0);
      f.time = StoredTime(NxbruSdCardChangeTime(*rec));
      f.changed = call.Changed(rec->sdCardFault);
      call.Status(f);
    } else {
      call.Skipped(Ui(kTextSdCard));
    }
    call.EmptyRow();
    // 11 .. 15: the function rows with the unit's codes.
    const FamilyFunctionText running = FunctionText(rec->runningFunction, Column::kRunning);
    call.Plain(Ui(kTextFunctionRunning), u"functionrunning", running.shown, &running.english);
    ControllerLastFunctionBase(call, StationText);
    const StatusTime unitClock = SimpleStampTime(rec->unitClock);
    call.SetUnitClockTime(unitClock);
    ControllerLastFunctionRtu(call, StampTime(rec->unitClock, rec->rtuClockYear), unitClock, UnitText);
    call.ActivationCheck();
    call.LocalActivation();
    call.EmptyRow();
    // 17, 18. Saved voice count unless the SD card is supervised; the counters.
    if (rec->hasSdCard == 0) {
      call.Plain(Ui(kTextSavedDv), u"saveddvcount", platform::FormatW(u"%05u", NxbruSavedVoiceCount(*rec)));
    } else {
      call.Skipped(Ui(kTextSavedDv));
    }
    call.Plain(Ui(449), u"alertcount", platform::FormatW(u"%05u", rec->statusValue2));
    call.Plain(Ui(450), u"cancelcount", platform::FormatW(u"%05u", rec->statusValue1));
    // 19 .. 21 in list 1697.
    call.UseList(kNxbruIoList);
    InputsAndOutputs(call);
  }
  call.Finish();
}
