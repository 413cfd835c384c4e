/*
 * Edits one RTU's numbered functions by moving them between three places. table_ holds the codes,
 * staged_ holds the programs and inputs as text keys of the RTU's section, and form_ holds the one
 * function on screen. Show fills form_ from the other two and Store writes it back, so a caller
 * must Store before it shows another function or the edits are lost. Open has to succeed first.
 * Save then stores the current function and writes the codes to the RTU's record. Indexes count
 * from 0, while the numbers in the keys count from 1.
 */
#include "station/speakers/function_table_model.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/files.h"
#include "platform/text.h"
#include "platform/ui_services.h"
#include "station/core/channel_settings.h"
#include "station/core/error_log.h"
#include "station/core/function_names.h"
#include "station/core/record_files.h"
#include "station/core/rtu_record.h"
#include "station/core/station_globals.h"
#include "station/core/ui_strings.h"
#include "station/link/link_frame.h"
#include "station/rtuconfig/rtu_record_helpers.h"
#include "station/rtuconfig/rtu_staging.h"

namespace {

constexpr char kSource[] = "orvalent";
constexpr int kTextWarning = 30;
constexpr int kTextError = 32;
constexpr int kTextChangesLost = 114;
constexpr int kTextDeleteAll = 304;
constexpr int kTextFull = 305;
constexpr int kTextWriteError = 564;
constexpr int kTextNothingSelected = 916;
constexpr int kTextInputTaken = 969;
constexpr int kTextOverride = 970;

// Both numbers count from 1 here: function 3 and slot 1 in "Code%02d_Opcode%02d" give
// "Code03_Opcode01".
std::u16string Key(const char16_t* format, size_t function, size_t slot) {
  return platform::FormatW(format, static_cast<unsigned>(function), static_cast<unsigned>(slot));
}
// Takes an index from 0 and adds the 1 itself, so index 0 gives "input1".
std::u16string InputKey(const char16_t* stem, size_t n) {
  return platform::FormatW(u"%s%u", stem, static_cast<unsigned>(n + 1));
}


// Reads the leading digits only: "12-5" gives 12, and a text without a leading digit gives -1,
// which callers tell apart from a stored 0. Digits are no longer added once n reaches 100000, so
// it stays at or below 999999 and cannot overflow.
int ParseSmall(const std::u16string& text) {
  int n = 0;
  bool any = false;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') break;
    any = true;
    if (n < 100000) n = n * 10 + (c - u'0');
  }
  return any ? n : -1;
}

// The parameter of a stored list text: after its first hyphen, up to the next.
std::u16string StoredParameter(const std::u16string& text) {
  const size_t hyphen = text.find(u'-');
  if (hyphen == std::u16string::npos) return {};
  const size_t next = text.find(u'-', hyphen + 1);
  // For "Tone-12-A" the hyphens are at 4 and 7, so the length is 7 - 4 - 1 = 2 and the result is
  // "12".
  return text.substr(hyphen + 1, next == std::u16string::npos ? std::u16string::npos : next - hyphen - 1);
}

// RTU numbers count from 1 and read_rtu from 0, so 0 is refused before the subtraction can wrap.
// read_rtu receives the address of the pointer and may change it, so callers must read through out
// and keep buffer alive as long as they do.
bool ReadRecord(uint32_t number, RtuRecord& buffer, const RtuRecord** out) {
  RtuRecord* rec = &buffer;
  if (number == 0 || read_rtu(&rec, number - 1) != sizeof(RtuRecord) || rec == nullptr) return false;
  *out = rec;
  return true;
}

}  // namespace

bool FunctionTableModel::hasInputs() const { return HasLocalInputs(unitType_); }

bool FunctionTableModel::Open(uint32_t rtuNumber, HWND owner) {
  owner_ = owner;
  auto buffer = std::make_unique<RtuRecord>();
  const RtuRecord* rec = nullptr;
  if (!ReadRecord(rtuNumber, *buffer, &rec)) {
    LogError("File error", __LINE__, kSource);
    return false;
  }
  rtu_ = rtuNumber;
  unitType_ = platform::FieldText(rec->unitType, sizeof rec->unitType);
  codeKind_ = rec->decodeFormat;
  firmwareMajor_ = rec->firmwareVersion[0];
  // Needs the unit type from just above, and must be set before the staged functions are counted,
  // because it limits that count.
  maxFunctions_ = MaxFunctionCount(unitType_);
  section_ = RtuSectionName(rtuNumber);

  // The staging copy holds this RTU's section of rtu.ini only.
  if (!StageRtuSection(rtuNumber)) LogError("rtu_temp.ini could not be written", __LINE__, kSource);
  LoadStaging();
  // An empty table still shows one function: a count of 0 is raised to 1 and gives last_ 0, while
  // a count of 5 gives 4. The max also keeps the unsigned subtraction from wrapping.
  last_ = std::max<size_t>(CountStagedFunctions(), 1) - 1;
  current_ = 0;

  table_.assign(kProgramEntries, ProgramEntry{});
  LoadCodeEntries(*rec, table_.data());
  form_ = ProgramWindowForm{};
  Show(0);
  return true;
}

void FunctionTableModel::LoadStaging() { staged_.Load(section_, RtuStagingPath()); }

std::u16string FunctionTableModel::Staged(const std::u16string& key) const { return staged_.Get(key); }

void FunctionTableModel::SetStaged(const std::u16string& key, const std::u16string& value) { staged_.Set(key, value); }

void FunctionTableModel::DeleteStaged(const std::u16string& key) { staged_.Delete(key); }

bool FunctionTableModel::FlushStaging() {
  const bool ok = staged_.Flush(RtuStagingPath());
  if (!ok) LogError("rtu_temp.ini could not be written", __LINE__, kSource);
  return ok;
}

// A function counts when its first opcode is present, and the count stops at the first gap: with
// functions 1, 2 and 4 programmed the result is 2.
size_t FunctionTableModel::CountStagedFunctions() const {
  size_t n = 0;
  while (n < maxFunctions_ && !Staged(Key(u"Code%02d_Opcode%02d", n + 1, 1)).empty()) ++n;
  return n;
}

void FunctionTableModel::ResetInputs() {
  form_.inputChecked.fill(false);
}

// Replaces form_ without storing it and leaves current_ alone, so the caller handles both.
// DeleteFunction relies on this to pass other functions through the form.
void FunctionTableModel::Show(size_t index) {
  if (index >= kProgramEntries) return;
  const ProgramEntry& e = table_[index];
  form_.functionName = FunctionListName(index);
  form_.functionCount = last_ + 1;
  SetCodeFieldEnabling(form_, index, codeKind_);
  form_.dtmf = EntryFieldText(e.dtmf, sizeof e.dtmf);
  form_.toneA = EntryFieldText(e.toneA, sizeof e.toneA);
  form_.toneB = EntryFieldText(e.toneB, sizeof e.toneB);
  form_.eas = EntryFieldText(e.easEvent, sizeof e.easEvent);
  form_.commands.clear();
  const std::u16string number = platform::FormatW(u"%u", static_cast<unsigned>(index + 1));
  for (size_t n = 0; n < 4; ++n) {
    // An input key holds the number of the one function it starts, so with "3" stored the box is
    // checked for index 2 only.
    form_.inputChecked[n] = hasInputs() && Staged(InputKey(u"input", n)) == number;
    // A missing value parses as -1 and is raised to 0, so the form gets a usable mode.
    form_.inputMode[n] = std::max(0, ParseSmall(Staged(InputKey(u"input_mode", n))));
    form_.inputPolarity[n] = std::max(0, ParseSmall(Staged(InputKey(u"input_polarity", n))));
  }
  // Position counts commands and slots counts the room they take. A command with two extra slots
  // moves position by 1 and slots by 3, and either limit ends the loop.
  size_t slots = 0;
  for (size_t position = 1; position <= kProgramSlots && slots < kProgramSlots; ++position) {
    const std::u16string opcode = Staged(Key(u"Code%02d_Opcode%02d", index + 1, position));
    if (opcode.empty()) break;
    const int code = ParseSmall(opcode);
    std::u16string text = ProgramCommandName(code);
    if (CommandHasParameter(code)) {
      const std::u16string parameter = StoredParameter(Staged(Key(u"Code%02d_String%02d", index + 1, position)));
      // The name comes from the opcode and only the parameter from the stored text, so an outdated
      // name in the file does not reach the screen.
      if (!parameter.empty()) text = platform::FormatW(u"%s-%s", text, parameter);
    }
    slots += 1 + CountExtraProgramSlots(text, code, unitType_);
    form_.commands.push_back(SelectedCommand{code, std::move(text)});
  }
}

// Writes the form under the given index, which need not be the current one: DeleteFunction uses
// that to move functions down. The result tells only whether the staging file was written; the
// table has changed either way.
bool FunctionTableModel::Store(size_t index) {
  if (index >= kProgramEntries) return false;
  ProgramEntry& e = table_[index];
  const size_t number = index + 1;
  std::snprintf(e.entryNumber, sizeof e.entryNumber, "%u", static_cast<unsigned>(number));
  SetEntryField(e.dtmf, form_.dtmf, 24);
  SetEntryField(e.toneA, form_.toneA, 6);
  SetEntryField(e.toneB, form_.toneB, 6);
  SetEntryField(e.easEvent, form_.eas, 3);
  std::memset(e.commandText, 0, sizeof e.commandText);
  const std::u16string numberText = platform::FormatW(u"%u", static_cast<unsigned>(number));
  for (size_t n = 0; n < 4; ++n) {
    const std::u16string key = InputKey(u"input", n);
    // A checked input is taken over by this function. An unchecked one is cleared only if it held
    // this function's number, so an input that belongs to another function stays as it is.
    if (form_.inputChecked[n]) {
      SetStaged(key, numberText);
    } else if (Staged(key) == numberText) {
      SetStaged(key, u"");
    }
  }
  // Mode and polarity belong to the input and not to a function, so they are written whether or
  // not the input is checked.
  for (size_t n = 0; n < 4; ++n) {
    SetStaged(InputKey(u"input_mode", n), platform::FormatW(u"%d", form_.inputMode[n]));
    SetStaged(InputKey(u"input_polarity", n), platform::FormatW(u"%d", form_.inputPolarity[n]));
  }
  size_t slots = 0;
  size_t position = 0;
  for (const SelectedCommand& c : form_.commands) {
    if (slots >= kProgramSlots) break;
    ++position;
    SetStaged(Key(u"Code%02d_Opcode%02d", number, position), platform::FormatW(u"%02d", c.code));
    SetStaged(Key(u"Code%02d_String%02d", number, position), c.text);
    slots += 1 + CountExtraProgramSlots(c.text, c.code, unitType_);
  }
  // Removes what a longer program left behind: after 3 commands it starts at position 4. Show
  // reads on until an opcode is missing, so old entries would otherwise come back as commands.
  for (++position; position <= kProgramSlots; ++position) {
    DeleteStaged(Key(u"Code%02d_Opcode%02d", number, position));
    DeleteStaged(Key(u"Code%02d_String%02d", number, position));
  }
  return FlushStaging();
}

// False means that the selection must stay where it is. The current function is checked and stored
// before the new index is compared with last_, so its edits are kept even when the new index is
// refused.
bool FunctionTableModel::SelectEntry(size_t index) {
  if (index == current_) return false;
  if (ValidateCodeFields(owner_, form_, current_, table_.data(), last_) != 0) return false;
  Store(current_);
  if (index > last_) return false;
  current_ = index;
  Show(current_);
  return true;
}

size_t FunctionTableModel::SlotsUsed() const {
  size_t slots = 0;
  for (const SelectedCommand& c : form_.commands) slots += 1 + CountExtraProgramSlots(c.text, c.code, unitType_);
  return slots;
}

// Changes form_ only; the command reaches the staging file with the next Store. On a refusal
// inserted is left untouched.
FunctionTableModel::AddResult FunctionTableModel::AddCommand(int code, const std::u16string& text, int after,
                                                             int* inserted) {
  if (code < 0) {
    platform::MessageBoxU16(owner_, u_strings[kTextNothingSelected], u_strings[kTextError], MB_OK);
    return AddResult::kNothingSelected;
  }
  // The command needs 1 slot plus its extras, and the 1 is covered by >=. If the limit were 10
  // with 9 used, a plain command would fit (9 < 10) and one with an extra slot would not (10 >=
  // 10).
  if (SlotsUsed() + CountExtraProgramSlots(text, code, unitType_) >= kProgramSlots) {
    platform::MessageBoxU16(owner_, u_strings[kTextFull], u_strings[kTextError], MB_OK);
    return AddResult::kFull;
  }
  size_t at = form_.commands.size();
  // The new command goes right after the selected one, so after 0 gives place 1. A negative or too
  // large value appends it.
  if (after >= 0 && static_cast<size_t>(after) < form_.commands.size()) at = static_cast<size_t>(after) + 1;
  form_.commands.insert(form_.commands.begin() + static_cast<std::ptrdiff_t>(at), SelectedCommand{code, text});
  if (inserted != nullptr) *inserted = static_cast<int>(at);
  return AddResult::kAdded;
}

void FunctionTableModel::RemoveCommand(size_t position) {
  if (position < form_.commands.size()) form_.commands.erase(form_.commands.begin() + static_cast<std::ptrdiff_t>(position));
}

void FunctionTableModel::RemoveAllCommands() { form_.commands.clear(); }

bool FunctionTableModel::AddFunction() {
  if (ValidateCodeFields(owner_, form_, current_, table_.data(), last_) != 0) return false;
  Store(current_);
  // last_ counts from 0, so with a maximum of 20 the twentieth function has last_ 19 and another
  // is refused. The current function has been stored by then.
  if (last_ + 1 >= maxFunctions_) return false;
  ++last_;
  current_ = last_;
  EnableCodeFields(form_, current_, last_, codeKind_);
  // With the previous function's checks still set, the Store below would hand its inputs to the
  // new function.
  ResetInputs();
  Store(current_);
  return true;
}

void FunctionTableModel::DeleteFunction() {
  // At least one function always remains, so for the last one only the form is reset and nothing
  // is stored here.
  if (last_ == 0) {
    EnableCodeFields(form_, 0, 0, codeKind_);
    ResetInputs();
    return;
  }
  const size_t deleted = current_;
  const size_t formerLast = last_;
  // Each Store below ends with a flush, so the whole move is put into one batch with a single
  // flush after it.
  staged_.BeginBatch();
  // Inputs of the deleted function lose it; each later function is shown and
  // stored one place lower, with its codes, program and inputs.
  const std::u16string deletedNumber = platform::FormatW(u"%u", static_cast<unsigned>(deleted + 1));
  for (size_t n = 0; n < 4; ++n) {
    if (Staged(InputKey(u"input", n)) == deletedNumber) SetStaged(InputKey(u"input", n), u"");
  }
  // Must run upwards, so that each function is read before the next round overwrites it. Deleting
  // index 1 of four copies 2 to 1 and then 3 to 2. An input that held "4" is checked by Show(3)
  // and rewritten as "3" by Store(2).
  for (size_t i = deleted + 1; i <= formerLast; ++i) {
    MoveEntryCodes(table_[i], table_[i - 1]);
    Show(i);
    Store(i - 1);
  }
  const size_t lastNumber = formerLast + 1;
  // The last function now exists twice, so its old keys must go or it would still be counted.
  for (size_t position = 1; position <= kProgramSlots; ++position) {
    DeleteStaged(Key(u"Code%02d_Opcode%02d", lastNumber, position));
    DeleteStaged(Key(u"Code%02d_String%02d", lastNumber, position));
  }
  const std::u16string lastText = platform::FormatW(u"%u", static_cast<unsigned>(lastNumber));
  for (size_t n = 0; n < 4; ++n) {
    if (Staged(InputKey(u"input", n)) == lastText) SetStaged(InputKey(u"input", n), u"");
  }
  ProgramEntry& gone = table_[formerLast];
  gone = ProgramEntry{};
  std::snprintf(gone.entryNumber, sizeof gone.entryNumber, "%u", static_cast<unsigned>(lastNumber));
  staged_.EndBatch();
  FlushStaging();
  last_ = formerLast - 1;
  // Selects the function before the deleted one, or the first if that was deleted: index 2 gives
  // 1, and 0 stays 0.
  current_ = deleted > 0 ? deleted - 1 : 0;
  Show(current_);
}

bool FunctionTableModel::DeleteAll() {
  if (platform::MessageBoxU16(owner_, u_strings[kTextDeleteAll], u_strings[kTextWarning], MB_OKCANCEL | MB_ICONWARNING) !=
      IDOK) {
    return false;
  }
  staged_.BeginBatch();
  form_.commands.clear();
  ResetInputs();
  // Runs over the whole table and not just up to last_, so entries beyond the visible functions
  // are emptied too. The form's commands stay empty from round to round because Store does not
  // change them.
  for (size_t i = 0; i < kProgramEntries; ++i) {
    form_.dtmf.clear();
    form_.toneA.clear();
    form_.toneB.clear();
    form_.eas.clear();
    Store(i);
  }
  staged_.EndBatch();
  FlushStaging();
  last_ = 0;
  current_ = 0;
  EnableCodeFields(form_, 0, 0, codeKind_);
  ResetInputs();
  return true;
}

bool FunctionTableModel::DownloadAllowed() const { return ReadConfigurationAllowed(); }

// Only queues the request and returns; the data arrives later through TakeReadBack. The form is
// blanked first and stays blank if the record cannot be read. True means that the frame was
// queued, not that the RTU has answered.
bool FunctionTableModel::DownloadFromRtu() {
  if (!DownloadAllowed()) return false;
  EnableCodeFields(form_, current_, last_, codeKind_);
  ResetInputs();
  form_.inputMode.fill(0);
  form_.inputPolarity.fill(0);
  form_.functionName = u'0';
  form_.functionCount = 0;
  auto buffer = std::make_unique<RtuRecord>();
  const RtuRecord* rec = nullptr;
  if (!ReadRecord(rtu_, *buffer, &rec)) {
    LogError("File error", __LINE__, kSource);
    return false;
  }
  const uint8_t request[1] = {6};
  return QueueLinkFrameFor(*rec, request, 1, 1, 0, 0, 0, 0, nullptr) == 1;
}

// A null table or another RTU's data is ignored and leaves the edits alone. Otherwise the programs
// are reloaded before they are counted, and the unsaved form is replaced by function 1.
bool FunctionTableModel::TakeReadBack(uint32_t rtu, const ProgramEntry* table) {
  if (table == nullptr) return false;
  if (!IsOwnReadBack(rtu, rtu_, kSource)) return false;
  LoadStaging();  // the decoder has just written the programs
  last_ = std::max<size_t>(CountStagedFunctions(), 1) - 1;
  current_ = 0;
  TakeReadBackEntries(table, table_);
  Show(0);
  return true;
}

bool FunctionTableModel::CheckInput(size_t n, bool checked) {
  if (n >= 4) return false;
  if (checked) {
    const int other = ParseSmall(Staged(InputKey(u"input", n)));
    // Asks only when a different function holds the input. If "5" is stored while function 2 is
    // shown, the user must agree; an empty value (-1), a 0 or the function's own number passes
    // quietly.
    if (other >= 1 && static_cast<size_t>(other) != current_ + 1) {
      const std::u16string text =
          platform::FormatW(u"%s #%02d. %s", u_strings[kTextInputTaken], other, u_strings[kTextOverride]);
      if (platform::MessageBoxU16(owner_, text, u_strings[kTextWarning], MB_OKCANCEL | MB_ICONWARNING) != IDOK) {
        checked = false;
      }
    }
  }
  // The answer goes into the form only, and the other function keeps the input until Store. The
  // returned state lets the caller set its box back after a Cancel.
  form_.inputChecked[n] = checked;
  return checked;
}

FunctionTableModel::SaveResult FunctionTableModel::Save() {
  // With more than one function a failed check refuses the save. With a single one (last_ is 0)
  // the save goes on whatever the check returned.
  if (ValidateCodeFields(owner_, form_, current_, table_.data(), last_) != 0 && last_ > 0) return SaveResult::kRefused;
  const auto failed = [&] {
    platform::MessageBoxU16(owner_, u_strings[kTextWriteError], u_strings[kTextError], MB_OK | MB_ICONERROR);
    return SaveResult::kWriteFailed;
  };
  // The staging file comes first: if it cannot be written, the record's codes are not touched.
  if (!Store(current_)) return failed();
  if (!WriteCodeEntries(rtu_, table_.data())) return failed();
  return SaveResult::kSaved;
}

bool FunctionTableModel::ConfirmQuit() {
  return platform::MessageBoxU16(owner_, u_strings[kTextChangesLost], u_strings[kTextWarning],
                                 MB_OKCANCEL | MB_ICONWARNING) == IDOK;
}

// Direction 1 stores the form and any other value shows the entry. There is no validation here and
// current_ does not move, so the caller sees to both.
void TransferFunctionEntry(FunctionTableModel& model, size_t index, int direction) {
  if (direction == 1) {
    model.Store(index);
  } else {
    model.Show(index);
  }
}
