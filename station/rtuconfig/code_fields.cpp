/*
 * Checks the code fields of a form and moves codes between the fixed-width RTU record and a table
 * of ProgramEntry. The table and the form hold DTMF codes in escaped text, the record and a table
 * read back from a unit in plain form, so each copy between them encodes or decodes. Loading fills
 * the table, the validators compare the form with it, and WriteCodeEntries puts it into a freshly
 * read record together with the staged rtu.ini section. A request for a unit's configuration is
 * queued here too, and IsOwnReadBack tells whether an answer belongs to the window.
 */
#include "station/rtuconfig/code_fields.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/files.h"
#include "platform/sync.h"
#include "platform/text.h"
#include "platform/ui_services.h"
#include "station/core/base_record.h"
#include "station/core/channel_settings.h"
#include "station/core/error_log.h"
#include "station/core/function_names.h"
#include "station/core/record_files.h"
#include "station/core/rtu_record.h"
#include "station/core/station_globals.h"
#include "station/core/ui_strings.h"
#include "station/core/code_entry_text.h"
#include "station/link/link_frame.h"
#include "station/rtuconfig/rtu_staging.h"

namespace {

// These are positions in u_strings and must change with that table. Text 32 serves both as a
// message and as the usual caption.
constexpr int kTextError = 32;
constexpr int kTextAToneLimit = 336;
constexpr int kTextBToneLimit = 337;
constexpr int kTextDuplicate = 338;
constexpr int kTextEmptyFunction = 339;
// The record has room for the codes of the first 50 functions only, while the table is longer.
// Loops over the record must stop here.
constexpr size_t kCodedEntries = 50;

// A field holding a single space counts as empty.
std::u16string Blank(const std::u16string& text) { return text == u" " ? std::u16string() : text; }

// The decimal value of a tone text; false when it is not a number.
bool ToneValue(const std::u16string& text, unsigned* value) {
  // The whole text must be digits: "1000x", " 1000", "-5", an empty text and a number too large
  // for unsigned all fail.
  const std::string a = platform::U16ToCp1252(text);
  const auto [end, ec] = std::from_chars(a.data(), a.data() + a.size(), *value);
  return ec == std::errc() && end == a.data() + a.size();
}

// Returns 1 in every case, so a validator can show the message and fail in one statement.
int32_t Refuse(HWND owner, std::u16string_view text, std::u16string_view caption) {
  platform::MessageBoxU16(owner, text, caption, MB_OK | MB_ICONWARNING);
  return 1;
}

// Lower-case letters are refused. The apostrophe is allowed because it starts an escape, as in '05
// for P5.
bool IsDtmfCharacter(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'D') || c == u'#' || c == u'*' || c == u'\'';
}

}  // namespace

// Returns 0 when the texts pass and 1 after showing the first problem found. A caption, when
// given, replaces the title of each message.
int32_t ValidateCodeTexts(HWND owner, const CodeFieldForm& form, size_t entryIndex, const ProgramEntry* table,
                          size_t lastEntryIndex, const char16_t* caption) {
  const auto captionOr = [caption](std::u16string_view own) { return caption != nullptr ? caption : own; };
  const std::u16string dtmf = Blank(form.dtmf);
  const std::u16string toneA = Blank(form.toneA);
  const std::u16string toneB = Blank(form.toneB);
  for (char16_t c : dtmf) {
    if (!IsDtmfCharacter(c)) return Refuse(owner, u_strings[kTextError], captionOr(u"Varnett"));
  }
  if (!toneA.empty()) {
    unsigned a = 0;
    if (!ToneValue(toneA, &a) || a < kToneMin || a > kToneAMax) {
      return Refuse(owner, u_strings[kTextAToneLimit], captionOr(u_strings[kTextError]));
    }
    unsigned b = 0;
    // Tone B is examined only next to a tone A, and may be empty or 0; other values must lie in
    // its range.
    if (!toneB.empty() && (!ToneValue(toneB, &b) || (b != 0 && (b < kToneMin || b > kToneBMax)))) {
      return Refuse(owner, u_strings[kTextBToneLimit], captionOr(u_strings[kTextError]));
    }
  }
  if (table != nullptr) {
    // Clamped so that a last index beyond the table never reads past its end.
    const size_t last = std::min(lastEntryIndex, kProgramEntries - 1);
    for (size_t i = 0; i <= last; ++i) {
      // The entry being edited is in the table itself and would otherwise count as its own
      // duplicate.
      if (i == entryIndex) continue;
      const ProgramEntry& e = table[i];
      if (!dtmf.empty() && EntryFieldText(e.dtmf, sizeof e.dtmf) == dtmf) {
        return Refuse(owner, u_strings[kTextDuplicate], captionOr(u_strings[kTextError]));
      }
      // The tones are compared as a pair: the same tone A with a different tone B is no duplicate.
      if (!toneA.empty() && EntryFieldText(e.toneA, sizeof e.toneA) == toneA && EntryFieldText(e.toneB, sizeof e.toneB) == toneB) {
        return Refuse(owner, u_strings[kTextDuplicate], captionOr(u_strings[kTextError]));
      }
    }
  }
  return 0;
}

// The empty-function check comes last, so it is shown only when the texts themselves are valid.
int32_t ValidateCodeFields(HWND owner, const CodeFieldForm& form, size_t entryIndex, const ProgramEntry* table,
                           size_t lastEntryIndex) {
  if (ValidateCodeTexts(owner, form, entryIndex, table, lastEntryIndex) != 0) return 1;
  if (form.commands.empty()) return Refuse(owner, u_strings[kTextEmptyFunction], u"");
  return 0;
}

// From index 50 on every field is off, since the record stores no codes there. Kind 0 turns on the
// tones and kind 1 the EAS field; other kinds leave only DTMF.
void SetCodeFieldEnabling(CodeFieldForm& form, size_t entryIndex, uint32_t kind) {
  const bool coded = entryIndex < kCodedEntries;
  form.dtmfEnabled = coded;
  form.tonesEnabled = coded && kind == 0;
  form.easEnabled = coded && kind == 1;
}

// Leaves the form blank for the given entry, so the caller has to fill in codes and commands
// afterwards.
void EnableCodeFields(CodeFieldForm& form, size_t entryIndex, size_t lastEntryIndex, uint32_t kind) {
  SetCodeFieldEnabling(form, entryIndex, kind);
  form.dtmf.clear();
  form.toneA.clear();
  form.toneB.clear();
  form.eas.clear();
  form.functionName = FunctionListName(entryIndex);
  form.functionCount = lastEntryIndex + 1;
  form.commands.clear();
}

std::vector<std::u16string> FunctionComboItems(size_t lastEntryIndex) {
  std::vector<std::u16string> items;
  for (size_t i = 0; i <= lastEntryIndex && i < 200; ++i) items.push_back(FunctionListName(i));
  return items;
}

bool ReadConfigurationAllowed() {
  if (IsClientStation != 0) return false;
  // Without a TETRA channel the answer is yes, even if no channel is in use.
  if (!HasTetraChannel()) return true;
  for (uint8_t mode = 1; mode <= kHighestChannelMode; ++mode) {
    // Modes 9 and 10 are the TETRA modes; one channel of another mode is enough.
    if (mode != 9 && mode != 10 && IsChannelModeInUse(mode)) return true;
  }
  return false;  // every configured channel is a TETRA channel
}

void LoadCodeEntries(const RtuRecord& rec, ProgramEntry* table) {
  for (size_t i = 0; i < kProgramEntries; ++i) {
    ProgramEntry& e = table[i];
    // Clearing the entry first also supplies the terminating zeros, which the fixed-length copies
    // below do not write.
    e = ProgramEntry{};
    std::snprintf(e.entryNumber, sizeof e.entryNumber, "%u", static_cast<unsigned>(i + 1));
    if (i >= kCodedEntries) continue;
    const RtuFunctionEntry& f = rec.functions[i];
    // A stored number such as "001" replaces the default "1"; an empty one keeps the default.
    if (f.head[0] != '\0') {
      std::memcpy(e.entryNumber, f.head, 3);
      e.entryNumber[3] = '\0';
    }
    std::memcpy(e.dtmf, f.head + 4, 12);  // at most 12 characters are stored
    // Encoding works in place and can lengthen the text: P5 becomes '05.
    EncodeRtuFieldText(e.dtmf);
    std::memcpy(e.toneA, f.head + 17, 6);
    std::memcpy(e.toneB, f.head + 24, 6);
    for (size_t k = 0; k < 20; ++k) std::memcpy(e.commandText[k], f.opcodes[k], 19);
    std::memcpy(e.easEvent, rec.easEventCodes[i], 3);
  }
}

void SaveCodeEntries(const ProgramEntry* table, RtuRecord& rec) {
  for (size_t i = 0; i < kCodedEntries; ++i) {
    // Works on a copy, because decoding in place would change the caller's table.
    ProgramEntry e = table[i];
    e.dtmf[sizeof e.dtmf - 1] = '\0';
    DecodeRtuFieldText(e.dtmf);
    RtuFunctionEntry& f = rec.functions[i];
    // The bytes at 3, 16 and 23 lie between the copied parts and stay zero, which ends the text
    // before each of them.
    std::memset(f.head, 0, sizeof f.head);
    std::memcpy(f.head, e.entryNumber, 3);
    std::memcpy(f.head + 4, e.dtmf, std::min<size_t>(std::strlen(e.dtmf), 12));
    std::memcpy(f.head + 17, e.toneA, 6);
    std::memcpy(f.head + 24, e.toneB, 6);
    for (size_t k = 0; k < 20; ++k) {
      std::memset(f.opcodes[k], 0, sizeof f.opcodes[k]);
      std::memcpy(f.opcodes[k], e.commandText[k], 19);
    }
    std::memset(rec.easEventCodes[i], 0, sizeof rec.easEventCodes[i]);
    std::memcpy(rec.easEventCodes[i], e.easEvent, 3);
  }
}

std::u16string EntryFieldText(const char* field, size_t size) {
  return platform::Cp1252ToU16(platform::FieldText(field, size));
}

void SetEntryFieldText(char* field, size_t size, const std::u16string& text, size_t maxChars) {
  if (size == 0) return;
  std::memset(field, 0, size);
  const std::string a = platform::U16ToCp1252(text);
  // At most size - 1 bytes are copied, so a zero always remains at the end. The early return above
  // keeps size - 1 from wrapping around for an empty field.
  std::memcpy(field, a.data(), std::min({a.size(), maxChars, size - 1}));
}

// The entry number and the command texts are not copied, so the target keeps its own.
void MoveEntryCodes(const ProgramEntry& from, ProgramEntry& to) {
  std::memcpy(to.dtmf, from.dtmf, sizeof to.dtmf);
  std::memcpy(to.toneA, from.toneA, sizeof to.toneA);
  std::memcpy(to.toneB, from.toneB, sizeof to.toneB);
  std::memcpy(to.easEvent, from.easEvent, sizeof to.easEvent);
}

// The table must hold kProgramEntries entries, as all are copied. Only the first 50 are encoded.
void TakeReadBackEntries(const ProgramEntry* table, std::vector<ProgramEntry>& into) {
  into.assign(table, table + kProgramEntries);
  for (size_t i = 0; i < kCodedEntries; ++i) {
    into[i].dtmf[sizeof into[i].dtmf - 1] = '\0';
    EncodeRtuFieldText(into[i].dtmf);
  }
}

bool IsOwnReadBack(uint32_t tableRtu, uint32_t windowRtu, const char* source) {
  // Unit 0 never matches, not even a window that is itself at 0.
  if (tableRtu != 0 && tableRtu == windowRtu) return true;
  char line[120];
  std::snprintf(line, sizeof line, "Function table of RTU %u for the window of RTU %u, dropped", tableRtu, windowRtu);
  LogError(line, __LINE__, source);
  return false;
}

// Returns false at the first step that fails. The record is read anew, so fields changed elsewhere
// since the editor opened are kept.
bool WriteCodeEntries(uint32_t rtuNumber, const ProgramEntry* table, const std::function<void(RtuRecord&)>& more) {
  auto buffer = std::make_unique<RtuRecord>();
  RtuRecord* rec = buffer.get();
  // Units count from 1 and records from 0. read_rtu may also point rec at other storage, which is
  // handled next.
  if (read_rtu(&rec, rtuNumber - 1) != sizeof(RtuRecord) || rec == nullptr) return false;
  if (rec != buffer.get()) {
    std::memcpy(buffer.get(), rec, sizeof(RtuRecord));  // a client's mirror: change a copy
    rec = buffer.get();
  }
  SaveCodeEntries(table, *rec);
  // Runs after the codes are in place, so the caller's changes win over them.
  if (more) more(*rec);
  // rtu.ini first: when it cannot be written the record stays as it was.
  if (!WriteStagedRtuSection(rtuNumber)) return false;
  // rtu_temp.ini stays until the record is written, so that Save can be tried again.
  if (write_rtu(&rec, rtuNumber - 1) != sizeof(RtuRecord)) return false;
  platform::DeleteFile(RtuStagingPath());
  PushChangedRtuToClients(rtuNumber);  // no slot is active on a client station
  return true;
}

bool QueueReadConfigurationRequest(uint32_t rtuNumber, bool withBlocks, const char* source) {
  // The record as it reads now: the frame goes to the RTU's present address.
  auto buffer = std::make_unique<RtuRecord>();
  RtuRecord* rec = buffer.get();
  // The test for 0 comes first, because 0 - 1 would wrap to a huge record index.
  if (rtuNumber < 1 || read_rtu(&rec, rtuNumber - 1) != sizeof(RtuRecord) || rec == nullptr) {
    LogError("File error", __LINE__, source);
    return false;
  }
  const uint8_t request[2] = {6, 'U'};
  // The length chooses the request: one byte sends only the 6, two bytes add the 'U' for the block
  // mode.
  return QueueLinkFrameFor(*rec, request, withBlocks ? 2 : 1, 1, 0, 0, 0, 0, nullptr) == 1;
}
