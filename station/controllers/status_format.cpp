/*
 * Turns one RTU record into status output in one of four forms: window content, report lines, JSON
 * members or a CSV header with its value line. A StatusFormatCall first gathers the stored
 * snapshot, settings and last-activation data; its block methods, called in the order the output
 * should have, then build labels, words and times and mostly pass them to Plain or Status, which
 * write them in the form of the mode. Comparing the record with the snapshot gives the "changed"
 * flags. The JSON and CSV writers empty their text on overflow and refuse later pieces. Window
 * content is collected and sent once, by Finish or the destructor.
 */
#include "station/controllers/status_format.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "platform/clock.h"
#include "platform/ini.h"
#include "platform/messages.h"
#include "platform/sync.h"
#include "platform/text.h"
#include "station/core/base_record.h"
#include "station/core/channel_settings.h"
#include "station/core/error_log.h"
#include "station/core/function_names.h"
#include "station/core/record_files.h"
#include "station/core/site_mapping.h"
#include "station/core/station_globals.h"
#include "station/core/text_helpers.h"
#include "station/core/time_helpers.h"
#include "station/core/ui_strings.h"
#include "station/link/command_log.h"
#include "station/core/report_output.h"
#include "station/core/rtu_ini.h"

namespace {

// UI texts the shared blocks use.
constexpr int kTextRtu = 20, kTextQuietTest = 54, kTextName = 85, kTextLastActivation = 89, kTextTime = 154,
              kTextAddress = 167, kTextStatus = 174, kTextUnitType = 175, kTextRtuTime = 176, kTextLastComm = 177,
              kTextTimeSync = 178, kTextLocalActivation = 229, kTextTimeEncryption = 230, kTextRtuNumber = 405,
              kTextDisabled = 415, kTextRtuVersion = 438, kTextPass = 440, kTextFail = 441, kTextReset = 442,
              kTextAlertCount = 449, kTextCancelCount = 450, kTextQuietTestCount = 451, kTextFunctionRunning = 452,
              kTextUnitArmed = 453, kTextStandby = 454, kTextLastFunctionBase = 455, kTextLastFunctionRtu = 456,
              kTextEnabled = 649, kTextDigitalVoice = 727, kTextPublicAddress = 729, kTextSirenTone = 1060,
              kTextOutOfService = 1063, kTextOneWay = 1122;

std::u16string Text(int slot) { return StatusFormatCall::UiText(slot); }

std::string Field(const char* field, size_t size) { return platform::FieldText(field, size); }

template <size_t N>
std::string Field(const char (&field)[N]) {
  return platform::FieldText(field, N);
}

std::u16string Wide(std::string_view text) { return platform::Cp1252ToU16(text); }

// Appends value in decimal with at least width digits, zeros in front ("%0*u").
void AppendZeroPadded(std::u16string& out, uint32_t value, size_t width) {
  // Sixteen characters hold the ten digits of the largest uint32_t, so to_chars cannot run out of
  // room and its error code is not looked at.
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  // A number longer than the width is not cut: with width 3, 7 gives "007" and 1234 gives "1234".
  for (auto n = static_cast<size_t>(end - digits); n < width; ++n) out.push_back(u'0');
  for (const char* p = digits; p != end; ++p) out.push_back(static_cast<char16_t>(*p));
}

// The RTU's section in rtu.ini and rtu_config.ini: "RTU %03u", written
// directly, as it is looked up several times for every RTU.
std::u16string RtuSection(uint32_t number) {
  std::u16string out = u"RTU ";
  AppendZeroPadded(out, number, 3);
  return out;
}

bool ContainsText(std::u16string_view text, std::u16string_view part) {
  // An empty part counts as not found, although find would report it at position 0. Otherwise an
  // empty UI text for one-way would make HeadBlocks treat every RTU as one-way.
  return !part.empty() && text.find(part) != std::u16string_view::npos;
}

}  // namespace

// ---- Colours and words -----------------------------------------------------------

uint32_t StatusColourRgb(uint32_t colour) {
  // Red is in the high byte. The order is that of the names in StatusColourName, and the sixth
  // colour, an orange, has no name there.
  static constexpr uint32_t kRgb[] = {0x000000, 0x49C806, 0xB22222, 0x4169E1, 0xD2D200, 0xFF8C00};
  return colour < 6 ? kRgb[colour] : 0x000000;
}

const char16_t* StatusColourName(uint32_t colour) {
  // Six entries of seven wide characters; the sixth empty.
  static constexpr char16_t kNames[6][7] = {u"black", u"green", u"red", u"blue", u"yellow", u""};
  return colour < 5 ? kNames[colour] : kNames[5];
}

void AppendJsonStringMember(std::u16string& out, std::u16string_view key, std::u16string_view value) {
  // Neither key nor value is escaped here, so callers pass free text through JsonEscape first. The
  // member ends with a comma, which has to be stripped if nothing follows it in its object.
  out.append(u"\"").append(key).append(u"\":\"").append(value).append(u"\",\r\n");
}

// A word carries the UI text for window, report and CSV, and a fixed English text for JSON, so the
// JSON does not change with the station's language.
StatusWord PassWord() { return {Text(kTextPass), u"Pass", kColourGreen}; }
StatusWord FailWord() { return {Text(kTextFail), u"Fail", kColourRed}; }
StatusWord ResetWord() { return {Text(kTextReset), u"Reset", kColourBlue}; }
StatusWord PassOrFail(bool pass) { return pass ? PassWord() : FailWord(); }
// Only an exact "Reset" or "Fail" is singled out; any other text, an empty one included, counts as
// Pass.
StatusWord ResultWord(std::string_view text) {
  if (text == "Reset") return ResetWord();
  if (text == "Fail") return FailWord();
  return PassWord();
}

// ---- Times ---------------------------------------------------------------------

StatusTime StoredTime(const SYSTEMTIME& local) {
  StatusTime t;
  t.local = local;
  // The check gets a pointer to the copy, so the caller's record is not touched whatever it does
  // with the time.
  t.valid = ValidateSystemTime(&t.local) != 0;
  return t;
}

StatusTime StampTime(const RtuTimeStamp& stamp, uint8_t yearByte) {
  StatusTime t;
  CompleteRtuDate(stamp, yearByte, &t.local);
  t.valid = ValidateSystemTime(&t.local) != 0;
  // Marks the time as coming from a stamp, which makes the one-argument WindowTimeText leave out
  // the seconds.
  t.fromStamp = true;
  return t;
}

StatusTime UtcTime(const SYSTEMTIME& utc) {
  StatusTime t;
  SYSTEMTIME checked = utc;
  if (ValidateSystemTime(&checked) == 0) return t;
  const int64_t seconds = platform::UnixFromSystemTime(checked);
  // The offset is looked up for the UTC instant and added: with -18000 seconds, 15:00 UTC becomes
  // 10:00 local. Milliseconds are handed over separately, as the count holds whole seconds.
  const int32_t offset = platform::CurrentClock().LocalOffsetSeconds(seconds);
  t.local = platform::SystemTimeFromUnix(seconds + offset, checked.wMilliseconds);
  t.valid = ValidateSystemTime(&t.local) != 0;
  return t;
}

bool LocalToUtc(const SYSTEMTIME& local, SYSTEMTIME* utc) {
  SYSTEMTIME checked = local;
  // On false *utc is left as it was, so the caller must check the result before using it.
  if (ValidateSystemTime(&checked) == 0 || checked.wDay > 31) return false;
  const int64_t asIfUtc = platform::UnixFromSystemTime(checked);
  // The offset at the instant itself: try the offset of the local reading,
  // then correct it once (enough around a change of summer time).
  int32_t offset = platform::CurrentClock().LocalOffsetSeconds(asIfUtc);
  // For example, let the offset go from -5 to -4 hours at 07:00 UTC. Local 04:30 that day, read as
  // UTC, lies before the change and gives -5 hours; 04:30 plus 5 is 09:30 UTC, after the change,
  // so the second look gives -4 hours and the result is 08:30 UTC. Without it the answer would be
  // an hour late.
  offset = platform::CurrentClock().LocalOffsetSeconds(asIfUtc - offset);
  *utc = platform::SystemTimeFromUnix(asIfUtc - offset, checked.wMilliseconds);
  return true;
}

std::u16string WindowTimeText(const StatusTime& time, bool seconds) {
  // An invalid time becomes an empty text, so callers can pass it on without testing it first.
  if (!time.valid) return {};
  const SYSTEMTIME& t = time.local;
  if (seconds) {
    return platform::FormatW(u"%02d/%02d/%04d %02d:%02d:%02d", t.wMonth, t.wDay, t.wYear, t.wHour, t.wMinute,
                             t.wSecond);
  }
  return platform::FormatW(u"%02d/%02d/%04d %02d:%02d", t.wMonth, t.wDay, t.wYear, t.wHour, t.wMinute);
}

std::u16string WindowTimeText(const StatusTime& time) { return WindowTimeText(time, !time.fromStamp); }

std::u16string IsoUtcText(const SYSTEMTIME& utc) {
  SYSTEMTIME t = utc;
  // The check runs on a copy, and a time that does not pass gives an empty text, not a malformed
  // date.
  if (ValidateSystemTime(&t) == 0) return {};
  // The form of "%04d-%02d-%02dT%02d:%02d:%02dZ", written directly: RTU
  // documents write one for every status item.
  struct Part {
    uint32_t value;
    size_t width;
    char16_t after;
  };
  const Part parts[] = {{t.wYear, 4, u'-'},   {t.wMonth, 2, u'-'},  {t.wDay, 2, u'T'},
                        {t.wHour, 2, u':'},   {t.wMinute, 2, u':'}, {t.wSecond, 2, u'Z'}};
  std::u16string out;
  // Fourteen digits and six marks, the closing Z included, make twenty characters.
  out.reserve(20);
  for (const Part& part : parts) {
    AppendZeroPadded(out, part.value, part.width);
    out.push_back(part.after);
  }
  return out;
}

std::u16string IsoTimeText(const StatusTime& time) {
  if (!time.valid) return {};
  SYSTEMTIME utc{};
  // Both failures give an empty text, so the JSON member stays in the document with "" as its
  // value.
  if (!LocalToUtc(time.local, &utc)) return {};
  return IsoUtcText(utc);
}

// ---- Bounded texts -------------------------------------------------------------

std::u16string CsvCellText(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out) {
    // One character replaces one, so the length stays the same and the text can no longer end a
    // cell or a line early.
    if (c == u'\t' || c == u'\r' || c == u'\n') c = u' ';
  }
  return out;
}

namespace {

// Appends with the rule of SafeWcsCat (result and terminator below the size)
// on a length kept by the caller, so that long texts are not measured again
// at every append.
bool AppendAt(char16_t* text, size_t& length, size_t sizeBytes, std::u16string_view piece) {
  // Counts in bytes, terminator included, and the sum must stay below the size. With 20 bytes and
  // 4 characters present, 4 more give 18 and fit, while 5 more give 20 and are refused. A refused
  // piece leaves text and length unchanged.
  if (2 * (length + piece.size()) + 2 >= sizeBytes) return false;
  std::memcpy(text + length, piece.data(), piece.size() * sizeof(char16_t));
  length += piece.size();
  text[length] = 0;
  return true;
}

}  // namespace

JsonText::JsonText(char16_t* text, size_t sizeBytes, const char* module)
    : text_(text), sizeBytes_(sizeBytes), module_(module) {
  // Text already in the buffer is kept and appended to, so the caller must hand over a terminated
  // string, an empty one for a fresh document.
  if (text_ != nullptr) length_ = platform::U16Length(text_, sizeBytes_ / 2);
}

bool JsonText::Append(std::u16string_view piece) {
  if (text_ == nullptr || failed_) return false;
  // The length test comes first because AppendAt writes at that position; a length at the end of
  // the buffer means there was no terminator in it.
  if (length_ < sizeBytes_ / 2 && AppendAt(text_, length_, sizeBytes_, piece)) return true;
  // The whole text goes, including what stood there before this object, since half a set of
  // members would not be valid JSON. The failed mark then turns away later pieces, so the error is
  // logged once.
  length_ = 0;
  text_[0] = 0;
  failed_ = true;
  LogError("JSON text too long: the RTU's members are left out", __LINE__, module_);
  return false;
}

void JsonText::StripTrailingComma() {
  if (text_ == nullptr || failed_) return;
  // The shorter length must be stored: the next append writes at length_, and with the old value
  // it would land behind the new terminator and not be seen.
  length_ = StripTrailingJsonComma(text_, length_);
}

CsvLines::CsvLines(char16_t* header, char16_t* values, size_t sizeBytes, const char* module)
    : header_(header), values_(values), sizeBytes_(sizeBytes), module_(module) {
  // Only the cells below write to the lines while the call lasts.
  if (header_ != nullptr && values_ != nullptr) {
    headLength_ = platform::U16Length(header_, sizeBytes_ / 2);
    valueLength_ = platform::U16Length(values_, sizeBytes_ / 2);
  }
}

namespace {

// Appends a cell as CsvCellText gives it, then its tab, on a length kept by
// the caller, who checked the room; no copy of the cell is made.
void AppendCell(char16_t* text, size_t& length, std::u16string_view cell) {
  // One character in gives one out, which lets Cell check the room from the plain sizes before
  // anything is written.
  for (const char16_t c : cell) text[length++] = c == u'\t' || c == u'\r' || c == u'\n' ? u' ' : c;
  text[length++] = u'\t';
  text[length] = 0;
}

}  // namespace

bool CsvLines::Cell(std::u16string_view label, std::u16string_view value) {
  if (header_ == nullptr || values_ == nullptr || failed_) return false;
  // Both lines are checked before either is written, so header and values keep the same number of
  // cells. With 20 bytes and 4 characters present, a cell of 4 needs 2 * (4 + 4 + 1) + 2 = 20 and
  // is refused. A refusal empties both lines and turns away later cells.
  const size_t units = sizeBytes_ / 2;
  // Each cell with its tab and the terminator within the size.
  if (headLength_ < units && valueLength_ < units && 2 * (headLength_ + label.size() + 1) + 2 < sizeBytes_ &&
      2 * (valueLength_ + value.size() + 1) + 2 < sizeBytes_) {
    AppendCell(header_, headLength_, label);
    AppendCell(values_, valueLength_, value);
    return true;
  }
  header_[0] = 0;
  values_[0] = 0;
  failed_ = true;
  LogError("CSV line too long: the RTU's line is left out", __LINE__, module_);
  return false;
}

// ---- Window content -----------------------------------------------------------

StatusControl& StatusWindowContent::Control(uint32_t id) {
  for (StatusControl& c : controls) {
    if (c.id == id) return c;
  }
  // Adding a control may move the others, so use the returned reference before asking for another
  // id.
  controls.push_back(StatusControl{});
  controls.back().id = id;
  return controls.back();
}

// Empties the list with this id or adds an empty one. WindowRow puts rows only into a list that
// exists, so this has to run for an id first.
StatusList& StatusWindowContent::ClearList(uint32_t id) {
  for (StatusList& l : lists) {
    if (l.id == id) {
      l.rows.clear();
      return l;
    }
  }
  lists.push_back(StatusList{id, {}});
  return lists.back();
}

// Unlike Control, this adds nothing for an unknown id but returns null, so a reader can tell an
// unset control from an empty one.
const StatusControl* StatusWindowContent::FindControl(uint32_t id) const {
  for (const StatusControl& c : controls) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

const StatusList* StatusWindowContent::FindList(uint32_t id) const {
  for (const StatusList& l : lists) {
    if (l.id == id) return &l;
  }
  return nullptr;
}

// ---- The call ------------------------------------------------------------------

namespace {

// The snapshot buffer a thread keeps between calls (a call made within
// another takes one of its own): a 28 KB buffer made anew at every call
// costs more than the formatting of many families.
thread_local std::unique_ptr<RtuRecord> spareSnapshot;

std::unique_ptr<RtuRecord> SnapshotBuffer() {
  // Moving the buffer out leaves the thread's slot empty, which is how a nested call comes to make
  // its own.
  if (spareSnapshot != nullptr) return std::move(spareSnapshot);
  // The memory is not initialised, so its content may be used only after a whole record has been
  // read into it.
  return std::make_unique_for_overwrite<RtuRecord>();
}

void KeepSnapshotBuffer(std::unique_ptr<RtuRecord> buffer) {
  // At most one buffer is kept per thread; a second one coming back from a nested call is freed
  // here.
  if (buffer != nullptr && spareSnapshot == nullptr) spareSnapshot = std::move(buffer);
}

}  // namespace

// What the call copies of the settings record and the last-activation record
// at its start, so that nothing shared is read later without its lock.
struct StatusFormatCall::Copies {
  uint8_t channelModes[kChannelCount] = {};
  std::u16string channelNames[kChannelCount];
  std::u16string channelEnglish[kChannelCount];
  std::u16string runningName, lastName, baseName;  // function names of the three codes below 200
  std::u16string modeText, modeEnglish;
  // Stays 255 when the RTU number is out of range. As this is not below 200 no function name is
  // looked up, and LastFunctionBase shows Reset.
  uint8_t baseCode = 255;
  SYSTEMTIME baseTime{};
};

std::u16string StatusFormatCall::UiText(int slot) {
  // A slot outside the table gives an empty text, so a wrong slot shows a blank label and does not
  // read past the table.
  if (slot < 0 || slot >= kUiStringSlots) return {};
  return platform::FieldTextU16(u_strings[slot], kUiStringUnits);
}

// Without sources, the snapshot, the ini values and the site mapping are read from the station's
// own stores during the call.
StatusFormatCall::StatusFormatCall(HWND window, int32_t mode, const RtuRecord* rec, char16_t* json,
                                   char16_t* text1, char16_t* text2, const char* module)
    : StatusFormatCall(nullptr, window, mode, rec, json, text1, text2, module) {}

// The record and the sources are kept as pointers, not copied, so both must outlive this object.
// Each source is optional by itself: whatever is not given is read from the station's stores.
StatusFormatCall::StatusFormatCall(const StatusFormatSources* sources, HWND window, int32_t mode,
                                   const RtuRecord* rec, char16_t* json, char16_t* text1, char16_t* text2,
                                   const char* module)
    : sources_(sources),
      windowHandle_(window),
      mode_(static_cast<StatusFormatMode>(mode)),
      rec_(rec),
      copies_(std::make_unique<Copies>()),
      module_(module) {
  // 1. The RTU number.
  number_ = static_cast<uint32_t>(std::clamp<int64_t>(platform::ParseInt(Field(rec_->numberText)), 0, 9999));
  // 2. The snapshot (the record the sources hold when it is this RTU's);
  // unreadable: zeroed and every "changed" false.
  const bool inRange = number_ >= 1 && number_ <= kMaxRtus;
  // When the sources name this RTU but hold no record for it, the file is not tried; the call goes
  // on without a snapshot.
  if (inRange && sources_ != nullptr && sources_->reportedNumber == number_) {
    if (sources_->reported != nullptr) {
      snapshot_ = sources_->reported;
      snapshotRead_ = true;
    }
  } else if (inRange) {
    // Not zeroed first: a whole read fills it, anything less is not used.
    snapshotBuffer_ = SnapshotBuffer();
    RtuRecord* read = snapshotBuffer_.get();
    if (read_rtu1(&read, number_ - 1) == kRtuRecordSize) {
      // The read gets the address of the pointer and may leave it pointing elsewhere. The record
      // is then copied into the buffer, so that snapshot_ refers to memory this object owns.
      if (read != snapshotBuffer_.get()) std::memcpy(snapshotBuffer_.get(), read, sizeof(RtuRecord));
      snapshot_ = snapshotBuffer_.get();
      snapshotRead_ = true;
    }
  }
  if (!snapshotRead_) {
    // One zeroed record for every call that has none (it is only read).
    static const RtuRecord kZeroed{};
    // The unused buffer goes back to the thread at once. The zeroed record only keeps snapshot_
    // from being null; it is snapshotRead_ that keeps the "changed" flags false.
    KeepSnapshotBuffer(std::move(snapshotBuffer_));
    snapshot_ = &kZeroed;
    LogError("File error", __LINE__, module_);
  }
  // The outputs of the mode.
  if (mode_ == StatusFormatMode::Json) json_.emplace(json, kStatusJsonBytes, module_);
  if (mode_ == StatusFormatMode::CsvLog) csv_.emplace(text1, text2, kStatusTextBytes, module_);
  // 3. The status list, emptied.
  if (mode_ == StatusFormatMode::Window) content_.ClearList(listId_);

  communicationModeText_ = RtuConfigText(u"CommunicationMode");
  communicationMode_ = platform::ParseInt(std::u16string_view(communicationModeText_));

  {
    // Each lock has its own block, so this one is released before ActiveSettingsLock is taken and
    // the two are not held together here.
    platform::CriticalSectionLock hold(LastActivationLock);
    if (number_ >= 1 && number_ <= kMaxRtus) {
      copies_->baseCode = LastActivationImage[kLastActivationCodes + number_ - 1];
      // The image holds one code byte and one 16-byte SYSTEMTIME per RTU: for RTU 4 the code is at
      // offset 3 and the time at offset 48 of their areas. The time is copied bytewise because the
      // image need not be aligned for it.
      std::memcpy(&copies_->baseTime, LastActivationImage + kLastActivationRtuTimes + 16 * (number_ - 1),
                  sizeof(SYSTEMTIME));
    }
  }
  {
    platform::CriticalSectionLock hold(ActiveSettingsLock);
    const BaseRecord* settings = ActiveSettings;
    // Without a settings record the channel modes stay 0 and their names empty, while the function
    // names and the mode text below are still fetched.
    if (settings != nullptr) {
      failedToSound_ = settings->failedToSoundCheck == 1;
      for (uint32_t i = 0; i < kChannelCount; ++i) {
        copies_->channelModes[i] = settings->channels[i].mode;
        char16_t name[64] = {};
        GetChannelModeName(i, name, false, sizeof name);
        copies_->channelNames[i] = name;
        // The same buffer takes the English name next, and clearing it keeps the rest of a longer
        // first name from staying behind.
        std::fill(std::begin(name), std::end(name), u'\0');
        GetChannelModeName(i, name, true, sizeof name);
        copies_->channelEnglish[i] = name;
      }
    }
    const auto name = [&](uint32_t code) {
      // Codes from 200 up have no configured name; the blocks that show a function supply fixed
      // words for the ones they know.
      return code < 200 ? FunctionCodeName(settings, FunctionCodeOfByte(code))
                        : std::u16string();
    };
    copies_->runningName = name(rec_->runningFunction);
    copies_->lastName = name(rec_->secondFunction);
    copies_->baseName = name(copies_->baseCode);
    char16_t text[256] = {}, english[256] = {};
    GetRtuModeTextOf(communicationMode_, *rec_, text, sizeof text, english);
    copies_->modeText = platform::FieldTextU16(text, 256);
    copies_->modeEnglish = platform::FieldTextU16(english, 256);
  }
}

// Sends the window content if the caller has not called Finish, then hands the snapshot buffer
// back for the thread's next call.
StatusFormatCall::~StatusFormatCall() {
  Finish();
  KeepSnapshotBuffer(std::move(snapshotBuffer_));
}

// Bit 0 of the option bits. While it is set, RtuTime, FunctionRunning and Counters stay out of the
// window and the JSON but still appear in the report and the CSV line.
bool StatusFormatCall::dtmfTwoWay() const { return (rec_->optionBits & 1) != 0; }

bool StatusFormatCall::failed() const {
  return (json_.has_value() && json_->failed()) || (csv_.has_value() && csv_->failed());
}

void StatusFormatCall::UseList(uint32_t id) {
  listId_ = id;
  // Clearing also happens on a return to a list used before, so the rows of one list must be added
  // in one go.
  if (mode_ == StatusFormatMode::Window) content_.ClearList(id);
}

std::u16string StatusFormatCall::FunctionName(uint32_t code) const {
  // Only the three codes looked up by the constructor can be answered; any other gives an empty
  // text, because the settings are not read again here.
  if (code == rec_->runningFunction) return copies_->runningName;
  if (code == rec_->secondFunction) return copies_->lastName;
  if (code == copies_->baseCode) return copies_->baseName;
  return {};
}

bool StatusFormatCall::ChangedBytes(const void* field, size_t size) const {
  if (!snapshotRead_) return false;
  const auto* base = reinterpret_cast<const uint8_t*>(rec_);
  const auto* at = static_cast<const uint8_t*>(field);
  // The field has to lie inside the record given to the constructor, as its offset there finds the
  // same field in the snapshot. A pointer to a copy is outside that range and reports no change.
  if (at < base || at + size > base + sizeof(RtuRecord)) return false;
  const auto* snap = reinterpret_cast<const uint8_t*>(snapshot_) + (at - base);
  return std::memcmp(at, snap, size) != 0;
}

bool StatusFormatCall::ChangedText(const char* field, size_t size) const {
  if (!snapshotRead_) return false;
  const auto* base = reinterpret_cast<const char*>(rec_);
  if (field < base || field + size > base + sizeof(RtuRecord)) return false;
  const char* snap = reinterpret_cast<const char*>(snapshot_) + (field - base);
  // Compared as field texts, not byte by byte, so a difference that FieldText does not return is
  // not a change.
  return platform::FieldText(field, size) != platform::FieldText(snap, size);
}

std::u16string StatusFormatCall::RtuConfigText(const char16_t* key) const {
  char16_t value[256] = {};
  if (sources_ != nullptr && sources_->rtuConfigIni != nullptr) {
    // A missing key reads as "0", which RtuConfigNumber turns into 0.
    platform::CopyU16(value, sizeof value, sources_->rtuConfigIni->Value(RtuSection(number_), key, u"0"));
  } else {
    AccessRtuConfigIni(0, number_, key, value, sizeof value);
  }
  return value;
}

int64_t StatusFormatCall::RtuConfigNumber(const char16_t* key) const {
  return platform::ParseInt(std::u16string_view(RtuConfigText(key)));
}

void StatusFormatCall::Json(std::u16string_view text) {
  if (json_.has_value()) json_->Append(text);
}

void StatusFormatCall::Report(std::u16string_view text, uint32_t colour) {
  if (mode_ != StatusFormatMode::Report) return;
  // The view need not end in a terminator, which the printing call needs, hence the copy.
  const std::u16string line(text);
  PrintReportLine(line.c_str(), colour);
}

void StatusFormatCall::Csv(std::u16string_view label, std::u16string_view value) {
  if (csv_.has_value()) csv_->Cell(label, value);
}

void StatusFormatCall::WindowRow(std::vector<std::u16string> columns, StatusColourWord itemData) {
  if (mode_ != StatusFormatMode::Window) return;
  for (StatusList& list : content_.lists) {
    if (list.id == listId_) {
      // Texts are limited to 256 characters, as the list's items are.
      for (std::u16string& c : columns) {
        // 255 characters leave room for the terminator within the 256.
        if (c.size() > 255) c.resize(255);
      }
      list.rows.push_back(StatusListRow{std::move(columns), itemData});
      return;
    }
  }
}

// Writes a label with a plain value. windowAndJson withholds it from the window and the JSON only:
// report and CSV still get it, so the CSV columns stay in place. jsonValue replaces the shown text
// in JSON, where English words or ISO times are wanted.
void StatusFormatCall::Plain(std::u16string_view label, std::u16string_view key, std::u16string_view value,
                             const std::u16string* jsonValue, bool windowAndJson) {
  switch (mode_) {
    case StatusFormatMode::Window:
      if (windowAndJson) WindowRow({std::u16string(label), std::u16string(value)}, 0);
      break;
    case StatusFormatMode::Report:
      Report(platform::FormatW(u"%-25s%s", label, value), 0);
      break;
    case StatusFormatMode::Json:
      if (windowAndJson) {
        std::u16string member;
        AppendJsonStringMember(member, key, JsonEscape(jsonValue != nullptr ? *jsonValue : value));
        Json(member);
      }
      break;
    case StatusFormatMode::CsvLog:
      Csv(label, value);
      break;
  }
}

void StatusFormatCall::Status(const StatusField& f) {
  const StatusTime& t = f.time;
  switch (mode_) {
    case StatusFormatMode::Window:
      // The row has label, word and time, and the colour goes to column 1, the word. An invalid
      // time leaves the third column empty.
      WindowRow({f.windowLabel.empty() ? f.label : f.windowLabel, f.word.shown, WindowTimeText(t)},
                ColourWord(1, f.word.colour));
      break;
    case StatusFormatMode::Report:
      // Report and CSV show a time only when the field asks for it and it is valid, while window
      // and JSON carry it for every status.
      if (f.reportTime && t.valid) {
        Report(platform::FormatW(u"%-25s%s (%02d/%02d/%04d %02d:%02d)", f.label, f.word.shown, t.local.wMonth,
                                 t.local.wDay, t.local.wYear, t.local.wHour, t.local.wMinute),
               f.word.colour);
      } else {
        Report(platform::FormatW(u"%-25s%s", f.label, f.word.shown), f.word.colour);
      }
      break;
    case StatusFormatMode::Json: {
      // Written by appends, not formatted: an RTU document holds thousands.
      std::u16string object;
      object.reserve(f.key.size() + 128);
      object.append(u"\"").append(f.key).append(u"\":{\r\n");
      if (!f.jsonMode.empty()) AppendJsonStringMember(object, u"mode", JsonEscape(f.jsonMode));
      AppendJsonStringMember(object, u"status", JsonEscape(f.word.english));
      AppendJsonStringMember(object, u"color", StatusColourName(f.word.colour));
      AppendJsonStringMember(object, u"time", IsoTimeText(t));
      // "changed" is the last member and so has no comma, while the closing brace has one for the
      // next item. Whoever ends the surrounding object or array must strip that comma.
      object.append(f.changed ? u"\"changed\":true\r\n},\r\n" : u"\"changed\":false\r\n},\r\n");
      Json(object);
      break;
    }
    case StatusFormatMode::CsvLog: {
      const std::u16string& label = f.csvLabel.empty() ? f.label : f.csvLabel;
      if (f.csvTime && t.valid) {
        Csv(label, platform::FormatW(u"%s %02d/%02d/%04d %02d:%02d:%02d", f.word.shown, t.local.wMonth,
                                     t.local.wDay, t.local.wYear, t.local.wHour, t.local.wMinute,
                                     t.local.wSecond));
      } else {
        Csv(label, f.word.shown);
      }
      break;
    }
  }
}

// Writes the label with an empty cell, so that the later columns of this RTU stay under the same
// titles as those of others. In the other modes nothing is written.
void StatusFormatCall::Skipped(std::u16string_view label) { Csv(label, u""); }

void StatusFormatCall::EmptyRow() { WindowRow({u"", u""}, 0); }

void StatusFormatCall::BeginJsonArray(std::u16string_view key) { Json(platform::FormatW(u"\"%s\":[\r\n", key)); }

void StatusFormatCall::StripJsonComma() {
  if (json_.has_value()) json_->StripTrailingComma();
}

void StatusFormatCall::EndJsonArray() {
  // Has to come before the bracket is appended, as only a comma at the very end of the text can be
  // stripped.
  StripJsonComma();
  Json(u"],\r\n");
}

// ---- Shared blocks -------------------------------------------------------------

bool StatusFormatCall::HeadBlocks(bool jsonModeLine, const std::function<void()>& afterAddress) {
  // 1. The virtual site number.
  char actual[4] = {};
  platform::CopyA(actual, sizeof actual, Field(rec_->numberText));
  char virtualNumber[4] = {};
  if (sources_ != nullptr && sources_->siteMappingGiven) {
    VirtualSiteNumberIn(sources_->siteMapping, actual, virtualNumber);
  } else {
    GetVirtualSiteNumber(actual, virtualNumber);
  }
  // The number is at most four characters and may fill its array without a terminator, so its
  // length is bounded. Window text uses it as it stands; the other forms use the three-digit
  // value, 4 giving "004".
  const int64_t site = platform::ParseInt(std::string_view(virtualNumber, strnlen(virtualNumber, 4)));
  const std::u16string siteText = Wide(std::string_view(virtualNumber, strnlen(virtualNumber, 4)));
  const std::u16string site03 = platform::FormatW(u"%03d", site);
  // 2, 3. Name and address from rtu.ini.
  char16_t name[256] = {}, address[256] = {};
  if (sources_ != nullptr && sources_->rtuIni != nullptr) {
    // The store's defaults: "RTU %03d <key>".
    const std::u16string section = RtuSection(number_);
    platform::CopyU16(name, sizeof name,
                      sources_->rtuIni->Value(section, u"Name", platform::FormatW(u"RTU %03d Name", number_)));
    platform::CopyU16(address, sizeof address,
                      sources_->rtuIni->Value(section, u"Address", platform::FormatW(u"RTU %03d Address", number_)));
  } else {
    AccessRtuIni(0, number_, u"Name", name, sizeof name);
    AccessRtuIni(0, number_, u"Address", address, sizeof address);
  }
  const std::u16string nameText = platform::FieldTextU16(name, 256);
  const std::u16string addressText = platform::FieldTextU16(address, 256);
  // 4. The mode text.
  const std::u16string& mode = copies_->modeText;
  switch (mode_) {
    case StatusFormatMode::Window: {
      content_.Control(kEditRtuNumber).text = siteText;
      content_.Control(kEditName).text = nameText;
      content_.Control(kEditAddress).text = addressText;
      content_.Control(kEditModeText).text = mode;
      uint32_t icon = 0;
      // The icon needs the whole mode text to match, whereas the one-way cut at the end also
      // accepts the words inside a longer text. With no match the icon is 0.
      if (mode == Text(kTextOutOfService)) icon = kIconOutOfService;
      if (mode == Text(kTextOneWay)) icon = kIconOneWay;
      content_.Control(kModeIconPicture).icon = icon;
      break;
    }
    case StatusFormatMode::Report:
      Report(platform::FormatW(u"%-25s%s", platform::FormatW(u"%s %03d", Text(kTextRtu), site), nameText), 0);
      Report(platform::FormatW(u"%-25s%s", Text(kTextAddress), addressText), 0);
      break;
    case StatusFormatMode::Json:
      Json(platform::FormatW(u"\"rtunumber\":\"%s\",\r\n", site03));
      Json(platform::FormatW(u"\"name\":\"%s\",\r\n", JsonEscape(nameText)));
      Json(platform::FormatW(u"\"address\":\"%s\",\r\n", JsonEscape(addressText)));
      break;
    case StatusFormatMode::CsvLog:
      Csv(Text(kTextRtuNumber), site03);
      Csv(Text(kTextName), nameText);
      Csv(Text(kTextAddress), addressText);
      break;
  }
  // Lets the caller put its own items between the address and the status line. An empty function
  // is allowed, and the test is needed because calling one would throw.
  if (afterAddress) afterAddress();
  // The window got its mode text above and the report prints none, so only JSON and CSV add
  // something here. The method then returns false for a one-way RTU, telling the caller to leave
  // out the blocks that follow.
  switch (mode_) {
    case StatusFormatMode::Window:
    case StatusFormatMode::Report:
      break;
    case StatusFormatMode::Json:
      if (jsonModeLine) Json(platform::FormatW(u"      \"status\": \"%s\",\r\n", JsonEscape(copies_->modeEnglish)));
      break;
    case StatusFormatMode::CsvLog:
      Csv(Text(kTextStatus), mode);
      break;
  }
  // 5. The one-way cut.
  return !ContainsText(mode, Text(kTextOneWay));
}

void StatusFormatCall::RtuVersion() {
  const auto* v = rec_->firmwareVersion;
  const std::u16string text = platform::FormatW(u"%d.%d.%d.%d", static_cast<int8_t>(v[0]), static_cast<int8_t>(v[1]),
                                                static_cast<int8_t>(v[2]), static_cast<int8_t>(v[3]));
  Plain(Text(kTextRtuVersion), u"rtuversion", text);
}

void StatusFormatCall::UnitType(std::u16string_view shown) {
  // JSON gets the type configured in the record, whatever text the caller chose to show in the
  // other forms.
  const std::u16string configured = Wide(Field(rec_->unitType));
  Plain(Text(kTextUnitType), u"unittype", shown, &configured);
}

void StatusFormatCall::RtuTime() {
  const StatusTime t = StampTime(rec_->lastReportStamp, rec_->statusStampYear);
  const std::u16string iso = IsoTimeText(t);
  Plain(Text(kTextRtuTime), u"rtutime", WindowTimeText(t, false), &iso, !dtmfTwoWay());
}

void StatusFormatCall::TimeEncryption() {
  // Only the first character decides: any text not starting with a capital E, an empty one
  // included, shows as Disabled.
  const bool on = rec_->timeEncryptionFlag[0] == 'E';
  const std::u16string english = on ? u"Enabled" : u"Disabled";
  Plain(Text(kTextTimeEncryption), u"timeencryption", Text(on ? kTextEnabled : kTextDisabled), &english);
}

void StatusFormatCall::LastComm() {
  StatusField f;
  f.label = Text(kTextLastComm);
  f.key = u"lastcomm";
  // Anything but "Alarm" passes, an empty text included, so a record whose status was never set
  // shows Pass.
  f.word = PassOrFail(Field(rec_->overallStatusText) != "Alarm");
  f.time = StoredTime(rec_->changeTimes[0]);
  f.changed = ChangedText(rec_->overallStatusText, sizeof rec_->overallStatusText);
  f.reportTime = f.csvTime = true;
  Status(f);
}

void StatusFormatCall::Channels() {
  for (uint32_t i = 0; i < kChannelCount; ++i) {
    const uint8_t mode = copies_->channelModes[i];
    const RtuStateBlock& block = rec_->channelStates[i];
    // A channel is shown when it is in use and bit 2 of its flags is set. The others still write
    // an empty CSV cell, which keeps the line's columns the same for every RTU.
    const bool shown = mode != kChannelDisabled && mode != kChannelAthoc && (block.flags & 0x04) != 0;
    const std::u16string csvLabel =
        platform::FormatW(u"%s Ch%d %s", Text(kTextLastComm), i + 1, copies_->channelNames[i]);
    if (!shown) {
      Skipped(csvLabel);
      continue;
    }
    StatusField f;
    f.label = platform::FormatW(u"  Ch%d %s", i + 1, copies_->channelNames[i]);
    f.csvLabel = csvLabel;
    f.key = platform::FormatW(u"channel%d_lastcomm", i + 1);
    f.jsonMode = copies_->channelEnglish[i];
    f.word = PassOrFail((block.flags & 0x01) != 0);
    f.time = StoredTime(block.changed);
    // Only a flip of bit 0, the pass bit, is a change: 0x05 against 0x04 counts, 0x05 against 0x01
    // does not. The snapshotRead_ test is needed because against the zeroed record every passing
    // channel would look changed.
    f.changed = snapshotRead_ && ((block.flags ^ snapshot_->channelStates[i].flags) & 0x01) != 0;
    f.reportTime = f.csvTime = true;
    Status(f);
  }
  // 12. An empty row.
  EmptyRow();
}

void StatusFormatCall::TimeSync() {
  StatusField f;
  f.label = Text(kTextTimeSync);
  f.key = u"timesync";
  f.word = PassOrFail(Field(rec_->timeSyncText) != "Fail");
  f.time = StoredTime(rec_->changeTimes[8]);
  f.changed = ChangedText(rec_->timeSyncText, sizeof rec_->timeSyncText);
  Status(f);
}

void StatusFormatCall::FunctionRunning() {
  const uint8_t code = rec_->runningFunction;
  std::u16string shown, english;
  if (code < 200) {
    shown = english = copies_->runningName;
  } else if (code == 245) {
    shown = Text(kTextPublicAddress), english = u"Public Address";
  } else if (code == 253) {
    shown = Text(kTextUnitArmed), english = u"Unit Armed";
  } else if (code == 254) {
    shown = Text(kTextQuietTest), english = u"Quiet Test";
  } else {
    // Every remaining code from 200 up ends here, 255 among them.
    shown = Text(kTextStandby), english = u"Standby";
  }
  Plain(Text(kTextFunctionRunning), u"functionrunning", shown, &english, !dtmfTwoWay());
}

void StatusFormatCall::LastFunctionBase() {
  const uint8_t code = copies_->baseCode;
  std::u16string shown, english;
  if (code < 200) {
    shown = english = copies_->baseName;
  } else if (code == 245) {
    shown = Text(kTextPublicAddress), english = u"Public Address";
  } else if (code == 254) {
    shown = Text(kTextQuietTest), english = u"Quiet Test";
  } else {
    // Unlike in FunctionRunning, the remaining codes mean Reset here, 253 included.
    shown = Text(kTextReset), english = u"Reset";
  }
  const std::u16string label = Text(kTextLastFunctionBase);
  // The stored time is UTC. Window and report show it converted to local time, while JSON formats
  // the stored value directly; the CSV cell holds the function alone.
  const StatusTime local = UtcTime(copies_->baseTime);
  switch (mode_) {
    case StatusFormatMode::Window:
      WindowRow({label, shown, WindowTimeText(local, true)}, 0);
      break;
    case StatusFormatMode::Report:
      if (local.valid) {
        const SYSTEMTIME& t = local.local;
        Report(platform::FormatW(u"%-25s%s (%02d/%02d/%04d %02d:%02d:%02d)", label, shown, t.wMonth, t.wDay, t.wYear,
                                 t.wHour, t.wMinute, t.wSecond),
               0);
      } else {
        Report(platform::FormatW(u"%-25s%s", label, shown), 0);
      }
      break;
    case StatusFormatMode::Json:
      Json(platform::FormatW(u"\"lastfunctionbase\":{\r\n\"function\":\"%s\",\r\n\"time\":\"%s\"\r\n},\r\n",
                             JsonEscape(english), IsoUtcText(copies_->baseTime)));
      break;
    case StatusFormatMode::CsvLog:
      Csv(label, shown);
      break;
  }
}

void StatusFormatCall::LastFunctionRtu() {
  const uint8_t code = rec_->secondFunction;
  std::u16string shown, english;
  if (code < 200) {
    shown = english = copies_->lastName;
  } else if (code == 242) {
    shown = Text(kTextDigitalVoice), english = u"Digital Voice";
  } else if (code == 243) {
    shown = Text(kTextSirenTone), english = u"Siren Tone";
  } else if (code == 245) {
    shown = Text(kTextPublicAddress), english = u"Public Address";
  } else if (code == 254) {
    shown = Text(kTextQuietTest), english = u"Quiet Test";
  } else {
    shown = Text(kTextReset), english = u"Reset";
  }
  const uint8_t flags = rec_->lastActivationFlags;
  // Bit 1 colours the function and bit 0 its time. With flags 0x02 the window shows a red function
  // beside a green time; report and JSON have one colour for both and turn red if either bit is
  // set.
  const StatusColour functionColour = (flags & 0x02) != 0 ? kColourRed : kColourGreen;
  const StatusColour timeColour = (flags & 0x01) != 0 ? kColourRed : kColourGreen;
  const bool bad = (flags & 0x03) != 0;
  const StatusTime t = UnitClockTime();
  // The report takes its time from the record's own stamp, while the other forms use
  // UnitClockTime, which another time can replace.
  const StatusTime withYear = StampTime(rec_->unitClock, rec_->rtuClockYear);
  const std::u16string label = Text(kTextLastFunctionRtu);
  switch (mode_) {
    case StatusFormatMode::Window:
      WindowRow({label, shown, WindowTimeText(t, false)}, ColourWord(1, functionColour) | ColourWord(2, timeColour));
      break;
    case StatusFormatMode::Report:
      if (withYear.valid) {
        const SYSTEMTIME& r = withYear.local;
        Report(platform::FormatW(u"%-25s%s (%02d/%02d/%04d %02d:%02d)", label, shown, r.wMonth, r.wDay, r.wYear,
                                 r.wHour, r.wMinute),
               bad ? kColourRed : kColourGreen);
      } else {
        Report(platform::FormatW(u"%-25s%s", label, shown), bad ? kColourRed : kColourGreen);
      }
      break;
    case StatusFormatMode::Json:
      Json(platform::FormatW(u"\"lastfunctionrtu\":{\r\n\"function\":\"%s\",\r\n\"time\":\"%s\",\r\n"
                             u"\"color\":\"%s\",\r\n\"changed\":%s\r\n},\r\n",
                             JsonEscape(english), IsoTimeText(t), bad ? u"red" : u"green",
                             Changed(rec_->secondFunction) ? u"true" : u"false"));
      break;
    case StatusFormatMode::CsvLog:
      Csv(label, shown);
      Csv(platform::FormatW(u"%s %s", label, Text(kTextTime)), WindowTimeText(t, false));
      break;
  }
}

void StatusFormatCall::ActivationCheck() {
  const std::u16string label = Text(kTextLastActivation);
  // With the failed-to-sound check switched off in the settings there is nothing to judge, so only
  // the empty CSV cell is written.
  if (!failedToSound_) {
    Skipped(label);
    return;
  }
  StatusField f;
  f.label = label;
  f.windowLabel = u"  " + label;
  f.key = u"lastactivation";
  // Any bit in the flags makes this fail, while LastFunctionRtu looks at the lowest two only.
  f.word = PassOrFail(rec_->lastActivationFlags == 0);
  f.time = UnitClockTime();
  f.changed = Changed(rec_->lastActivationFlags);
  Status(f);
}

void StatusFormatCall::ResultRow(std::u16string_view label, std::u16string_view key, const char* text, size_t size) {
  StatusField f;
  f.label = std::u16string(label);
  f.windowLabel = u"  " + f.label;
  f.key = std::u16string(key);
  f.word = ResultWord(Field(text, size));
  f.time = UnitClockTime();
  // The text must point into the record itself. A copy would show the right word but report no
  // change, as ChangedText finds the old value by offset.
  f.changed = ChangedText(text, size);
  Status(f);
}

void StatusFormatCall::LocalActivation() {
  StatusField f;
  f.label = Text(kTextLocalActivation);
  f.windowLabel = u"  " + f.label;
  f.key = u"localactivation";
  // The decoders write only "Pass" and "Reset"; anything else shows as Reset.
  if (Field(rec_->localActivationText) == "Pass") {
    // Built by hand because Pass is yellow here, where PassWord would give green.
    f.word = StatusWord{Text(kTextPass), u"Pass", kColourYellow};
  } else {
    f.word = ResetWord();
  }
  f.time = UnitClockTime();
  f.changed = ChangedText(rec_->localActivationText, sizeof rec_->localActivationText);
  Status(f);
}

void StatusFormatCall::Counters(bool quietTestCount) {
  const bool shown = !dtmfTwoWay();
  // The alert count is in statusValue2 and the cancel count in statusValue1, not the other way
  // round. Counts are padded to five digits, 7 giving 00007.
  Plain(Text(kTextAlertCount), u"alertcount", platform::FormatW(u"%05u", rec_->statusValue2), nullptr, shown);
  Plain(Text(kTextCancelCount), u"cancelcount", platform::FormatW(u"%05u", rec_->statusValue1), nullptr, shown);
  // With false not even an empty CSV cell is written, so lines made with different values of this
  // flag do not share the same columns.
  if (quietTestCount) {
    Plain(Text(kTextQuietTestCount), u"quiettestcount", platform::FormatW(u"%05u", rec_->familyStatusValue),
          nullptr, shown);
  }
}

StatusTime StatusFormatCall::UnitClockTime() const {
  // A time set in unitClockTime_ goes before the record's stamp in every block that asks here,
  // which keeps their times alike.
  return unitClockTime_.has_value() ? *unitClockTime_ : StampTime(rec_->unitClock, rec_->rtuClockYear);
}

void StatusFormatCall::Finish() {
  if (finished_) return;
  // Set before sending, so a second Finish, the destructor's included, sends nothing. Rows added
  // after this point do not reach the window.
  finished_ = true;
  if (mode_ == StatusFormatMode::Window && windowHandle_ != nullptr) {
    // SendMessage returns only when the window has handled the message, so a pointer to the member
    // is enough. The receiver must copy what it keeps, as the content goes away with this object.
    SendMessage(windowHandle_, kStatusWindowContentMessage, 0, reinterpret_cast<LPARAM>(&content_));
  }
}

// ---- Families ------------------------------------------------------------------

StatusFormatterSlot StatusFamilyOf(std::string_view type) {
  using S = StatusFormatterSlot;
  // The first match wins, so exact names are tested before prefixes: "KTW Repeater" also starts
  // with K and would be taken for a controller if its test came later.
  if (type == "Orvalent-NX400" || type == "Orvalent-NX35" || type == "LN300") return S::kNx400;
  if (type == "Orvalent-NX" || type == "Orvalent-PA") return S::kOrvalent;
  if (type == "Orvalent-NXBRU") return S::kNxbru;
  if (type == "KTW Repeater") return S::kRepeater;
  if (type.starts_with('K') || type.find("Whelen") != std::string_view::npos) return S::kController;
  if (type.starts_with('B')) return S::kBase;
  if (type == "DIV-800") return S::kSatelliteTerminal;
  // The fallback for every type not matched above, an empty one included.
  return S::kVoiceSiren;
}

std::optional<StatusFormatterSlot> JsonStatusFamilyOf(std::string_view type) {
  const StatusFormatterSlot slot = StatusFamilyOf(type);
  // The voice-siren answer may only be the fallback, so JSON asks for a known prefix as well:
  // "YD-4" keeps the slot, while "ABC" or an empty type gives no family.
  if (slot != StatusFormatterSlot::kVoiceSiren) return slot;
  if (type.starts_with("YD") || type.starts_with("TQ") || type.starts_with("HAXL") || type.starts_with("HUXL")) {
    return slot;
  }
  return std::nullopt;
}

std::u16string WrapJsonObject(std::u16string_view members) {
  // An RTU without members gets no braces at all. JsonText leaves its text empty after an
  // overflow, so such an RTU drops out of the document here.
  if (members.empty()) return {};
  std::u16string text;
  text.reserve(members.size() + 8);  // the braces, line ends and terminator: no growth
  text = u"{\r\n";
  text += members;
  // The strip function works in place on terminated text, so a terminator is added for it. The
  // resize then cuts off both the terminator and what was stripped; otherwise a zero character
  // would stay inside the document.
  text.push_back(0);
  StripTrailingJsonComma(text.data());
  text.resize(platform::U16Length(text.c_str()));
  // The object ends with a comma so that several can be joined; the caller must strip the one
  // after the last.
  text += u"},\r\n";
  return text;
}
