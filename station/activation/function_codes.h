// Function codes: the code space of an activation record (0..255) with the
// special codes 51..60, how each code is sent and timed, and the stored names
// and timing of the programmed functions 1..200 as System Setup's code-name
// list and the "Enter Code Name" dialog show and edit them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct BaseRecord;

// Special codes of an activation record.
inline constexpr uint8_t kCodeMasterReset = 51;
inline constexpr uint8_t kCodeQuietTest = 52;
inline constexpr uint8_t kCodeCancel = 53;
inline constexpr uint8_t kCodeSpeakNotification = 54;  // "PA Plexnote": the message text spoken
inline constexpr uint8_t kCodeWaveFile = 55;
inline constexpr uint8_t kCodePollRequest = 56;
inline constexpr uint8_t kCodeTextToSpeech = 57;
inline constexpr uint8_t kCodeLivePa = 58;
inline constexpr uint8_t kCodeSignTimeSync = 59;

// Mapped codes the command layer and the LED-sign service take.
inline constexpr uint8_t kSentCancel = 253;
inline constexpr uint8_t kSentMasterReset = 254;
inline constexpr uint8_t kSentQuietTest = 255;
inline constexpr uint8_t kSentPollOnly = 249;   // nothing is sent; the destinations are polled
inline constexpr uint8_t kSentSignTimeSync = 244;  // only LED-sign time-sync messages

enum class AudioMode : uint8_t { kNone, kAnnouncement, kLive };

struct FunctionMapping {
  uint8_t code;       // the code sent (mapped)
  uint32_t duration;  // seconds, at least 2
  AudioMode audio;
  bool timed;  // codes 1..50 and 61..210: the "activation" sound, functionTiming, the repeat
};
// How a record's function code is carried out; timing from the settings record.
FunctionMapping MapFunctionCode(uint8_t code, const BaseRecord& settings);

// The UI text slot of a special code's name (51..59), or -1.
int SpecialFunctionNameSlot(uint8_t code);

// The stored name of programmed function k (1..200), "%02d %s".
std::u16string StoredFunctionName(const BaseRecord& settings, uint32_t code);

// ---- the code-name list -------------------------------------------------------

// One row of System Setup's code-name list: the texts of its four columns.
struct CodeNameRow {
  std::u16string number;    // "%02d" of the code
  std::u16string name;      // the stored name without its number and without anything from a '-'
  std::u16string duration;  // minutes "%1.2f", empty when 0
  std::u16string interval;  // the same for the reactivation interval
  std::u16string fullName{};  // the whole stored text after the number: what "Enter Code Name" edits
  bool edited = false;      // taken by "Enter Code Name": only such a row changes the record
};
inline constexpr uint32_t kFunctionCodes = 200;

// The row of code k (1..200) from the settings record.
CodeNameRow CodeNameRowFor(const BaseRecord& settings, uint32_t code);
// The Name column of a row whose whole text after the number is fullName.
std::u16string CodeNameColumn(std::u16string_view fullName);
// Stores the edited rows of 0..199 (code = row + 1) into the record: the name
// as "%02d %s" of its full name, durations and intervals from minutes to whole
// seconds (rounded). A row not edited keeps its stored name and timing, so
// that a name's tail after a '-', which the list does not show, is not lost.
// Marks each code whose name changed in changed (index code - 1); true when
// any did.
bool StoreCodeNameRows(BaseRecord& settings, const std::vector<CodeNameRow>& rows,
                       std::array<uint8_t, kFunctionCodes>& changed);
// After the stored rows were written: a server station tells the remote API
// which codes changed their names, when any did; a client station does not.
void PublishChangedCodeNames(const std::array<uint8_t, kFunctionCodes>& changed, bool anyChanged);

// Minutes text to seconds, rounded to the nearest second.
uint32_t MinutesTextToSeconds(std::u16string_view minutes);
// The "Enter Code Name" dialog's check of its two minute texts: 0 when they
// may be stored, else the UI text slot of the refusal (1066 interval below
// 20 seconds and not 0, 1067 duration below the interval).
int CheckCodeNameTimes(std::u16string_view duration, std::u16string_view interval);
