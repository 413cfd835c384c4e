/*
 * Edits the siren program of one RTU as a table of slots in memory, one of which is shown in a
 * form. Open reads the record and LoadSirenSlots unpacks it into the table; Show fills the form
 * from a slot and Store writes the form into one. Spin and Save validate the form before storing
 * it, Delete and DeleteAll do not. The record changes only in Save, which reads it afresh, packs
 * the table into it and writes it. A download is requested here and arrives later through
 * TakeReadBack, which replaces the whole table.
 */
#include "station/rtuconfig/siren_program.h"

#include <charconv>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/text.h"
#include "platform/ui_services.h"
#include "station/core/code_entry_text.h"
#include "station/core/error_log.h"
#include "station/core/event_sounds.h"
#include "station/core/function_names.h"
#include "station/core/program_commands.h"
#include "station/core/record_files.h"
#include "station/core/rtu_record.h"
#include "station/core/site_mapping.h"
#include "station/core/ui_strings.h"
#include "station/link/link_frame.h"
#include "station/rtuconfig/code_fields.h"
#include "station/rtuconfig/programming_images.h"
#include "station/rtuconfig/rtu_staging.h"

// A row's index is the item the form holds, `code` the byte a slot holds, and the two differ: DV1
// is item 14 with code 49. Item 0, blank with code 0, is also the fallback of WhelenItemOfCode, so
// it must stay first.
const WhelenFunction kWhelenFunctions[kWhelenFunctionCount] = {
    {u"", 0},          {u"Wail", 1},           {u"Attack", 2},         {u"Alert", 3},
    {u"Public Address", 4}, {u"Air Horn", 5},  {u"Hi-Lo", 6},          {u"Whoop", 7},
    {u"Noon Test", 8}, {u"Si-Test\u00AE", 15}, {u"Cancel", 16},        {u"Arm", 24},
    {u"Disarm", 25},   {u"Test-Clear", 30},    {u"DV1", 49},           {u"DV2", 50},
    {u"DV3", 51},      {u"DV4", 52},           {u"DV5", 53},           {u"DV6", 54},
    {u"DV7", 55},      {u"DV8", 56},           {u"DV9", 59},           {u"DV10", 60},
    {u"DV11", 61},     {u"DV12", 62},          {u"DV13", 17},          {u"DV14", 18},
    {u"DV15", 19},     {u"DV16", 20},          {u"DV17", 38},          {u"DV18", 39},
    {u"DV19", 40},     {u"DV20", 41},          {u"DV21", 42},          {u"DV22", 43},
    {u"DV23", 44},     {u"DV24", 45},          {u"DV25", 46},          {u"DV26", 47},
    {u"DV27", 64},     {u"DV28", 65},          {u"North", 9},          {u"East", 10},
    {u"South", 11},    {u"West", 12},          {u"CW Increment", 13},  {u"CCW Increment", 14},
};

// The order is the one in which NextElectronicSirenFunction steps.
const char* const kElectronicSirenFunctions[kElectronicSirenFunctionCount] = {
    "WAIL", "PULSED WAIL", "ALT WAIL", "STEADY", "PULSED STEADY", "ALT STEADY", "PA OUTPUT", "CANCEL"};

namespace {

constexpr const char* kSource = "siren_program.cpp";
constexpr char16_t kCaption[] = u"Varnett";
constexpr char16_t kNotApplicable[] = u"Not Applicable";
constexpr char16_t kInvalidRelayTimes[] = u"Invalid relay times!";
constexpr int kTextWarning = 30;
constexpr int kTextError = 32;
constexpr int kTextChangesLost = 114;
constexpr int kTextDeleteAll = 304;
constexpr int kTextWriteError = 564;
// Slot i's byte is reached as offset + i, here and for the Whelen codes, so the bytes that follow
// these two fields in RtuRecord must stay in place, one per slot.
constexpr size_t kPriorityOffset = offsetof(RtuRecord, configState);  // slots 2..6 follow
constexpr size_t kWhelenOffset = offsetof(RtuRecord, configValue28040);

std::u16string Ui(int slot) { return u_strings[slot]; }

// The text field of a relay cell of a slot, and its size.
struct Cell {
  char* text;
  size_t size;
};
// Relay 4 has fields of its own except for "Initial Off", whose array covers all four relays. The
// literal sizes must match the SirenSlot arrays, because callers use them as bounds when writing.
// Any column not named in a case gets the total.
Cell RelayCell(SirenSlot& s, size_t relay, size_t column) {
  const bool fourth = relay == 3;
  switch (column) {
    case kInitialOff: return {s.initialOff[relay], sizeof s.initialOff[relay]};
    case kInitialOn: return fourth ? Cell{s.relay4InitialOn, 7} : Cell{s.initialOn[relay], 7};
    case kOn: return fourth ? Cell{s.relay4On, 6} : Cell{s.on[relay], 6};
    case kOff: return fourth ? Cell{s.relay4Off, 6} : Cell{s.off[relay], 6};
    default: return fourth ? Cell{s.relay4Total, 7} : Cell{s.total[relay], 7};
  }
}

// The same cell in the record: relays 1..3 in the slot's main block, relay 4
// in its second block, the "Initial Off" texts in the third.
Cell RecordCell(RtuRecord& rec, size_t slot, size_t relay, size_t column) {
  RtuSirenEntry& e = rec.sirenEntries[slot];
  // Relay 4's texts take 7 + 6 + 6 + 7 = 26 bytes per slot, at offsets 0, 7, 13 and 19. The off
  // time of slot index 2 thus starts at byte 2 * 26 + 13 = 65.
  char* second = reinterpret_cast<char*>(rec.sirenRelayTexts) + 26 * slot;
  const bool fourth = relay == 3;
  switch (column) {
    // Four relays of 6 bytes make 24 per slot: slot index 1, relay index 2 starts at 24 + 12 = 36.
    case kInitialOff: return {reinterpret_cast<char*>(rec.sirenRelayInitialOff) + 24 * slot + 6 * relay, 6};
    case kInitialOn: return fourth ? Cell{second, 7} : Cell{e.initialOn + 7 * relay, 7};
    case kOn: return fourth ? Cell{second + 7, 6} : Cell{e.on + 6 * relay, 6};
    case kOff: return fourth ? Cell{second + 13, 6} : Cell{e.off + 6 * relay, 6};
    default: return fourth ? Cell{second + 19, 7} : Cell{e.total + 7 * relay, 7};
  }
}

// Copies a text field into one of at least the same size, ended and zero-filled.
void CopyField(char* to, size_t toSize, const char* from, size_t fromSize) {
  std::memset(to, 0, toSize);
  // strnlen keeps the read inside a source field that fills its whole size without a NUL; the last
  // target byte stays zero from the memset.
  const size_t n = std::min(toSize - 1, strnlen(from, fromSize));
  std::memcpy(to, from, n);
}

std::u16string Shown(const char* field, size_t size) { return EntryFieldText(field, size); }

// A relay time as a decimal integer ("0.5" reads as 0, like any leading
// number); a field without a leading number reads as 0.
long RelayValue(const std::u16string& text) {
  const std::string a = platform::U16ToCp1252(text);
  long value = 0;
  std::from_chars(a.data(), a.data() + a.size(), value);
  return value;
}

}  // namespace

int WhelenItemOfCode(uint8_t code) {
  for (size_t i = 0; i < kWhelenFunctionCount; ++i) {
    if (kWhelenFunctions[i].code == code) return static_cast<int>(i);
  }
  // A code that is not in the table gives the blank item.
  return 0;
}

std::u16string NextElectronicSirenFunction(const std::u16string& text) {
  // The loop stops before the last name, so "CANCEL" wraps round to "WAIL". An empty or unknown
  // text starts there too; the comparison is case-sensitive.
  for (size_t i = 0; i + 1 < kElectronicSirenFunctionCount; ++i) {
    if (text == platform::Utf8ToU16(kElectronicSirenFunctions[i])) {
      return platform::Utf8ToU16(kElectronicSirenFunctions[i + 1]);
    }
  }
  return u"WAIL";
}

void LoadSirenSlots(const RtuRecord& record, SirenSlot* table) {
  RtuRecord& rec = const_cast<RtuRecord&>(record);  // RecordCell only reads here
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&record);
  for (size_t i = 0; i < kSirenSlots; ++i) {
    SirenSlot& s = table[i];
    std::memset(&s, 0, sizeof s);
    const RtuSirenEntry& e = record.sirenEntries[i];
    CopyField(s.entryNumber, sizeof s.entryNumber, e.number, sizeof e.number);
    CopyField(s.dtmf, sizeof s.dtmf, e.dtmf, sizeof e.dtmf);
    // The table holds the DTMF text encoded, the record holds it plain. SaveSirenSlots reverses
    // this step, and TakeReadBack has to apply it as well.
    EncodeRtuFieldText(s.dtmf);
    CopyField(s.toneA, sizeof s.toneA, e.toneA, sizeof e.toneA);
    CopyField(s.toneB, sizeof s.toneB, e.toneB, sizeof e.toneB);
    for (size_t r = 0; r < kRelays; ++r) {
      for (size_t c = 0; c < kRelayColumns; ++c) {
        const Cell from = RecordCell(rec, i, r, c);
        const Cell to = RelayCell(s, r, c);
        CopyField(to.text, to.size, from.text, from.size);
      }
    }
    CopyField(s.functionType, sizeof s.functionType, e.sirenFunction, sizeof e.sirenFunction);
    CopyField(s.easEvent, sizeof s.easEvent, record.easEventCodes[i], sizeof record.easEventCodes[i]);
    s.priority = bytes[kPriorityOffset + i];
    s.whelenFunction = bytes[kWhelenOffset + i];
  }
}

void SaveSirenSlots(const SirenSlot* table, RtuRecord& rec) {
  uint8_t* bytes = reinterpret_cast<uint8_t*>(&rec);
  for (size_t i = 0; i < kSirenSlots; ++i) {
    // Works on a copy, since decoding changes the DTMF text in place and the caller's table must
    // keep the encoded form.
    SirenSlot s = table[i];
    RtuSirenEntry& e = rec.sirenEntries[i];
    DecodeRtuFieldText(s.dtmf);
    CopyField(e.number, sizeof e.number, s.entryNumber, sizeof s.entryNumber);
    CopyField(e.dtmf, sizeof e.dtmf, s.dtmf, sizeof s.dtmf);
    CopyField(e.toneA, sizeof e.toneA, s.toneA, sizeof s.toneA);
    CopyField(e.toneB, sizeof e.toneB, s.toneB, sizeof s.toneB);
    for (size_t r = 0; r < kRelays; ++r) {
      for (size_t c = 0; c < kRelayColumns; ++c) {
        const Cell from = RelayCell(s, r, c);
        const Cell to = RecordCell(rec, i, r, c);
        CopyField(to.text, to.size, from.text, from.size);
      }
    }
    CopyField(e.sirenFunction, sizeof e.sirenFunction, s.functionType, sizeof s.functionType);
    CopyField(rec.easEventCodes[i], sizeof rec.easEventCodes[i], s.easEvent, sizeof s.easEvent);
    bytes[kPriorityOffset + i] = s.priority;
    bytes[kWhelenOffset + i] = s.whelenFunction;
  }
}

bool SirenProgramModel::whelenVisible() const { return IsWhelenRotator(unitType_); }

bool SirenProgramModel::Open(uint32_t rtuNumber, HWND owner) {
  owner_ = owner;
  auto buffer = std::make_unique<RtuRecord>();
  RtuRecord* rec = buffer.get();
  // RTU numbers start at 1 and record indexes at 0; testing the number first keeps 0 from wrapping
  // round in the subtraction. read_rtu may point `rec` at other memory than the buffer, so
  // everything below reads through `rec`. On failure the table and form of an earlier Open stay.
  if (rtuNumber < 1 || read_rtu(&rec, rtuNumber - 1) != sizeof(RtuRecord) || rec == nullptr) {
    LogError("File error", __LINE__, kSource);
    return false;
  }
  rtu_ = rtuNumber;
  unitType_ = platform::FieldText(rec->unitType, sizeof rec->unitType);
  decodeFormat_ = rec->decodeFormat;
  char actual[4] = {};
  // Copies three characters only; the zeroed fourth byte ends the text.
  std::memcpy(actual, rec->numberText, 3);
  char shown[4] = {};
  GetVirtualSiteNumber(actual, shown);
  unitAddress_ = platform::Utf8ToU16(shown);
  // A download requested before this Open no longer counts, so TakeReadBack drops its answer if it
  // still comes.
  awaitingDownload_ = false;
  LoadSirenSlots(*rec, table_.data());
  current_ = 0;
  Show(0);
  return true;
}

void SirenProgramModel::Show(size_t index) {
  if (index >= kSirenSlots) return;
  SirenSlot& s = table_[index];
  form_.functionName = FunctionListName(index);
  form_.functionCount = kSirenSlots;
  form_.dtmfEnabled = dtmfEnabled();
  form_.tonesEnabled = tonesEnabled();
  form_.easEnabled = easEnabled();
  form_.dtmf = Shown(s.dtmf, sizeof s.dtmf);
  form_.toneA = Shown(s.toneA, sizeof s.toneA);
  form_.toneB = Shown(s.toneB, sizeof s.toneB);
  const std::u16string eas = Shown(s.easEvent, sizeof s.easEvent);
  const int item = eas.empty() ? -1 : FindEasEventItem(eas);
  // An event found in the list shows as that item's text; one that is not found shows as stored.
  form_.eas = item >= 0 ? EasEventItemText(static_cast<size_t>(item)) : eas;
  for (size_t r = 0; r < kRelays; ++r) {
    for (size_t c = 0; c < kRelayColumns; ++c) {
      const Cell cell = RelayCell(s, r, c);
      form_.relay[r][c] = Shown(cell.text, cell.size);
    }
  }
  form_.sirenFunction = electronicSiren() ? Shown(s.functionType, sizeof s.functionType) : kNotApplicable;
  // A priority outside the list shows as no selection (-1). Store skips a negative selection, so
  // the slot's byte survives being shown and stored.
  form_.priority = s.priority < kSirenSlots ? s.priority : -1;
  form_.whelen = whelenVisible() ? WhelenItemOfCode(s.whelenFunction) : -1;
}

void SirenProgramModel::Store(size_t index) {
  if (index >= kSirenSlots) return;
  SirenSlot& s = table_[index];
  // The number comes from the position, so slot index 0 is "1", and an emptied slot still carries
  // its number.
  std::snprintf(s.entryNumber, sizeof s.entryNumber, "%u", static_cast<unsigned>(index + 1));
  SetEntryField(s.dtmf, form_.dtmf, 24);
  SetEntryField(s.toneA, form_.toneA, 6);
  SetEntryField(s.toneB, form_.toneB, 6);
  SetEntryField(s.easEvent, form_.eas, 3);
  for (size_t r = 0; r < kRelays; ++r) {
    for (size_t c = 0; c < kRelayColumns; ++c) {
      const Cell cell = RelayCell(s, r, c);
      // The limit leaves room for the terminator: 6 characters in a 7-byte cell.
      SetEntryFieldText(cell.text, cell.size, form_.relay[r][c], cell.size - 1);
    }
  }
  // For other units the form holds "Not Applicable", which must not get into the slot.
  if (electronicSiren()) SetEntryField(s.functionType, form_.sirenFunction, 19);
  // A list without a selection (the Whelen list of other units has none)
  // keeps what the slot holds.
  if (form_.priority >= 0 && form_.priority < static_cast<int>(kSirenSlots)) {
    s.priority = static_cast<uint8_t>(form_.priority);
  }
  if (whelenVisible() && form_.whelen >= 0 && form_.whelen < static_cast<int>(kWhelenFunctionCount)) {
    s.whelenFunction = kWhelenFunctions[form_.whelen].code;
  }
}

// Checks the form, not the table, against the other slots' codes. Returns 0 when the form may be
// stored; otherwise the user has been told or relay cells have been cleared, and callers must not
// store.
int32_t SirenProgramModel::Validate(size_t index) {
  CodeFieldForm codes;
  codes.dtmf = form_.dtmf;
  codes.toneA = form_.toneA;
  codes.toneB = form_.toneB;
  std::vector<ProgramEntry> others(kSirenSlots);
  for (size_t i = 0; i < kSirenSlots; ++i) {
    // ValidateCodeTexts takes ProgramEntry items, so the codes are copied over. The lengths are
    // those of the ProgramEntry fields, which must not exceed the SirenSlot ones.
    std::memcpy(others[i].dtmf, table_[i].dtmf, sizeof others[i].dtmf);
    std::memcpy(others[i].toneA, table_[i].toneA, sizeof others[i].toneA);
    std::memcpy(others[i].toneB, table_[i].toneB, sizeof others[i].toneB);
  }
  if (ValidateCodeTexts(owner_, codes, index, others.data(), kSirenSlots - 1, kCaption) != 0) return 1;
  bool emptied = false;
  for (size_t r = 0; r < kRelays; ++r) {
    for (size_t c = 0; c < kRelayColumns; ++c) {
      // "128" is refused as an on or off time, where 127 is the limit, but accepted as a total.
      const long limit = c == kInitialOn || c == kTotal ? 32767 : 127;
      if (RelayValue(form_.relay[r][c]) > limit) {
        // The scan goes on after a bad cell, so that all of them are emptied before the single
        // message.
        form_.relay[r][c].clear();
        emptied = true;
      }
    }
  }
  if (!emptied) return 0;
  platform::MessageBoxU16(owner_, kInvalidRelayTimes, kCaption, MB_OK | MB_ICONWARNING);
  return 1;
}

SirenProgramModel::SpinResult SirenProgramModel::Spin(int index) {
  const auto play = [this](const char* sound) {
    // A `playSound` callback, when set, replaces the station's own event sound.
    if (playSound) {
      playSound(sound);
    } else {
      PlayEventSound(sound);
    }
  };
  // Choosing the slot already shown neither validates nor stores; its edits stay in the form.
  if (index == static_cast<int>(current_)) {
    play("invalid");
    return SpinResult::kSame;
  }
  play("keypress");
  if (Validate(current_) != 0) return SpinResult::kRefused;
  Store(current_);
  // The range is tested after Store, so a step past either end still puts the edits into the table
  // while the same slot stays on show.
  if (index < 0 || index >= static_cast<int>(kSirenSlots)) return SpinResult::kRefused;
  current_ = static_cast<size_t>(index);
  Show(current_);
  return SpinResult::kMoved;
}

void SirenProgramModel::StepSirenFunction() {
  // Other units keep their "Not Applicable" text.
  if (!electronicSiren()) return;
  form_.sirenFunction = NextElectronicSirenFunction(form_.sirenFunction);
}

// Leaves the priority and Whelen selections as they are; DownloadFromRtu clears those itself. The
// "WAIL" set here reaches a slot only on electronic sirens, because Store skips the field for
// other units.
void SirenProgramModel::EmptyForm() {
  form_.dtmf.clear();
  form_.toneA.clear();
  form_.toneB.clear();
  form_.eas.clear();
  for (auto& row : form_.relay) {
    for (auto& cell : row) cell.clear();
  }
  form_.sirenFunction = u"WAIL";
}

void SirenProgramModel::Delete() {
  EmptyForm();
  Store(current_);
}

bool SirenProgramModel::DeleteAll() {
  // Nothing is touched until the user confirms, and even then only the table changes: the record
  // follows with Save.
  if (platform::MessageBoxU16(owner_, Ui(kTextDeleteAll), Ui(kTextWarning), MB_OKCANCEL | MB_ICONWARNING) != IDOK) {
    return false;
  }
  EmptyForm();
  for (size_t i = 0; i < kSirenSlots; ++i) Store(i);
  return true;
}

bool SirenProgramModel::DownloadAllowed() const { return ReadConfigurationAllowed(); }

bool SirenProgramModel::DownloadFromRtu() {
  if (!DownloadAllowed()) return false;
  // Blanks the form only. The table keeps its program until TakeReadBack brings the new one.
  EmptyForm();
  form_.priority = -1;
  form_.whelen = -1;
  if (!QueueReadConfigurationRequest(rtu_, true, kSource)) return false;
  // Set only once the request is queued, so that a refused request leaves no answer expected.
  awaitingDownload_ = true;
  return true;
}

bool SirenProgramModel::TakeReadBack(const SirenSlot* readBack) {
  if (readBack == nullptr) return false;
  if (!awaitingDownload_) {
    LogError("Controller program that answers no download of this dialog, dropped", __LINE__, kSource);
    return false;
  }
  // One request admits one answer; a second read-back is logged and dropped.
  awaitingDownload_ = false;
  for (size_t i = 0; i < kSirenSlots; ++i) {
    table_[i] = readBack[i];
    // Both terminators go in before the encoding, so that EncodeRtuFieldText gets an ended text
    // whatever the read-back held.
    table_[i].dtmf[sizeof table_[i].dtmf - 1] = '\0';
    table_[i].dtmf[12] = '\0';  // at most 12 characters in the plain form
    EncodeRtuFieldText(table_[i].dtmf);
  }
  current_ = 0;
  // Overwrites the form without storing it, since the read-back supersedes whatever was typed.
  Show(0);
  return true;
}

SirenProgramModel::SaveResult SirenProgramModel::Save() {
  if (Validate(current_) != 0) return SaveResult::kRefused;
  Store(current_);
  const auto failed = [&] {
    platform::MessageBoxU16(owner_, Ui(kTextWriteError), Ui(kTextError), MB_OK | MB_ICONERROR);
    return SaveResult::kWriteFailed;
  };
  auto buffer = std::make_unique<RtuRecord>();
  RtuRecord* rec = buffer.get();
  // Reads the record again instead of keeping the one from Open, so that changes made since then
  // to fields outside the siren program are not written back with old values.
  if (read_rtu(&rec, rtu_ - 1) != sizeof(RtuRecord) || rec == nullptr) return failed();
  if (rec != buffer.get()) {
    std::memcpy(buffer.get(), rec, sizeof(RtuRecord));  // a client's mirror: change a copy
    rec = buffer.get();
  }
  SaveSirenSlots(table_.data(), *rec);
  if (write_rtu(&rec, rtu_ - 1) != sizeof(RtuRecord)) return failed();
  // Queued only after a successful write, so clients are not sent to fetch a record that did not
  // change.
  PushChangedRtuToClients(rtu_);
  return SaveResult::kSaved;
}

bool SirenProgramModel::ConfirmQuit() {
  // Asks each time, without checking whether anything was edited; true means the dialog may close.
  return platform::MessageBoxU16(owner_, Ui(kTextChangesLost), Ui(kTextWarning), MB_OKCANCEL | MB_ICONWARNING) ==
         IDOK;
}
