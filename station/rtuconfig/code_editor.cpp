/*
 * Edits the functions of one RTU through a single form: the codes live in table_, the priorities
 * and command programs in the staged keys, and form_ holds the entry being edited. Open fills both
 * stores from the record and the staging file, Show copies an entry into the form, and Store
 * writes the form back and flushes the staging file. Edits made in the form are lost unless Store
 * runs before the next Show, so moving, adding and saving store first. Indexes such as current_
 * and last_ count from 0, while the staged keys count functions and steps from 1.
 */
#include "station/rtuconfig/code_editor.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/files.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "platform/ui_services.h"
#include "station/core/channel_settings.h"
#include "station/core/code_entry_text.h"
#include "station/core/error_log.h"
#include "station/core/function_names.h"
#include "station/core/record_files.h"
#include "station/core/rtu_record.h"
#include "station/core/station_globals.h"
#include "station/core/stored_secrets.h"
#include "station/core/ui_strings.h"
#include "station/link/link_frame.h"
#include "station/link/read_back_tables.h"

namespace {

constexpr char kSource[] = "activation_codes";
// Entries from index 50 on carry a program but no codes: Show presents their code fields empty and
// Store blanks them.
constexpr size_t kCodedEntries = 50;
constexpr size_t kMaxFunctions = kProgramEntries;
constexpr int kTextWarning = 30;
constexpr int kTextError = 32;
constexpr int kTextChangesLost = 114;
constexpr int kTextDeleteAll = 304;
constexpr int kTextFull = 305;
constexpr int kTextPowerOnlyYd = 306;
constexpr int kTextWriteError = 564;
constexpr int kTextNothingSelected = 916;
constexpr int kTextInvalidValue = 1028;
// Digital voice messages the editor offers.
constexpr uint32_t kVoiceMessages = 4091;

using P = CodeParameter;
// The position in this table must equal the opcode, because FindActivationCommand and
// ActivationCommandsFor index it directly. The assertion below checks only the number of rows, so
// a row out of place would still compile.
constexpr ActivationCommand kVocabulary[] = {
    {0, 265, kCommandBlue, P::kNone},         {1, 266, kCommandBlue, P::kNone},
    {2, 720, kCommandRed, P::kNone},          {3, 721, kCommandRed, P::kNone},
    {4, 722, kCommandRed, P::kNone},          {5, 723, kCommandRed, P::kNone},
    {6, 724, kCommandRed, P::kNone},          {7, 725, kCommandRed, P::kNone},
    {8, 726, kCommandRed, P::kNone},          {9, 727, kCommandRed, P::kVoiceNumber},
    {10, 728, kCommandRed, P::kNone},         {11, 729, kCommandRed, P::kNone},
    {12, 730, kCommandRed, P::kNone},         {13, 54, kCommandRed, P::kNone},
    {14, 141, kCommandRed, P::kNone},         {15, 267, kCommandBlack, P::kNone},
    {16, 140, kCommandBlack, P::kNone},       {17, 731, kCommandBlack, P::kNone},
    {18, 732, kCommandBlack, P::kNone},       {19, 733, kCommandBlack, P::kNone},
    {20, 734, kCommandBlack, P::kNone},       {21, 735, kCommandBlack, P::kNone},
    {22, 964, kCommandBlack, P::kPowerLevel}, {23, 736, kCommandBlack, P::kDelay},
    {24, 737, kCommandBlack, P::kAmpZone},    {25, 738, kCommandBlack, P::kNone},
    {26, 739, kCommandBlack, P::kNone},       {27, 740, kCommandBlack, P::kNone},
    {28, 741, kCommandBlack, P::kNone},       {29, 742, kCommandBlack, P::kNone},
    {30, 743, kCommandGreen, P::kNone},       {31, 747, kCommandGreen, P::kNone},
    {32, 744, kCommandGreen, P::kNone},       {33, 748, kCommandGreen, P::kNone},
    {34, 745, kCommandGreen, P::kNone},       {35, 749, kCommandGreen, P::kNone},
    {36, 746, kCommandGreen, P::kNone},       {37, 750, kCommandGreen, P::kNone},
    {38, 751, kCommandGreen, P::kNone},       {39, 752, kCommandGreen, P::kNone},
    {40, 753, kCommandGreen, P::kNone},       {41, 754, kCommandGreen, P::kNone},
    {42, 755, kCommandBlue, P::kRepeat},      {43, 756, kCommandBlue, P::kNone},
    {44, 957, kCommandBlack, P::kAmbientLevel}, {45, 757, kCommandGreen, P::kRelayTiming},
    {46, 758, kCommandGreen, P::kRelayTiming},  {47, 1021, kCommandGreen, P::kRelayTiming},
    {48, 1022, kCommandGreen, P::kRelayTiming},
};
static_assert(std::size(kVocabulary) == kHighestActivationOpcode + 1);

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// "Code%02d_<kind>%02d": the read-back tables' key, written without the
// formatter (a list's rebuild looks up two keys at every step).
template <size_t N>
std::u16string Key(const char16_t (&kind)[N], size_t function, size_t step) {
  // ReadBackKey fills the string passed to it, so the key is built in place and returned.
  std::u16string key;
  ReadBackKey(key, kind, function, step);
  return key;
}
std::u16string OpcodeKey(size_t function, size_t step) { return Key(u"Opcode", function, step); }
std::u16string StringKey(size_t function, size_t step) { return Key(u"String", function, step); }
std::u16string PriorityKey(size_t function) {
  return platform::FormatW(u"Code%02d_Priority", static_cast<unsigned>(function));
}


// The stored opcode text as a number: its leading decimal digits; -1 when it
// has none, a large number when they do not fit (shown as invalid).
int ParseOpcode(const std::u16string& text) {
  size_t at = 0;
  while (at < text.size() && text[at] == u' ') ++at;
  int n = 0;
  bool any = false;
  for (; at < text.size() && text[at] >= u'0' && text[at] <= u'9'; ++at) {
    any = true;
    // The cap is applied at each digit, so the largest intermediate value is 100000 x 10 + 9 and a
    // long run of digits cannot overflow the int. "07" gives 7 and "12x" gives 12.
    n = std::min(n * 10 + (text[at] - u'0'), 100000);
  }
  return any ? n : -1;
}

// The '-'-separated part `part` (0-based) of a stored text, "" when absent.
std::u16string HyphenPart(const std::u16string& text, size_t part) {
  // For "Name-05 db", part 0 is "Name" and part 1 is "05 db". A part ends at the next hyphen, so
  // "A-B-C" gives "B" for part 1.
  size_t begin = 0;
  for (size_t i = 0; i < part; ++i) {
    const size_t hyphen = text.find(u'-', begin);
    if (hyphen == std::u16string::npos) return {};
    begin = hyphen + 1;
  }
  const size_t end = text.find(u'-', begin);
  return text.substr(begin, end == std::u16string::npos ? std::u16string::npos : end - begin);
}

bool ReadsParameter(int opcode) {
  // These are the opcodes whose row in kVocabulary has a parameter other than kNone; a new command
  // with a parameter must be added in both places, or the rebuilt list drops its parameter.
  return opcode == 9 || opcode == 22 || opcode == 23 || opcode == 24 || opcode == 42 || (opcode >= 44 && opcode <= 48);
}

// A negative code marks a text without an opcode, which takes no extra slots and is not looked up.
int32_t ExtraSlots(const SelectedCommand& c) { return c.code < 0 ? 0 : CommandExtraSlots(c.text.c_str(), c.code); }

std::u16string Ui(int slot) { return u_strings[slot]; }

}  // namespace

const ActivationCommand* FindActivationCommand(int opcode) {
  if (opcode < 0 || opcode > kHighestActivationOpcode) return nullptr;
  return &kVocabulary[opcode];
}

std::vector<ActivationCommand> ActivationCommandsFor(std::string_view unitType, uint8_t major, uint8_t minor) {
  const bool cycles = major >= 5 && minor >= 2;
  std::vector<ActivationCommand> out;
  // The table order is kept apart from two insertions. A "YDNT-B" with firmware 6.3 gets 22, 44,
  // 23 and so on up to 29, then 45 to 48, then 30.
  for (const ActivationCommand& c : kVocabulary) {
    if (c.opcode >= 44) continue;  // placed below
    if (c.opcode == 30 && cycles) {
      for (int k = 45; k <= 48; ++k) out.push_back(kVocabulary[k]);
    }
    out.push_back(c);
    if (c.opcode == 22 && unitType == "YDNT-B") out.push_back(kVocabulary[44]);
  }
  return out;
}

std::vector<SelectedCommand> RebuildCommandList(const StagedSection& staged, size_t functionNumber) {
  std::vector<SelectedCommand> out;
  size_t slots = 0;
  // The slot count is tested before a step is read, so the last command taken may itself carry the
  // count past the limit.
  for (size_t step = 1; step <= kProgramSlots && slots < kProgramSlots; ++step) {
    const std::u16string opcodeText = staged.Get(OpcodeKey(functionNumber, step));
    // The first missing opcode ends the program, so the steps must be stored without gaps; Store
    // numbers them that way.
    if (opcodeText.empty()) break;
    const int opcode = ParseOpcode(opcodeText);
    const ActivationCommand* command = FindActivationCommand(opcode);
    SelectedCommand item;
    // A stored step always carries a code, so that storing it keeps it.
    item.code = std::max(opcode, kHighestActivationOpcode + 1);
    if (command != nullptr) item.code = opcode;
    std::u16string name = command != nullptr ? Ui(command->nameText) : Ui(kTextInvalidValue);
    if (command != nullptr && ReadsParameter(opcode)) {
      const std::u16string stored = staged.Get(StringKey(functionNumber, step));
      // Below 44 the name comes from the UI texts and only the parameter from the stored text:
      // opcode 23 with "Old-15" shows the current name followed by "-15". From 44 up the stored
      // name wins, so opcode 45 with "Old-1,2,3" stays as it is.
      if (opcode >= 44) {
        std::u16string first = HyphenPart(stored, 0);
        if (!first.empty()) name = std::move(first);
      }
      // Without a hyphen the stored text is a bare name, so the parameter stays empty and the item
      // shows the name alone.
      const std::u16string parameter = stored.find(u'-') == std::u16string::npos ? u"" : HyphenPart(stored, 1);
      item.text = parameter.empty() ? name : platform::FormatW(u"%s-%s", name, parameter);
    } else {
      item.text = std::move(name);
    }
    slots += 1 + static_cast<size_t>(ExtraSlots(item));
    out.push_back(std::move(item));
  }
  return out;
}

size_t ProgramSlots(const std::vector<SelectedCommand>& commands) {
  size_t slots = 0;
  for (const SelectedCommand& c : commands) slots += 1 + static_cast<size_t>(ExtraSlots(c));
  return slots;
}

bool CodeEditorModel::Open(uint32_t rtuNumber, HWND owner) {
  owner_ = owner;
  auto buffer = std::make_unique<RtuRecord>();
  RtuRecord* rec = buffer.get();
  // The zero test comes first because rtuNumber - 1 would wrap around. On failure only owner_ has
  // changed, so the RTU opened before stays loaded.
  if (rtuNumber == 0 || read_rtu(&rec, rtuNumber - 1) != sizeof(RtuRecord) || rec == nullptr) {
    LogError("File error", __LINE__, kSource);
    return false;
  }
  rtu_ = rtuNumber;
  unitType_ = platform::FieldText(rec->unitType, sizeof rec->unitType);
  decodeFormat_ = rec->decodeFormat;
  firmwareMajor_ = rec->firmwareVersion[0];
  firmwareMinor_ = rec->firmwareVersion[1];
  // blockModeFixed looks at unitType_, which must therefore be set before this line.
  multipleBlock_ = blockModeFixed() || rec->programmingState == 1;
  awaitingDownload_ = false;

  // The staging copy holds this RTU's section of rtu.ini only.
  if (!StageRtuSection(rtuNumber)) LogError("rtu_temp.ini could not be written", __LINE__, kSource);
  staged_.Load(RtuSectionName(rtuNumber), RtuStagingPath());
  // At least one function is assumed: a count of 0 or 1 gives last_ = 0, a count of 5 gives 4.
  last_ = std::max<size_t>(CountStagedFunctions(), 1) - 1;
  current_ = 0;
  // Starting from blank entries keeps a reload from carrying over codes of the RTU shown before,
  // and gives the table its full size for the index checks in Show and Store.
  table_.assign(kProgramEntries, ProgramEntry{});
  LoadCodeEntries(*rec, table_.data());
  form_ = CodeEditorForm{};
  Show(0);
  return true;
}

size_t CodeEditorModel::CountStagedFunctions() const {
  // A function counts when its first step has an opcode, and the first one without ends the count:
  // with programs in functions 1, 2 and 4 the result is 2.
  size_t n = 0;
  while (n < kMaxFunctions && !staged_.Get(OpcodeKey(n + 1, 1)).empty()) ++n;
  return n;
}

bool CodeEditorModel::Flush() {
  const bool ok = staged_.Flush(RtuStagingPath());
  if (!ok) LogError("rtu_temp.ini could not be written", __LINE__, kSource);
  return ok;
}

bool CodeEditorModel::PriorityVisible() const {
  if (platform::IniString("system", "priority", "0", MainIniPath()) != "1") return false;
  bool firmware = false;
  // "YDNT-B" also starts with "YD", so it has to be tested first to get its own, higher minor
  // version.
  if (unitType_ == "YDNT-B") {
    firmware = firmwareMajor_ >= 6 && firmwareMinor_ >= 3;
  } else if (StartsWith(unitType_, "YD")) {
    firmware = firmwareMajor_ >= 6 && firmwareMinor_ >= 2;
  }
  return firmware && (HasTetraChannel() || multipleBlock_);
}

void CodeEditorModel::Show(size_t index) {
  // Replaces the form's contents but leaves current_ alone; callers that move to another entry set
  // current_ themselves. DeleteFunction relies on this to pass entries through the form.
  if (index >= kProgramEntries) return;
  const ProgramEntry& e = table_[index];
  form_.functionName = FunctionListName(index);
  form_.functionCount = last_ + 1;
  SetCodeFieldEnabling(form_, index, decodeFormat_);
  const bool coded = index < kCodedEntries;
  form_.dtmf = coded ? EntryFieldText(e.dtmf, sizeof e.dtmf) : u"";
  form_.toneA = coded ? EntryFieldText(e.toneA, sizeof e.toneA) : u"";
  form_.toneB = coded ? EntryFieldText(e.toneB, sizeof e.toneB) : u"";
  form_.eas = coded ? EntryFieldText(e.easEvent, sizeof e.easEvent) : u"";
  const std::u16string priority = staged_.Get(PriorityKey(index + 1));
  const int64_t n = priority.empty() ? 1 : platform::ParseInt(priority);
  // The stored priority counts from 1 and the list item from 0. A missing key gives item 0, "5"
  // gives 4, "250" is capped to 199, and zero or a negative number gives 0.
  form_.priority = n > 0 ? static_cast<int>(std::min<int64_t>(n, kMaxFunctions) - 1) : 0;
  form_.commands = RebuildCommandList(staged_, index + 1);
}

bool CodeEditorModel::Store(size_t index) {
  if (index >= kProgramEntries) return false;
  SetCodeFieldEnabling(form_, index, decodeFormat_);
  ProgramEntry& e = table_[index];
  const size_t number = index + 1;
  std::snprintf(e.entryNumber, sizeof e.entryNumber, "%u", static_cast<unsigned>(number));
  const bool coded = index < kCodedEntries;
  SetEntryField(e.dtmf, coded ? form_.dtmf : u"", 24);
  SetEntryField(e.toneA, coded ? form_.toneA : u"", 6);
  SetEntryField(e.toneB, coded ? form_.toneB : u"", 6);
  SetEntryField(e.easEvent, coded ? form_.eas : u"", 3);
  // The program is kept in the staged keys, not in the table entry, so its command text is cleared
  // at every store.
  std::memset(e.commandText, 0, sizeof e.commandText);
  // The clamp also covers the -1 that DownloadFromRtu puts into the form, which is stored as
  // priority 1.
  staged_.Set(PriorityKey(number), platform::FormatW(u"%d", std::clamp(form_.priority, 0, 199) + 1));
  size_t slots = 0;
  size_t step = 0;
  for (const SelectedCommand& c : form_.commands) {
    if (slots >= kProgramSlots) break;
    if (c.code < 0) continue;  // a legacy text carries no opcode: never stored
    // Counts stored commands rather than list positions, so a skipped one leaves no gap that would
    // end the program early in RebuildCommandList.
    ++step;
    staged_.Set(OpcodeKey(number, step), platform::FormatW(u"%02d", c.code));
    staged_.Set(StringKey(number, step), c.text);
    slots += 1 + static_cast<size_t>(ExtraSlots(c));
  }
  // Removes what a longer earlier program left behind: after storing three commands, steps 4 up to
  // the limit are deleted. Otherwise RebuildCommandList would read the old steps as a continuation
  // of the new program.
  for (++step; step <= kProgramSlots; ++step) {
    staged_.Delete(OpcodeKey(number, step));
    staged_.Delete(StringKey(number, step));
  }
  return Flush();
}

bool CodeEditorModel::SelectEntry(size_t index) {
  if (index == current_) return false;
  // Runs before anything is stored, so a form with invalid codes stays on screen and neither the
  // table nor the staged keys change.
  if (ValidateCodeFields(owner_, form_, current_, table_.data(), last_) != 0) return false;
  Store(current_);
  // Tested after the store, so asking for an entry past the last one still saves the shown entry
  // although the move is refused.
  if (index > last_) return false;
  current_ = index;
  Show(current_);
  return true;
}

CodeEditorModel::AddResult CodeEditorModel::ComposeCommandText(const ActivationCommand& command,
                                                               const CommandParameterAsker& asker,
                                                               std::u16string* text) const {
  const std::u16string name = Ui(command.nameText);
  const bool yd = StartsWith(unitType_, "YD");
  std::u16string parameter;
  // The text is written only on the paths that return kAdded, so a cancelled or refused command
  // leaves the caller's string untouched. An asker function that is not set counts as cancelled.
  switch (command.parameter) {
    case P::kNone:
      *text = name;
      return AddResult::kAdded;
    case P::kVoiceNumber:
      if (!asker.voiceNumber || !asker.voiceNumber(kVoiceMessages, &parameter)) return AddResult::kCancelled;
      break;
    case P::kPowerLevel:
    case P::kAmbientLevel: {
      if (command.parameter == P::kPowerLevel && !yd) {
        platform::MessageBoxU16(owner_, Ui(kTextPowerOnlyYd), Ui(kTextError), MB_OK | MB_ICONWARNING);
        return AddResult::kRefused;
      }
      const int32_t level = asker.powerLevel ? asker.powerLevel(command.parameter == P::kAmbientLevel ? 1 : 0) : -1;
      if (level < 0) return AddResult::kCancelled;
      // A level of 5 becomes "05 db", which the last line joins to the name as "name-05 db".
      parameter = platform::FormatW(u"%02u db", static_cast<unsigned>(level));
      break;
    }
    case P::kDelay:
    case P::kRepeat:
      if (!asker.number || !asker.number(command.parameter == P::kRepeat ? 1 : 0, &parameter)) {
        return AddResult::kCancelled;
      }
      break;
    case P::kAmpZone:
      if (!asker.ampZone || !asker.ampZone(&parameter)) return AddResult::kCancelled;
      // Units whose type does not start with "YD" keep at most the first seven characters of the
      // pattern.
      if (!yd && parameter.size() > 7) parameter.resize(7);
      break;
    case P::kRelayTiming: {
      uint32_t times[3] = {};
      if (!asker.relayTiming || !asker.relayTiming(times)) return AddResult::kCancelled;
      *text = platform::FormatW(u"%s-%u,%u,%u", name, times[0], times[1], times[2]);
      // Returns here because the three times are already joined to the name, for example
      // "name-1,2,3"; the common ending below would append the empty parameter.
      return AddResult::kAdded;
    }
  }
  *text = platform::FormatW(u"%s-%s", name, parameter);
  return AddResult::kAdded;
}

CodeEditorModel::AddResult CodeEditorModel::AddCommand(int opcode, const std::u16string& text, int after,
                                                       int* inserted) {
  if (opcode < 0) {
    platform::MessageBoxU16(owner_, Ui(kTextNothingSelected), Ui(kTextError), MB_OK);
    return AddResult::kNothingSelected;
  }
  // The slots of the first 20 items, as the encoder counts what it writes.
  std::vector<SelectedCommand> counted(form_.commands.begin(),
                                       form_.commands.begin() + std::min<size_t>(form_.commands.size(), kProgramSlots));
  const SelectedCommand added{opcode, text};
  // With 19 slots used, a command without extra slots brings the count to 20 and fits; one with a
  // single extra slot would need 21 and is refused.
  if (ProgramSlots(counted) + 1 + static_cast<size_t>(ExtraSlots(added)) > kProgramSlots) {
    platform::MessageBoxU16(owner_, Ui(kTextFull), Ui(kTextError), MB_OK);
    return AddResult::kFull;
  }
  size_t at = form_.commands.size();
  // A position of 2 inserts at index 3. A negative position or one past the end appends. Only the
  // form changes here; the command reaches the staged keys at the next Store.
  if (after >= 0 && static_cast<size_t>(after) < form_.commands.size()) at = static_cast<size_t>(after) + 1;
  form_.commands.insert(form_.commands.begin() + static_cast<std::ptrdiff_t>(at), added);
  if (inserted != nullptr) *inserted = static_cast<int>(at);
  return AddResult::kAdded;
}

void CodeEditorModel::RemoveCommand(size_t position) {
  if (position < form_.commands.size()) form_.commands.erase(form_.commands.begin() + static_cast<std::ptrdiff_t>(position));
}

bool CodeEditorModel::AddFunction() {
  if (ValidateCodeFields(owner_, form_, current_, table_.data(), last_) != 0) return false;
  Store(current_);
  // The shown function has already been stored at this point, so its edits are kept even when the
  // table is full.
  if (last_ + 1 >= kMaxFunctions) return false;
  ++last_;
  current_ = last_;
  // A new function starts empty (no copy of the previous function's program).
  const int priority = form_.priority;
  // The priority is saved around this call so that the new function starts with the one last
  // shown.
  EnableCodeFields(form_, current_, last_, decodeFormat_);
  form_.priority = priority;
  // Writes the blank form over whatever the table and the staged keys held for this entry.
  Store(current_);
  return true;
}

void CodeEditorModel::DeleteFunction() {
  if (current_ > last_) {
    current_ = last_;
    Show(current_);
    return;
  }
  // The only function is not removed, its form is just reset; the table and the staged keys follow
  // at the next Store.
  if (last_ == 0) {
    EnableCodeFields(form_, 0, 0, decodeFormat_);
    return;
  }
  const size_t deleted = current_;
  const size_t formerLast = last_;
  staged_.BeginBatch();
  // Each later function is shown and stored one place lower, with its codes,
  // priority and program; the keys of the former last function go.
  for (size_t i = deleted + 1; i <= formerLast; ++i) {
    MoveEntryCodes(table_[i], table_[i - 1]);
    Show(i);
    Store(i - 1);
  }
  const size_t lastNumber = formerLast + 1;
  for (size_t step = 1; step <= kProgramSlots; ++step) {
    staged_.Delete(OpcodeKey(lastNumber, step));
    staged_.Delete(StringKey(lastNumber, step));
  }
  ProgramEntry& gone = table_[formerLast];
  gone = ProgramEntry{};
  std::snprintf(gone.entryNumber, sizeof gone.entryNumber, "%u", static_cast<unsigned>(lastNumber));
  staged_.EndBatch();
  Flush();
  last_ = formerLast - 1;
  // The function before the deleted one is shown next: after deleting index 3 it is 2, after
  // deleting index 0 it is the entry that moved up into its place.
  current_ = deleted > 0 ? deleted - 1 : 0;
  Show(current_);
}

bool CodeEditorModel::DeleteAll() {
  if (platform::MessageBoxU16(owner_, Ui(kTextDeleteAll), Ui(kTextWarning),
                              MB_OKCANCEL | MB_ICONWARNING | MB_SYSTEMMODAL) != IDOK) {
    return false;
  }
  const int priority = form_.priority;
  staged_.BeginBatch();
  // With an empty command list, each Store below deletes all step keys of its function.
  form_.commands.clear();
  // Covers the whole table and not just the entries up to last_, so no codes or programs remain
  // beyond the functions in use. Each entry gets the priority that was shown when the operator
  // confirmed.
  for (size_t i = 0; i < kProgramEntries; ++i) {
    form_.dtmf.clear();
    form_.toneA.clear();
    form_.toneB.clear();
    form_.eas.clear();
    form_.priority = priority;
    Store(i);
  }
  staged_.EndBatch();
  Flush();
  last_ = 0;
  current_ = 0;
  EnableCodeFields(form_, 0, 0, decodeFormat_);
  Show(0);
  return true;
}

bool CodeEditorModel::DownloadFromRtu() {
  if (!DownloadAllowed()) return false;
  // Only the form is emptied, before the request is queued; the table and the staged programs stay
  // as they are until TakeReadBack replaces them.
  EnableCodeFields(form_, current_, last_, decodeFormat_);
  form_.priority = -1;
  form_.functionName = u'0';
  form_.functionCount = 0;
  if (!QueueReadConfigurationRequest(rtu_, multipleBlock_, kSource)) return false;
  // Set only once the request is queued, because TakeReadBack drops a table that arrives while
  // this flag is false.
  awaitingDownload_ = true;
  return true;
}

bool CodeEditorModel::TakeReadBack(uint32_t rtu, const ProgramEntry* table) {
  if (table == nullptr) return false;
  if (!IsOwnReadBack(rtu, rtu_, kSource)) return false;
  if (!awaitingDownload_) {
    LogError("Function table that answers no download of this editor, dropped", __LINE__, kSource);
    return false;
  }
  // Cleared on the first accepted table, so a second one for the same request is dropped.
  awaitingDownload_ = false;
  staged_.Load(RtuSectionName(rtu_), RtuStagingPath());  // the decoder has just written the programs
  // Depends on the reload just above, since the count is taken from the staged keys. The table
  // must also be replaced before Show(0), which reads both.
  last_ = std::max<size_t>(CountStagedFunctions(), 1) - 1;
  current_ = 0;
  TakeReadBackEntries(table, table_);
  Show(0);
  return true;
}

CodeEditorModel::SaveResult CodeEditorModel::Save() {
  // A failed validation blocks saving only when there is more than one function; with last_ at 0
  // the save goes on.
  if (ValidateCodeFields(owner_, form_, current_, table_.data(), last_) != 0 && last_ > 0) return SaveResult::kRefused;
  const auto failed = [&] {
    platform::MessageBoxU16(owner_, Ui(kTextWriteError), Ui(kTextError), MB_OK | MB_ICONERROR);
    return SaveResult::kWriteFailed;
  };
  // The form has to reach the table first, because WriteCodeEntries takes the codes from there.
  if (!Store(current_)) return failed();
  // The record re-read now: only the code entries and the block mode change.
  const uint8_t blockMode = multipleBlock_ ? 1 : 0;
  // Open reads this value back: 1 selects Multiple Block, and 0 leaves it off unless the unit type
  // fixes it.
  if (!WriteCodeEntries(rtu_, table_.data(), [blockMode](RtuRecord& rec) { rec.programmingState = blockMode; })) {
    return failed();
  }
  return SaveResult::kSaved;
}

bool CodeEditorModel::ConfirmQuit() {
  return platform::MessageBoxU16(owner_, Ui(kTextChangesLost), Ui(kTextWarning), MB_OKCANCEL | MB_ICONWARNING) ==
         IDOK;
}

// Deletes only the file; the staged keys in memory and the form keep their contents until the next
// Open.
void CodeEditorModel::DiscardStaging() { platform::DeleteFile(RtuStagingPath()); }

void TransferCodeEntry(CodeEditorModel& model, size_t index, int direction) {
  // Neither direction changes which entry is current, so a caller that passes another index must
  // keep the form and current_ in step.
  if (direction == 1) {
    model.Store(index);
  } else {
    model.Show(index);
  }
}
