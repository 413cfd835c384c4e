// The activation-code fields of the function-table windows (the IP units'
// Program window, the voice sirens' Activation Code window): what they show
// of one function, their check before an entry is left, added or saved, and
// their preparation for a new function. The windows bind their controls
// (DTMF 5010, A tone 609, B tone 610, EAS 1377, selected commands 5013,
// function name 5008, function count 5009) to a CodeFieldForm.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/win_types.h"
#include "station/link/read_back_tables.h"

// One command of a function's program as the selected-command list holds it.
struct SelectedCommand {
  int code = -1;  // -1: a legacy text without a code
  std::u16string text;
  bool operator==(const SelectedCommand&) const = default;
};

struct CodeFieldForm {
  std::u16string dtmf;
  std::u16string toneA;
  std::u16string toneB;
  std::u16string eas;
  bool dtmfEnabled = true;
  bool tonesEnabled = true;
  bool easEnabled = false;
  std::u16string functionName;  // the shown function's name
  size_t functionCount = 0;     // the number of functions
  std::vector<SelectedCommand> commands;
};

// The tone limits of an activation code, in Hz.
inline constexpr unsigned kToneMin = 270;
inline constexpr unsigned kToneAMax = 3005;
inline constexpr unsigned kToneBMax = 3000;

// 0 when the shown entry's codes are acceptable; otherwise shows why (a
// message box owned by owner) and returns 1: a DTMF character other than
// 0-9, A-D, '#', '*' or the apostrophe of the escaped form; an A or B tone
// out of its limits; a DTMF code or A/B pair equal to that of another entry
// of 0..lastEntryIndex (table in the windows' escaped form); an empty
// program. A single blank counts as an empty field.
int32_t ValidateCodeFields(HWND owner, const CodeFieldForm& form, size_t entryIndex, const ProgramEntry* table,
                           size_t lastEntryIndex);
// The same checks of the codes alone (no empty-program check); caption, when
// given, is the caption of every box.
int32_t ValidateCodeTexts(HWND owner, const CodeFieldForm& form, size_t entryIndex, const ProgramEntry* table,
                          size_t lastEntryIndex, const char16_t* caption = nullptr);

// Which code fields an entry offers: from entry 50 on none; below, the DTMF
// field, and the tones (kind 0) or the EAS list (kind 1) by the RTU's
// activation code kind.
void SetCodeFieldEnabling(CodeFieldForm& form, size_t entryIndex, uint32_t activationCodeKind);

// Prepares the form for a new entry: the fields enabled as above and
// emptied, the entry's function name and the count shown, the program
// emptied (a new function starts with no commands).
void EnableCodeFields(CodeFieldForm& form, size_t entryIndex, size_t lastEntryIndex, uint32_t activationCodeKind);

// The items of the function list 1656: the names of indexes 0..lastEntryIndex.
std::vector<std::u16string> FunctionComboItems(size_t lastEntryIndex);

struct RtuRecord;

// A text field of a table entry (Windows-1252 up to its NUL) as UTF-16.
std::u16string EntryFieldText(const char* field, size_t size);
// Sets a table entry's text field of size bytes to at most maxChars
// characters of text (Windows-1252), the rest zero.
void SetEntryFieldText(char* field, size_t size, const std::u16string& text, size_t maxChars);
template <size_t N>
void SetEntryField(char (&field)[N], const std::u16string& text, size_t maxChars) {
  SetEntryFieldText(field, N, text, maxChars);
}

// Whether a window may queue a read-configuration request ("Download from
// RTU"): not on a client station, and not when every configured channel is a
// TETRA channel.
bool ReadConfigurationAllowed();
// Queues the read-configuration request to RTU rtuNumber as its record reads
// now: 6 alone, or 6 'U' (withBlocks: the reply comes in blocks), route 1,
// a reply expected. False when the record cannot be read (logged as "File
// error" for source) or nothing was queued.
bool QueueReadConfigurationRequest(uint32_t rtuNumber, bool withBlocks, const char* source);

// The table of a function-table window from the record: every entry's number
// text ("%d"), and for entries 1..50 the record's number, DTMF code (in the
// escaped form), tones, legacy command texts and EAS event code.
void LoadCodeEntries(const RtuRecord& rec, ProgramEntry* table);
// The record's code entries 1..50 from the table: number, DTMF code (back in
// its plain form, at most 12 characters), tones, legacy texts, EAS code.
void SaveCodeEntries(const ProgramEntry* table, RtuRecord& rec);
// Delete's move of an entry one place down: its DTMF code, tones and EAS code.
void MoveEntryCodes(const ProgramEntry& from, ProgramEntry& to);
// A read-back table taken into a window's own copy: its 200 entries, each
// coded entry's DTMF code ended within its field and in the escaped form.
void TakeReadBackEntries(const ProgramEntry* table, std::vector<ProgramEntry>& into);
// Whether the read-back table of RTU tableRtu (message 1027's wParam) is for
// the function-table window that edits RTU windowRtu; another RTU's table is
// logged (source: the error log's source name) and not to be taken.
bool IsOwnReadBack(uint32_t tableRtu, uint32_t windowRtu, const char* source);
// Save's record step: re-reads RTU rtuNumber's record (a client's mirror is
// changed in a copy), puts the table's code entries in, lets `more` change it
// further, replaces the RTU's section of rtu.ini with the staged one, then
// writes the record, deletes rtu_temp.ini and announces the RTU to the client
// stations. false when a read or a write failed; the record is then as it was
// (rtu.ini is written first) and rtu_temp.ini stays.
bool WriteCodeEntries(uint32_t rtuNumber, const ProgramEntry* table, const std::function<void(RtuRecord&)>& more = {});
