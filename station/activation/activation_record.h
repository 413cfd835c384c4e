// The activation record: the one description of an activation that every
// source fills and the activation routine carries out. 74,368 bytes, stored
// byte for byte in hotkey.dat (the 50 hot keys) and templates.dat (the
// activation templates), carried whole between stations and kept in the
// repeat record.
//
// Texts are 8-bit Windows-1252 unless UTF-16 (char16_t), NUL-terminated
// within their field. Readers never look past a block's end: the destination
// and recipient lists end at their first empty entry or after 255 entries,
// whichever comes first; writers keep entry 255 as the terminator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/sync.h"
#include "station/core/base_record.h"
#include "station/core/mass_notification_request.h"
#include "station/core/tone_block.h"

#pragma pack(push, 1)

// One mass-notification recipient: the name as the server lists it and the
// recipient kind (188 a user, 189 a group, 190 a message template) in the u32.
using RecipientEntry = MassNotificationRecipient;
static_assert(sizeof(RecipientEntry) == 260);
static_assert(offsetof(RecipientEntry, id) == 256);
// The kinds: kRecipientUser, kRecipientGroup, kRecipientTemplate
// (station/core/mass_notification_request.h).

struct ActivationDestination {
  uint32_t kind;
  uint32_t value;
};
static_assert(sizeof(ActivationDestination) == 8);
static_assert(offsetof(ActivationDestination, value) == 4);

// Destination kinds.
inline constexpr uint32_t kDestinationEnd = 0;
inline constexpr uint32_t kDestinationRtu = 0x10101;     // value: the operator's (virtual) RTU number
inline constexpr uint32_t kDestinationAllCall = 255;     // value 0
inline constexpr uint32_t kDestinationZoneA = 51200;     // value: zone 1..99 of group A
inline constexpr uint32_t kDestinationZoneB = 0xFF0000;  // value: zone 1..99 of group B

// The LED-sign message.
struct SignBlock {
  char text[1024];  // fewer than 2 characters = no sign message
  char colour;      // '1'..'9', 'A', 'B', 'C'; 0 is sent as '1'
  uint8_t reserved1025;
  uint16_t mode;  // display mode code ('a' = 97); 0 is sent as 'a'
  uint8_t reserved1028[4];
  uint8_t duration;  // 0 while armed, 1 until reset, 2 timed
  uint8_t reserved1033[3];
  uint32_t timedSeconds;
  uint8_t showTimeWhenExpired;
  char font;  // 'N', 'F', 'W', 'D'; 0 is sent as 'N'
  uint8_t reserved1042[2];
};
static_assert(sizeof(SignBlock) == 1044);
static_assert(offsetof(SignBlock, colour) == 1024);
static_assert(offsetof(SignBlock, mode) == 1026);
static_assert(offsetof(SignBlock, duration) == 1032);
static_assert(offsetof(SignBlock, timedSeconds) == 1036);
static_assert(offsetof(SignBlock, showTimeWhenExpired) == 1040);
static_assert(offsetof(SignBlock, font) == 1041);

inline constexpr uint32_t kActivationListEntries = 256;
inline constexpr uint32_t kMaxActivationEntries = 255;  // entry 255 stays empty

struct ActivationRecord {
  RecipientEntry recipients[kActivationListEntries];
  char messageText[1024];  // mass-notification body; also the text code 54 speaks
  char priority;           // 'H', 'M', 'L' or 0
  uint8_t reserved67585[3];
  uint32_t expiryHours;
  uint8_t noSnooze;
  char customResponse[256];
  uint8_t reserved67849[3];
  char marker[52];  // "template" in templates.dat, empty in hot keys
  ActivationDestination destinations[kActivationListEntries];
  uint8_t flags;
  uint8_t function;
  uint8_t reserved69954[218];
  uint16_t voiceMessages[20];  // 0 ends the list
  ToneBlock tones;
  char16_t name[256];
  char wavePath[256];  // played by code 55
  SignBlock sign;
  uint8_t hotKey;  // 1..50 for a hot key, else 0
  uint8_t reserved72313;
  char16_t speechText[1023];  // spoken by code 57
  uint16_t number;            // template number (its place in templates.dat from 1); 0 in hot keys
  uint8_t reserved74362[2];
  uint32_t recordSize;  // 74,368 in records of this layout
};

#pragma pack(pop)

inline constexpr uint32_t kActivationRecordSize = 74368;
static_assert(sizeof(ActivationRecord) == kActivationRecordSize);

#define OSSARY_ACT_AT(field, offset) static_assert(offsetof(ActivationRecord, field) == (offset), #field)
OSSARY_ACT_AT(recipients, 0);
OSSARY_ACT_AT(recipients[255], 66300);
OSSARY_ACT_AT(messageText, 66560);
OSSARY_ACT_AT(priority, 67584);
OSSARY_ACT_AT(expiryHours, 67588);
OSSARY_ACT_AT(noSnooze, 67592);
OSSARY_ACT_AT(customResponse, 67593);
OSSARY_ACT_AT(marker, 67852);
OSSARY_ACT_AT(destinations, 67904);
OSSARY_ACT_AT(destinations[255], 69944);
OSSARY_ACT_AT(flags, 69952);
OSSARY_ACT_AT(function, 69953);
OSSARY_ACT_AT(voiceMessages, 70172);
OSSARY_ACT_AT(tones, 70212);
OSSARY_ACT_AT(name, 70500);
OSSARY_ACT_AT(wavePath, 71012);
OSSARY_ACT_AT(sign, 71268);
OSSARY_ACT_AT(hotKey, 72312);
OSSARY_ACT_AT(speechText, 72314);
OSSARY_ACT_AT(number, 74360);
OSSARY_ACT_AT(recordSize, 74364);
#undef OSSARY_ACT_AT

// Bits of the flags byte.
inline constexpr uint8_t kActivationHasDestinations = 0x01;
inline constexpr uint8_t kActivationHasZones = 0x02;    // older hot-key layout only
inline constexpr uint8_t kActivationHasAllCall = 0x04;  // older hot-key layout only
inline constexpr uint8_t kActivationAutoPoll = 0x08;    // "Auto-Poll After Activation"
inline constexpr uint8_t kActivationRepeatAllCall = 0x10;  // "Repeat All Call 3 times"
inline constexpr uint8_t kActivationSendNotification = 0x20;
inline constexpr uint8_t kActivationUnattended = 0x40;

inline constexpr char kTemplateMarker[] = "template";

// The destinations in use: up to the first kind 0, at most 255.
uint32_t CountDestinations(const ActivationRecord& rec);
// The recipients in use: up to the first empty name, at most 255.
uint32_t CountRecipients(const ActivationRecord& rec);
// Appends a destination while fewer than 255 are in use; false when full.
bool AddDestination(ActivationRecord& rec, uint32_t kind, uint32_t value);

// The name, bounded by its field; SetActivationName cuts at 255 characters.
std::u16string ActivationName(const ActivationRecord& rec);
void SetActivationName(ActivationRecord& rec, std::u16string_view name);

// Makes a record safe to store or hand on: entry 255 of both lists becomes
// the terminator and every text field ends inside its width.
void SealActivationRecord(ActivationRecord& rec);

// A zeroed record, or a copy of one, in a buffer the thread keeps between
// uses (two of them; a third use within those gets one of its own), given
// back when it goes: a 74 KB record made anew at every activation costs its
// allocation and page faults.
class KeptActivationRecord {
 public:
  KeptActivationRecord();
  explicit KeptActivationRecord(const ActivationRecord& from);
  ~KeptActivationRecord();
  KeptActivationRecord(const KeptActivationRecord&) = delete;
  KeptActivationRecord& operator=(const KeptActivationRecord&) = delete;
  ActivationRecord& operator*() const { return *rec_; }
  ActivationRecord* operator->() const { return rec_.get(); }
  ActivationRecord* get() const { return rec_.get(); }

 private:
  std::unique_ptr<ActivationRecord> rec_;
};

// ---- hotkey.dat -------------------------------------------------------------

inline constexpr uint32_t kHotKeyCount = 50;
inline constexpr char kHotKeyFileName[] = "hotkey.dat";
inline constexpr uint32_t kHotKeyFileSize = kHotKeyCount * kActivationRecordSize;  // 3,718,400

// The 50 hot keys in memory; record i is hot key i + 1. An empty name marks
// an unused hot key. Written on the UI thread under HotKeyTableLock; other
// threads read it only under that lock (a leaf lock).
extern ActivationRecord (&HotKeyTable)[kHotKeyCount];  // a zeroed table (platform/pages.h)
extern platform::CriticalSection HotKeyTableLock;
// A copy of hot key index (0-based), taken under the lock; false past the table.
bool CopyHotKey(uint32_t index, ActivationRecord& out);

// Clears the table and fills it from hotkey.dat of the data folder (up to 50
// records; a short file leaves the rest empty). False when the file cannot be
// read (the table stays cleared).
bool LoadHotKeyTable();
// Writes the whole table to hotkey.dat (created when missing), replacing the
// file in one step so that a failed write leaves the old file. The table's
// records are sealed first.
bool WriteHotKeyTable();
// Clears the table (shutdown).
void FreeHotKeyTable();

// ---- templates.dat ----------------------------------------------------------

inline constexpr char kTemplatesFileName[] = "templates.dat";

// The number of whole records of templates.dat (a trailing partial record is
// ignored); 0 for a missing file.
uint32_t CountTemplates();
// Template index (0-based); false when the file holds no whole record there.
bool ReadTemplate(uint32_t index, ActivationRecord& out);
// Appends a record (sealed) after the last whole record, creating the file
// when missing. The record keeps the number and marker the caller gave it.
bool AppendTemplate(const ActivationRecord& rec);
// Rewrites the record at a template index in place (no creation, no growth
// beyond the records present); a failed write leaves the file as it was.
bool WriteTemplate(uint32_t index, const ActivationRecord& rec);
// Cuts templates.dat to its first count templates (a delete from the end,
// so that no number shifts). False, the file as it was, when it cannot be cut
// or holds fewer bytes than that.
bool CutTemplates(uint32_t count);
