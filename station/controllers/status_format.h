// What every status formatter of the unit families shares: the four modes,
// the colour codes of values and list rows, the time forms, the rtu1.dat
// snapshot behind the JSON "changed" members, the bounded JSON and CSV texts,
// the status-window content, and the field blocks several families show.
//
// A formatter presents one RTU's status fields in a fixed order in one of four
// forms: the rows of its status window (built here as data, no Qt, and handed
// synchronously to the window), the lines of the status report, the members
// of the RTU's JSON object, or one header and one value line of the CSV log.
// It keeps no state between calls and may run on any thread (the JSON
// documents are built on the remote API's worker threads): settings, the
// last-activation record and the ini stores are read under their locks into
// the call's own copies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/messages.h"
#include "platform/win_types.h"
#include "station/core/json_escape.h"
#include "station/core/rtu_record.h"
#include "station/logs/status_formatter_table.h"

// ---- Modes and colours ------------------------------------------------------

enum class StatusFormatMode : uint32_t {
  Window = 0,  // the status window's content
  Report = 1,  // one line per field through PrintReportLine
  Json = 2,    // the members of the RTU's JSON object, appended to a wide text
  CsvLog = 3,  // one tab-ended header cell and value cell per field
};

// The colour of one value (4 bits). Codes above 5 draw black.
enum StatusColour : uint8_t {
  kColourBlack = 0,
  kColourGreen = 1,
  kColourRed = 2,
  kColourBlue = 3,
  kColourYellow = 4,
  kColourOrange = 5,
};
// One StatusColour per list column: column k in bits 4k .. 4k+3.
using StatusColourWord = uint32_t;
constexpr StatusColourWord ColourWord(uint32_t column, StatusColour colour) {
  return static_cast<StatusColourWord>(colour & 0xF) << (4 * column);
}
constexpr StatusColour ColumnColour(StatusColourWord word, uint32_t column) {
  return static_cast<StatusColour>(word >> (4 * column) & 0xF);
}
// The list's text colour of a code as 0x00RRGGBB (black above 5).
uint32_t StatusColourRgb(uint32_t colour);
// The JSON "color" name of a code: "black", "green", "red", "blue", "yellow",
// the empty text for 5 (orange) and above.
const char16_t* StatusColourName(uint32_t colour);
// Appends the member line "\"key\":\"value\",\r\n"; value as given (escaped by
// the caller where it needs it).
void AppendJsonStringMember(std::u16string& out, std::u16string_view key, std::u16string_view value);
// Progress-bar colours of the status windows.
constexpr uint32_t kBarGreen = 0x49C806;  // RGB (73, 200, 6)
constexpr uint32_t kBarRed = 0xB22222;    // RGB (178, 34, 34)

// A status word: the localised text shown, the English word written into
// JSON, and its colour.
struct StatusWord {
  std::u16string shown;
  std::u16string english;
  StatusColour colour = kColourBlack;
};
StatusWord PassWord();    // UI text 440 "Pass", green
StatusWord FailWord();    // UI text 441 "Fail", red
StatusWord ResetWord();   // UI text 442 "Reset", blue
StatusWord PassOrFail(bool pass);
// Of a result text: "Reset" Reset (blue), "Fail" Fail, anything else Pass.
StatusWord ResultWord(std::string_view text);

// ---- Time forms ---------------------------------------------------------------

// A time to present: a local time, valid or not, and whether it came from the
// unit's clock stamp (those show no seconds in the window).
struct StatusTime {
  SYSTEMTIME local{};
  bool valid = false;
  bool fromStamp = false;
};
// A SYSTEMTIME stored in the record (local time); valid when
// ValidateSystemTime accepts it (which replaces a year outside 2000..2099).
StatusTime StoredTime(const SYSTEMTIME& local);
// A clock stamp of the unit completed with its year byte (CompleteRtuDate).
StatusTime StampTime(const RtuTimeStamp& stamp, uint8_t yearByte);
// A UTC time (the last-activation record) converted to local time.
StatusTime UtcTime(const SYSTEMTIME& utc);

// "%02d/%02d/%04d %02d:%02d:%02d" (stored times) or "%02d/%02d/%04d %02d:%02d"
// (stamps), month/day/year; empty when not valid.
std::u16string WindowTimeText(const StatusTime& time);
std::u16string WindowTimeText(const StatusTime& time, bool seconds);
// "%04d-%02d-%02dT%02d:%02d:%02dZ" of the local time converted to UTC; empty
// when the time is not valid or the conversion fails.
std::u16string IsoTimeText(const StatusTime& time);
// The same of a time that is already UTC, as it is.
std::u16string IsoUtcText(const SYSTEMTIME& utc);
// Local time to UTC for the current time zone; false when the time is not a date.
bool LocalToUtc(const SYSTEMTIME& local, SYSTEMTIME* utc);

// ---- Bounded texts --------------------------------------------------------------

// A CSV cell's text: tab, CR and LF become blanks.
std::u16string CsvCellText(std::u16string_view text);

// The caller's JSON text (200,000 bytes in all). An append that does not fit
// fails the text: it is emptied, every later append is refused and one error
// is logged. A null text takes nothing.
class JsonText {
 public:
  JsonText(char16_t* text, size_t sizeBytes, const char* module);
  bool Append(std::u16string_view piece);
  // StripTrailingJsonComma on the text (arrays end so).
  void StripTrailingComma();
  bool failed() const { return failed_; }
  const char16_t* text() const { return text_; }

 private:
  char16_t* text_;
  size_t sizeBytes_;
  size_t length_ = 0;
  const char* module_;
  bool failed_ = false;
};

// The caller's CSV header and value lines (10,000 bytes each). A cell that
// does not fit either line fails both: both are emptied (the caller's date and
// time columns too, so that the log writes no line), later cells are refused
// and one error is logged.
class CsvLines {
 public:
  CsvLines(char16_t* header, char16_t* values, size_t sizeBytes, const char* module);
  // "%s\t" of the label and of the value, each with tab, CR and LF as blanks.
  bool Cell(std::u16string_view label, std::u16string_view value);
  bool failed() const { return failed_; }

 private:
  char16_t* header_;
  char16_t* values_;
  size_t sizeBytes_;
  const char* module_;
  // The lines' lengths, measured once and kept as cells are appended.
  size_t headLength_ = 0;
  size_t valueLength_ = 0;
  bool failed_ = false;
};

// ---- Status-window content --------------------------------------------------------

// Controls every status dialog has.
constexpr uint32_t kEditRtuNumber = 4001;
constexpr uint32_t kEditName = 4027;
constexpr uint32_t kEditAddress = 4003;
constexpr uint32_t kEditModeText = 4004;
constexpr uint32_t kModeIconPicture = 36046;
constexpr uint32_t kStatusList = 1696;
constexpr uint32_t kIconOutOfService = 32150;
constexpr uint32_t kIconOneWay = 32152;

// One list row: its column texts and its item data (the StatusColourWord).
struct StatusListRow {
  std::vector<std::u16string> columns;
  StatusColourWord itemData = 0;
};
// A list the formatter emptied and filled; a list it did not touch is absent.
struct StatusList {
  uint32_t id = 0;
  std::vector<StatusListRow> rows;
};
// What the formatter does to one other control; unset members stay as they are.
struct StatusControl {
  uint32_t id = 0;
  std::optional<std::u16string> text;  // edits and statics
  std::optional<uint32_t> icon;        // pictures: icon resource, 0 none
  std::optional<int32_t> position;     // progress bars
  std::optional<uint32_t> barColour;   // progress bars, 0x00RRGGBB
  std::optional<bool> enabled;
  std::optional<bool> hidden;
};
// The whole content of one refresh, in the order the formatter wrote it.
struct StatusWindowContent {
  std::vector<StatusControl> controls;
  std::vector<StatusList> lists;

  // The control's entry, created on first use (later writes update it).
  StatusControl& Control(uint32_t id);
  // The list, emptied (created when absent).
  StatusList& ClearList(uint32_t id);
  const StatusControl* FindControl(uint32_t id) const;
  const StatusList* FindList(uint32_t id) const;
};

// Sent synchronously to the status window at the end of a mode-Window call:
// wParam 0, lParam points to the StatusWindowContent, which lives only for the
// call (the window copies what it keeps). Nothing is sent to a null window.
constexpr UINT kStatusWindowContentMessage = WM_USER + 40;

// ---- The formatter's call -----------------------------------------------------------

// A status field as the shared presentation writes it.
struct StatusField {
  std::u16string label;        // report label (and window and CSV label unless given)
  std::u16string windowLabel;  // when not empty: the window's label ("  %s" rows)
  std::u16string csvLabel;     // when not empty: the CSV header cell
  std::u16string key;          // JSON object key
  StatusWord word;
  StatusTime time;
  bool changed = false;
  bool reportTime = false;  // the report line adds "(mm/dd/yyyy hh:mm)"
  bool csvTime = false;     // the CSV value adds " mm/dd/yyyy hh:mm:ss"
  std::u16string jsonMode;  // channels: the "mode" member before "status"
};

// One formatter call: the mode, the record, the snapshot, the copies of the
// settings it needs, and the outputs. Build one at the start of a formatter,
// present the fields in order, and call Finish() at the end (it hands the
// window content to the window).
class StatusFormatCall {
 public:
  StatusFormatCall(HWND window, int32_t mode, const RtuRecord* rec, char16_t* json, char16_t* text1,
                   char16_t* text2, const char* module);
  // The same, reading from sources what they hold (null: every read its own).
  StatusFormatCall(const StatusFormatSources* sources, HWND window, int32_t mode, const RtuRecord* rec,
                   char16_t* json, char16_t* text1, char16_t* text2, const char* module);
  ~StatusFormatCall();
  StatusFormatCall(const StatusFormatCall&) = delete;
  StatusFormatCall& operator=(const StatusFormatCall&) = delete;

  StatusFormatMode mode() const { return mode_; }
  bool Is(StatusFormatMode m) const { return mode_ == m; }
  const RtuRecord& rec() const { return *rec_; }
  // The snapshot of rtu1.dat; all zero when it could not be read.
  const RtuRecord& snapshot() const { return *snapshot_; }
  bool snapshotRead() const { return snapshotRead_; }
  uint32_t rtuNumber() const { return number_; }
  // The RTU's rtu_config.ini "CommunicationMode" as a number, and as read.
  int64_t communicationMode() const { return communicationMode_; }
  const std::u16string& communicationModeText() const { return communicationModeText_; }
  // The sources the call was given (null: none); orvalent.ini's snapshot, or
  // null when the family reads the file itself.
  const StatusFormatSources* sources() const { return sources_; }
  // A key of the RTU's rtu_config.ini section whose default is "0"
  // (CommunicationMode, amp1, amp2, firepanel), cut to 255 characters as
  // AccessRtuConfigIni reads it, from the sources' snapshot when they hold one.
  std::u16string RtuConfigText(const char16_t* key) const;
  int64_t RtuConfigNumber(const char16_t* key) const;
  const platform::IniSnapshot* orvalentIni() const { return sources_ != nullptr ? sources_->orvalentIni : nullptr; }
  bool sensorsSkipped() const { return communicationMode_ == 3; }
  // Flags bit 0: a DTMF two-way unit.
  bool dtmfTwoWay() const;
  StatusWindowContent& window() { return content_; }
  // The row list rows go to (1696 unless a family switches to its own list).
  void UseList(uint32_t id);
  bool failed() const;

  // "changed" of a field: false whenever the snapshot could not be read.
  bool ChangedText(const char* field, size_t size) const;
  bool ChangedBytes(const void* field, size_t size) const;
  template <typename T>
  bool Changed(const T& field) const {
    return ChangedBytes(&field, sizeof field);
  }

  // Output primitives (each writes only in its mode).
  void Json(std::u16string_view text);
  void Report(std::u16string_view text, uint32_t colour);
  void Csv(std::u16string_view label, std::u16string_view value);
  void WindowRow(std::vector<std::u16string> columns, StatusColourWord itemData);

  // A plain field in every mode. jsonValue null: the shown value. Without
  // windowAndJson (a DTMF two-way unit's rows) only the report and CSV write it.
  void Plain(std::u16string_view label, std::u16string_view key, std::u16string_view value,
             const std::u16string* jsonValue = nullptr, bool windowAndJson = true);
  // A status field in every mode (JSON object with status, color, time, changed).
  void Status(const StatusField& field);
  // A field skipped for this unit: CSV label and empty cell, nothing elsewhere.
  void Skipped(std::u16string_view label);
  // Window only: an empty row.
  void EmptyRow();

  // JSON arrays: "\"key\":[\r\n" ... StripTrailingJsonComma, "],\r\n".
  void BeginJsonArray(std::u16string_view key);
  void EndJsonArray();
  void StripJsonComma();

  // ---- Shared blocks ----
  // Blocks 1 to 5: number, name, address, mode text (with the mode line in
  // JSON when jsonModeLine), and the one-way cut: false when nothing further
  // may be written. afterAddress, when given, writes a family's fields
  // between the address and the mode text (one-way units get them too).
  bool HeadBlocks(bool jsonModeLine = true, const std::function<void()>& afterAddress = {});
  void RtuVersion();                                 // block 6
  void UnitType(std::u16string_view shown);          // block 7 (JSON writes UnitType)
  void RtuTime();                                    // block 8
  void TimeEncryption();                             // block 9
  void LastComm();                                   // block 10
  void Channels();                                   // block 11
  void TimeSync();                                   // block 13
  void FunctionRunning();                            // block 14
  void LastFunctionBase();                           // block 15
  void LastFunctionRtu();                            // block 16
  // Blocks 17 and 19 carry the unit clock time (see SetUnitClockTime).
  void ActivationCheck();  // block 17
  // Block 18: one result row from a result text, its time RtuClock.
  void ResultRow(std::u16string_view label, std::u16string_view key, const char* text, size_t size);
  void LocalActivation();  // block 19
  void Counters(bool quietTestCount);                // block 21
  // The time blocks 16 to 19 give the unit's clock (RtuClock): by default
  // completed with its year byte; a family may give its own completion, which
  // then serves every mode except the report line of block 16.
  void SetUnitClockTime(const StatusTime& time) { unitClockTime_ = time; }

  // Texts of the call.
  static std::u16string UiText(int slot);
  std::u16string FunctionName(uint32_t code) const;  // code below 200, from the settings copy
  bool failedToSoundCheck() const { return failedToSound_; }

  // Hands the window content to the window (mode Window, window not null).
  void Finish();

 private:
  struct Copies;
  const StatusFormatSources* sources_;
  HWND windowHandle_;
  StatusFormatMode mode_;
  const RtuRecord* rec_;
  std::unique_ptr<RtuRecord> snapshotBuffer_;
  const RtuRecord* snapshot_ = nullptr;
  bool snapshotRead_ = false;
  uint32_t number_ = 0;
  int64_t communicationMode_ = 0;
  std::u16string communicationModeText_;
  bool failedToSound_ = false;
  std::unique_ptr<Copies> copies_;
  std::optional<JsonText> json_;
  std::optional<CsvLines> csv_;
  StatusWindowContent content_;
  uint32_t listId_ = kStatusList;
  const char* module_;
  bool finished_ = false;
  std::optional<StatusTime> unitClockTime_;
  StatusTime UnitClockTime() const;
};

// ---- Families ----------------------------------------------------------------------

// The formatter slot of a unit type in the order of the status windows and
// the report (first match wins; every other type: the voice siren).
StatusFormatterSlot StatusFamilyOf(std::string_view unitType);
// The JSON builder's choice: as above, except that only types beginning "YD",
// "TQ", "HAXL" or "HUXL" go to the voice siren; others get none.
std::optional<StatusFormatterSlot> JsonStatusFamilyOf(std::string_view unitType);

// The JSON object of one RTU as the builder wraps a formatter's members: "{",
// the text, StripTrailingJsonComma, "},\r\n" (empty when the text is empty).
std::u16string WrapJsonObject(std::u16string_view members);
