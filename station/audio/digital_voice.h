// Digital voice messages: the ordered list of WAV files that the Digital
// Voice dialog uploads to the RTU selected in the main window as numbered
// messages, the list files (temp.dv and *.dv), the message numbering, the
// upload and erase frames, the RTUs' kind-17 answers and voice.txt, the
// station's record of which file is stored under which number.
//
// Everything here runs without a window: the upload itself is
// DigitalVoiceUpload (digital_voice_upload.h). UI thread, except the pure
// text and number helpers.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct RtuRecord;
struct DecodedLinkFrame;

// ---- The list of files --------------------------------------------------------

inline constexpr uint32_t kVoiceTableSlots = 4096;
inline constexpr uint32_t kVoiceTableUsed = 4091;  // slots an upload list may fill
inline constexpr uint32_t kVoicePathBytes = 256;   // 8-bit path with its terminator
inline constexpr char kVoiceTempListName[] = "temp.dv";
inline constexpr size_t kVoiceListFileLimit = 4 << 20;  // bytes of a list file read at most

// The upload list: file paths in upload order, ending at the first empty slot.
struct VoiceFileTable {
  char paths[kVoiceTableSlots][kVoicePathBytes];
};
// A zeroed table.
std::unique_ptr<VoiceFileTable> NewVoiceFileTable();

// The entries before the first empty slot.
uint32_t VoiceTableCount(const VoiceFileTable& table);
// Appends at the end; false when the used slots are full (nothing changed).
// A path too long for a slot is cut.
bool AppendVoiceFile(VoiceFileTable& table, std::string_view path);
// Removes entry index; the later ones move up. False when there is no such entry.
bool RemoveVoiceFile(VoiceFileTable& table, uint32_t index);
// Takes entry from out and puts it at to (the entries from to on move down).
bool MoveVoiceFile(VoiceFileTable& table, uint32_t from, uint32_t to);
void ClearVoiceTable(VoiceFileTable& table);

// A list file: 8-bit text, one path per line ending in CR LF. Reading splits
// at CR and skips the byte after it; a lone LF also ends a line, empty lines
// are skipped, and lines beyond the used slots are ignored. Replaces the table.
void ParseVoiceFileList(std::string_view bytes, VoiceFileTable& table);
// The list file's text of the entries up to the first empty slot.
std::string VoiceFileListText(const VoiceFileTable& table);
// Reads a list file into the table (emptied when the file is missing); false
// when it exists but cannot be read.
bool LoadVoiceFileList(const std::string& path, VoiceFileTable& table);
// Writes the list file whole to a temporary file renamed over the old one.
bool SaveVoiceFileList(const std::string& path, const VoiceFileTable& table);

// ---- Message numbers ----------------------------------------------------------

inline constexpr int32_t kVoiceHighestNumber = 4093;
// 1..4093 without 255 and 256.
bool IsValidVoiceNumber(int32_t number);
// The number of list position index (0-based) in an upload from location
// offset + 1: index + offset + 1, and 2 more when the offset is below 255 and
// that number is 255 or more.
int32_t PositionalVoiceNumber(uint32_t index, int32_t offset);

// ---- The RTU ----------------------------------------------------------------------

// The four older IP speaker models ("Orvalent-NX", "Orvalent-PA",
// "Orvalent-NXBRU", "Orvalent-NX400") with firmware major 4 or below: Upload
// Selected is disabled, the mute box enabled and an upload holds at most 250
// messages.
bool IsOlderVoiceUnit(const RtuRecord& rec);
uint16_t VoiceUploadMaximum(const RtuRecord& rec);
// The longest upload in seconds that the unit takes.
uint32_t VoiceDurationLimit(const RtuRecord& rec);
// Whether the unit answers its stored number in one byte (255 = failed): the
// four older models with firmware major below 5.
bool OneByteVoiceAnswer(const RtuRecord& rec);
// Whether the unit takes its audio on the audio port (unit type "YD-...").
bool VoiceAudioOnPort(const RtuRecord& rec);

// ---- Frames ---------------------------------------------------------------------

inline constexpr uint8_t kVoiceEraseKind = 2;
inline constexpr uint8_t kVoiceUploadKind = 3;
inline constexpr uint8_t kVoiceAnswerKind = 17;
// The kind-3 frame that announces message number's audio: 0x03, the mute flag
// (0 when "Mute audio during upload" is ticked, else 1), the number low, high.
std::array<uint8_t, 4> VoiceUploadFrame(int32_t number, bool muteTicked);

// A kind-17 answer read by its sender's form.
struct VoiceAnswer {
  enum class Kind { kStored, kFailed, kShort } kind = Kind::kShort;
  int32_t number = 0;  // the stored number (kStored)
};
// info: the information field from its kind byte on, length bytes of it.
VoiceAnswer ParseVoiceAnswer(const uint8_t* info, int32_t length, const RtuRecord& sender);

// ---- The list as shown -----------------------------------------------------------

// The converted size of one file, in bytes (SendWaveFile's size-only answer).
using VoiceFileSizer = std::function<uint32_t(const char* path)>;
struct VoiceListView {
  std::vector<std::u16string> lines;  // "%03d %s", number and file name, as far as shown
  uint32_t seconds = 0;               // of every entry
  bool overLimit = false;             // the seconds reach the unit's limit
  std::u16string durationLine;        // "Duration = m minutes s seconds [Over Limit]"
};
// The lines and the duration of the table: each entry adds its size + 1,024
// bytes, at 8,000 bytes a second. The display number runs 1, 2, ... and jumps
// from 254 to 257; an entry without a folder stops the lines (it and the
// later ones still count in the duration).
VoiceListView BuildVoiceMessageList(const VoiceFileTable& table, uint32_t limitSeconds, const VoiceFileSizer& sizer);
// SendWaveFile's size-only answer for route 1, kept per path while the file's
// size and time stay the same, since every edit of the list counts them all again.
uint32_t CachedVoiceFileSize(const char* path);
void ForgetVoiceFileSizes();

// ---- voice.txt --------------------------------------------------------------------

// voice.txt with message number named by fileName: the byte-order mark, then
// 4,091 lines ending in CR LF, one per number 1..254, 257..4093: a line of the
// old text whose first field is its number stays, any other becomes the bare
// "%03d", and the given number's line is "%03d %s" (a CR or LF of the name
// written as '_').
std::string RewriteVoiceNames(std::string_view oldBytes, int32_t number, std::u16string_view fileName);
// The same into out, whose room is kept for a next rewrite (oldBytes must not
// lie in out).
void RewriteVoiceNames(std::string_view oldBytes, int32_t number, std::u16string_view fileName, std::string& out);
// Records the file part of fileName (8-bit) under the number in voice.txt of
// the data folder (written to a temporary file renamed over voice.txt).
// Failures go to the error log only.
void StoreVoiceMessageName(int32_t number, const char* fileName);

// ---- The RTUs' answers --------------------------------------------------------------

// A kind-17 answer from the link's receive path: only while the head of the
// outgoing queue awaits the upload frame's reply from the answer's source.
// "DV Added #n" and WM_USER+2 (lParam n) to the Digital Voice window, or
// "Fail" and WM_USER+3; the text goes to the traffic lists and pane 1 of the
// status bar, and the head leaves the queue. A short answer is logged and
// dropped. UI thread.
void HandleVoiceUploadAnswer(DecodedLinkFrame* frame, uint32_t unit, RtuRecord* rec);
// Start-up: hands HandleVoiceUploadAnswer to the link's receive path.
void RegisterDigitalVoice();
