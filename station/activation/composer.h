// The logic of the activation composer: the pages that edit one
// ActivationRecord (function and destinations, mass-notification message,
// tones, LED sign, notification flag), the editor's Save rules, Manual
// Activation's naming and pictures and Select Site(s)' send. The windows in
// station/activation/ui show and collect; everything they decide is here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win_types.h"
#include "station/activation/activation_record.h"
#include "station/audio/voice_names.h"

struct BaseRecord;

// ---- Function page -------------------------------------------------------------

// One entry of the function list: its text and its function code.
struct FunctionEntry {
  std::u16string text;
  uint8_t code;
};
// The empty entry, the 200 function names (codes 1..50, then 61..210) and
// the special functions 51..59; Live PA (58) only on a server station.
std::vector<FunctionEntry> FunctionPageEntries(const BaseRecord& settings, bool clientStation);
// The index of the entry with the code, or -1 when no entry has it.
int FunctionEntryIndex(const std::vector<FunctionEntry>& entries, uint8_t code);

// One line of the site and destination lists.
struct DestinationLine {
  std::u16string text;
  uint32_t kind;
  bool operator==(const DestinationLine&) const = default;
};

// Whether the site lists leave out out-of-service RTUs for the current user.
bool HidesOutOfServiceSites();
// The Individual list: "%03d %s" of the virtual number and the rtu.ini name.
std::vector<DestinationLine> IndividualSiteLines();
// Zone Group A (group byte not 0) and Group B: zones with a first member.
void ZoneGroupLines(std::vector<DestinationLine>& groupA, std::vector<DestinationLine>& groupB);
// The record's destinations as lines, up to the first unknown kind.
std::vector<DestinationLine> StoredDestinationLines(const ActivationRecord& rec);
// The number in the first three characters of a line (0 when none).
uint32_t DestinationLineValue(std::u16string_view text);
// The "All Sirens" line.
DestinationLine AllSirensLine();
bool HasAllSirens(const std::vector<DestinationLine>& lines);
// "Add >": appends each selected line not yet present, Individual first,
// then Group A, then Group B. "All Sirens" among them replaces the list and
// stops. Returns true when the list is "All Sirens" afterwards.
bool AddDestinationLines(std::vector<DestinationLine>& dest, const std::vector<DestinationLine>& individual,
                         const std::vector<DestinationLine>& groupA, const std::vector<DestinationLine>& groupB);
// The destinations of the lines (at most 255); sets flag 0x01 when any.
void StoreDestinationLines(ActivationRecord& rec, const std::vector<DestinationLine>& lines);

// What the function page holds when it stores.
struct FunctionPageFields {
  int function = -1;        // the chosen code, -1 when no entry is chosen
  std::u16string text;      // the file or speech edit (1483)
  std::vector<DestinationLine> destinations;
  bool autoPoll = false;
  bool repeatAllCall = false;
  uint16_t voiceMessages[20] = {};
};
// The page's Store: clears the whole record, then writes the fields. With no
// entry chosen the record keeps openedWith, the function the page opened with
// (a code this station does not offer, such as a client's Live PA, is never
// turned into another function).
void StoreFunctionPage(ActivationRecord& rec, const FunctionPageFields& fields, uint8_t openedWith);

// ---- voice.txt -------------------------------------------------------------------

// The voice-message names: station/audio/voice_names.h.
// The numbers of a selection up to its first 0 (at most 19).
std::vector<uint16_t> VoiceSelection(const uint16_t voiceMessages[20]);

// ---- Tone, sign and notification pages ------------------------------------------

// Digit and gap times with DTMF digits, a length with each frequency.
bool ToneTimingComplete(const ToneBlock& tones);

struct SignMode {
  int text;       // UI text slot
  uint16_t code;  // first character in the low byte
};
inline constexpr SignMode kSignModes[25] = {
    {770, 'a'},  {771, 'b'},  {772, 'c'},  {773, 'e'},  {774, 'f'},  {775, 'g'},  {776, 'h'},
    {777, 'i'},  {778, 'j'},  {779, 'k'},  {780, 'l'},  {781, 'm'},  {782, 'o'},  {783, 'p'},
    {784, 'q'},  {785, 'r'},  {786, 's'},  {787, 't'},  {788, 'u'},  {789, 'v'},  {790, 0x306E},
    {791, 0x316E}, {792, 0x326E}, {793, 0x336E}, {794, 0x346E}};
struct SignColour {
  int text;
  char code;
  uint32_t rgb;  // 0xRRGGBB of the message preview
};
inline constexpr SignColour kSignColours[12] = {
    {795, '1', 0xFF0000}, {796, '2', 0x00C800}, {797, '3', 0x808000}, {798, '4', 0x800000},
    {799, '5', 0x008000}, {800, '6', 0x8B4513}, {801, '7', 0xFF8C00}, {802, '8', 0xFFD700},
    {803, '9', 0x000000}, {804, 'A', 0x000000}, {805, 'B', 0x000000}, {806, 'C', 0x000000}};
// The entry of a stored code; unknown codes give 0 ("Rotate", "Red").
int SignModeIndex(uint16_t code);
int SignColourIndex(char code);

// ---- Mass-notification message page ----------------------------------------------

// The names of a ";"-separated list: at most 255, ending before the first
// name of 255 characters or more.
std::vector<std::string> SplitServerList(std::string_view list);
struct PlexnoteFields {
  std::string templateName;  // empty: no server template
  std::vector<RecipientEntry> recipients;
  std::string customResponse;
  int priority = 3;  // 0 high, 1 medium, 2 low, 3 none
  uint32_t expiryHours = 0;
  bool noSnooze = false;
  std::string body;
};
// The page's Store: all 256 recipient entries cleared, the template (kind
// 190) first, then the recipients (entry 255 stays the terminator).
void StorePlexnotePage(ActivationRecord& rec, const PlexnoteFields& fields);
// The page's opening view of a record.
PlexnoteFields ReadPlexnoteFields(const ActivationRecord& rec);
inline constexpr char kPriorityCodes[4] = {'H', 'M', 'L', 0};
int PriorityIndex(char priority);

// ---- Editor ------------------------------------------------------------------------

// The fields the editor's Save keeps across the pages' stores.
struct EditorKeptFields {
  uint8_t hotKey;
  uint16_t number;
  std::string marker;
};
EditorKeptFields KeepEditorFields(const ActivationRecord& rec);
bool IsTemplateRecord(const ActivationRecord& rec);
// The end of Save: the trimmed key name, the kept fields back (the marker at
// most 49 characters), the record size.
void FinishEditorSave(ActivationRecord& rec, const EditorKeptFields& kept, std::u16string_view keyName);

// ---- Manual Activation, Select Site(s) ----------------------------------------------

// Manual Activation's record name for a function code.
std::u16string ManualActivationName(const BaseRecord& settings, uint8_t code);
// True when an RTU record (read in order up to the RTU count or the first
// that cannot be read) has a unit type beginning with "T", "H" or "YD".
bool UsesVoicePictureSet();

// Select Site(s)' Send. -1: no line (the warning was shown, stay open);
// 1: the record was handed back or sent and its frames have gone out; 0:
// refused, or the queue did not empty within the wait's limit (logged).
int32_t SendSelectedSites(HWND dialog, const std::vector<DestinationLine>& lines, ActivationRecord* caller);
// Manual Activation's window while it exists, else null.
extern HWND ManualActivationWindow;
// Select Site(s)' record, rebuilt by each Send.
extern ActivationRecord SelectSitesRecord;
