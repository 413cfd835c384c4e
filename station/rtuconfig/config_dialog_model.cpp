/*
 * Keeps the state and commands of a configuration dialog apart from its widgets. Load reads one
 * RTU's record into a private buffer and fills the form from it and from that RTU's keys in
 * rtu_config.ini. Download asks the RTU for its parameters, and TakeReport puts the answer into
 * the form alone, so nothing is stored until Save. Save re-reads the record, lays the form over a
 * copy, checks the times, then writes the ini keys and the record before it announces the change.
 * The rule functions touch no state: they return lists of control ids with enabled flags, which
 * the caller applies in order.
 */
#include "station/rtuconfig/config_dialog_model.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/files.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "platform/ui_services.h"
#include "station/core/code_entry_text.h"
#include "station/core/error_log.h"
#include "station/core/link_command.h"
#include "station/core/record_files.h"
#include "station/core/rtu_ini.h"
#include "station/core/station_globals.h"
#include "station/core/ui_strings.h"
#include "station/link/rtu_commands.h"
#include "station/rtuconfig/rtu_copy.h"
#include "station/rtuconfig/rtu_record_helpers.h"
#include "station/rtuconfig/rtu_staging.h"

using namespace config_ids;

// The position is the value the form holds, and the order matters to FindUnitTypeEntry: a name
// that begins other names, such as "YD-1" before "YD-10", must come first or its stored text would
// select the longer one. The count must match the initializers, because missing ones would become
// null pointers that the search reads. The space after \xAE ends the hex escape.
const char* const kConfigUnitTypes[kConfigUnitTypeCount] = {
    "KTW Electronic", "KTW Single Motor", "KTW 3 Motor", "KTW 3917", "KTW 3917 AC", "KTW Brevane", "KTW Repeater",
    "KTW 3917 24vdc", "YLT Whelen\xAE Omni", "YLT Whelen\xAE Rotating", "TQ1106S", "TQ2112S", "TQ3118S", "HAXL*408N",
    "TQ4124S", "TQ5130S", "TQ6136S", "HUXL", "TQ6172S", "YD-0", "YD-1", "YD-2", "YD-3", "YD-3R", "YD-4", "YD-4R",
    "YD-5", "YD-6", "YD-7", "YD-8", "YD-9", "YD-10", "YD-11", "YD-12", "YD-13", "YD-14", "YD-15", "YD-16", "YDNT",
    "YDNT-B", "DIV-800", "Orvalent-NX", "Orvalent-PA", "Orvalent-NX400", "Orvalent-NX35", "Orvalent-NXBRU", "LN300",
    "BASE-900", "BASE-901", "BASE-902", "BASE-903", "BASE-904", "BASE-905", "BASE-906", "BASE-907", "BASE-908",
    "BASE-909"};

namespace {

constexpr const char* kSource = "config_dialog";
// The kUi numbers are indexes into u_strings.
constexpr int kUiWarning = 30;
constexpr int kUiError = 32;
constexpr int kUiChangesNotSaved = 114;
constexpr int kUiErrorOpeningFile = 128;
constexpr int kUiSelectToneFile = 282;
constexpr int kUiATimeRange = 288;
constexpr int kUiBTimeRange = 289;
constexpr int kUiSTimeRange = 287;
constexpr int kUiErrorWritingFile = 564;
// Shared by ChooseToneFile, which refuses longer names, and Save, which cuts to this length; with
// one limit a chosen name is never shortened.
constexpr size_t kToneNameChars = 19;

// Changes ASCII letters only, so Windows-1252 bytes such as \xAE compare by their exact value
// whatever the locale.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// An empty prefix matches every text, so callers must rule it out first.
bool BeginsNoCase(std::string_view text, std::string_view prefix) {
  if (prefix.size() > text.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (Lower(text[i]) != Lower(prefix[i])) return false;
  }
  return true;
}

// substr stops at the end of a short text, which then simply compares unequal.
bool Begins(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }
bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }
bool IsOneOf(std::string_view text, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), text) != names.end();
}

// Appends without looking for an earlier entry of the same control; the rules rely on this to
// override a state they set before.
void Add(std::vector<ControlState>& out, std::initializer_list<int> ids, bool enabled) {
  for (int id : ids) out.push_back({id, enabled});
}

std::u16string Field(const char* field, size_t size) { return platform::Cp1252ToU16(platform::FieldText(field, size)); }

// The form's text as the record stores it: Windows-1252, at most chars characters.
std::string Stored(const std::u16string& text, size_t chars) {
  // Converted before it is cut, so the limit counts the bytes that are stored and not UTF-16
  // units.
  std::string s = platform::U16ToCp1252(text);
  if (s.size() > chars) s.resize(chars);
  return s;
}

template <size_t N>
void StoreField(char (&field)[N], const std::u16string& text, size_t chars) {
  // N - 1 keeps room for the terminating NUL even if a caller names a larger limit than the field
  // has.
  platform::CopyToField(field, N, Stored(text, std::min(chars, N - 1)));
}

// A DTMF code: the edit's text (up to 24 characters) back in the plain form.
template <size_t N>
void StoreCode(char (&field)[N], const std::u16string& text) {
  // Holds 24 characters and the NUL. Decoding works in place here, so the field's own limit
  // applies to the plain code and not to the longer escaped text.
  char buf[25] = {};
  platform::CopyA(buf, sizeof buf, Stored(text, 24));
  DecodeRtuFieldText(buf);
  platform::CopyToField(field, N, buf);
}

// A plain DTMF code in the escaped form the edits show.
std::u16string ShownCode(const char* field, size_t size) {
  // Encoding rewrites its argument, so it works on a copy and the record's field stays in the
  // plain form.
  char buf[25] = {};
  platform::CopyA(buf, sizeof buf, platform::FieldText(field, size));
  EncodeRtuFieldText(buf);
  return platform::Cp1252ToU16(buf);
}

std::u16string ConfigKey(uint32_t rtu, const char16_t* key, const char16_t* def) {
  char16_t value[256];
  // The size is passed in bytes, 512 here, not in characters.
  ReadRtuConfigIni(rtu, key, value, sizeof value, def);
  return value;
}

// A number other than 0 counts as on, and a missing key as off.
bool ConfigFlag(uint32_t rtu, const char16_t* key) { return platform::ParseInt(ConfigKey(rtu, key, u"0")) != 0; }

// Turns a stored number into a list position, -1 meaning nothing selected. With 6 entries, 5 stays
// 5 while 6 and -1 both give -1. The comparison is made in 64 bits, so a large number cannot wrap
// into the range.
int ListIndex(int64_t value, size_t count) {
  return value >= 0 && value < static_cast<int64_t>(count) ? static_cast<int>(value) : -1;
}

// text and caption are positions in u_strings, not the texts themselves.
int MessageBox(HWND owner, int text, int caption, UINT flags) {
  return platform::MessageBoxU16(owner, u_strings[text], u_strings[caption], flags);
}

// Two paths name the same folder (both resolved; an unresolvable one names none).
bool SameFolder(const std::string& a, const std::string& b) {
  std::error_code ea, eb;
  const std::filesystem::path pa = std::filesystem::weakly_canonical(a, ea);
  const std::filesystem::path pb = std::filesystem::weakly_canonical(b, eb);
  if (ea || eb) return false;
  // Normalising keeps a trailing separator, so "/data/" and "/data" would still differ; the loops
  // strip it, and their size test leaves the root "/" whole.
  std::string sa = pa.lexically_normal().string();
  std::string sb = pb.lexically_normal().string();
  while (sa.size() > 1 && sa.back() == '/') sa.pop_back();
  while (sb.size() > 1 && sb.back() == '/') sb.pop_back();
  return sa == sb;
}

}  // namespace

int FindUnitTypeEntry(std::string_view unitType) {
  if (unitType.empty()) return -1;
  for (size_t k = 1; k <= kConfigUnitTypeCount; ++k) {
    // k runs from 1 to 57 and the remainder turns the last step into entry 0, so the first entry
    // is tried last.
    const size_t i = k % kConfigUnitTypeCount;
    // The entry must begin with the given text, not the reverse. A type stored in shortened form
    // therefore still finds its full entry, while a text longer than the entry does not match it.
    if (BeginsNoCase(kConfigUnitTypes[i], unitType)) return static_cast<int>(i);
  }
  return -1;
}

std::string StoredUnitType(int entry) {
  if (entry < 0 || entry >= static_cast<int>(kConfigUnitTypeCount)) return {};
  std::string text = kConfigUnitTypes[entry];
  // The full entry has 20 characters, one more than the stored limit. The short form is still a
  // prefix of the entry, so FindUnitTypeEntry leads back to it.
  if (text == "YLT Whelen\xAE Rotating") text = "YLT Whelen\xAE Rot";
  if (text.size() > 19) text.resize(19);
  return text;
}

std::vector<ControlState> DecodeFormatRule(int checked) {
  std::vector<ControlState> out;
  // An empty list means no change, which differs from kDecodeNone: that value is in range and
  // disables all three groups.
  if (checked < kDecodeDuotone || checked > kDecodeNone) return out;
  // Each group is compared with the checked format, so at most one is enabled. For kDecodeEas the
  // three EAS codes are on, and the times and the POCSAG field are off.
  Add(out, {kATime, kBTime, kSTime}, checked == kDecodeDuotone);
  Add(out, {kEasCode1, kEasCode2, kEasCode3}, checked == kDecodeEas);
  Add(out, {kPocsagRic}, checked == kDecodePocsag);
  return out;
}

std::vector<ControlState> RadioPttRule(bool checked) {
  std::vector<ControlState> out;
  // The same six controls are set in RulesForUnitType; a change to one list belongs in the other
  // too.
  Add(out, {kHoldOff, kAbort, kSend, kHoldOffLabel, kHoldOffRange, kTimeOutLabel}, checked);
  return out;
}

// Compares the type case-sensitively and appends states in a fixed order, general ones first and
// exceptions after them. Moving a line can change the result, because the last entry for a control
// wins.
ConfigTypeRules RulesForUnitType(std::string_view t, bool radioPttChecked, int checkedDecodeFormat) {
  ConfigTypeRules r;
  const bool yd = Begins(t, "YD");
  const bool ydntB = t == "YDNT-B";
  const bool orvalent = Contains(t, "Orvalent");
  const bool nxbru = t == "Orvalent-NXBRU";
  const bool base = Begins(t, "BASE");
  const bool div800 = t == "DIV-800";
  // "YDNT-B" also begins with "YD", so it has to be excluded by name; plain "YDNT" counts as a
  // local PA.
  r.localPa = yd && !ydntB;
  std::vector<ControlState>& c = r.controls;
  Add(c, {kUnderrun, kUnderrunLabel, kUnderrunSeconds}, orvalent || ydntB);
  const bool attenuation =
      IsOneOf(t, {"Orvalent-NX400", "YDNT-B", "Orvalent-NX", "Orvalent-PA", "Orvalent-NX35"}) || yd;
  Add(c, {kSetPower, kSetAmbient, kPowerLabel, kAmbientDb, kPowerDb, kAmbientLabel}, attenuation);
  // Must follow the attenuation line. For "YD-3" that line enables both power and ambient, and
  // this one turns ambient off again, leaving power available.
  if (yd && !ydntB) Add(c, {kSetAmbient, kAmbientDb, kAmbientLabel}, false);
  const bool relays12 =
      IsOneOf(t, {"Orvalent-NX400", "YDNT-B", "Orvalent-NX", "Orvalent-NXBRU", "Orvalent-PA", "Orvalent-NX35"}) || yd;
  Add(c, {kRelays[0], kRelays[1]}, relays12);
  // Save stores the relay boxes without regard to their enabled state, so a box that becomes
  // disabled has to be unchecked or it would still be saved as on.
  r.uncheckRelays12 = !relays12;
  const bool relays34 = ydntB || nxbru || yd;
  Add(c, {kRelays[2], kRelays[3]}, relays34);
  r.uncheckRelays34 = !relays34;
  Add(c, {kRadioPtt}, nxbru);
  // Needs both the type and the checked box; on other types these controls stay off even if the
  // box was left checked.
  Add(c, {kHoldOff, kAbort, kSend, kHoldOffLabel, kHoldOffRange, kTimeOutLabel}, nxbru && radioPttChecked);
  Add(c, {kToneFile, kSelect}, !div800 && !base);
  Add(c, {kDtmfEdits[0], kDtmfEdits[1], kDtmfEdits[2], kDtmfEdits[3], kDtmfEdits[4]}, Contains(t, "KTW"));
  const bool decoder = !orvalent && !div800 && !base;
  Add(c,
      {kModule8317, kModule7318, kBuiltIn, kRfFrequency, kRfFrequencyLabel, kNone, kDuotone, kEas, kPocsag, kATime,
       kBTime, kSTime, kATimeLabel, kBTimeLabel, kSTimeLabel, kEasCode1Label, kEasCode2Label, kEasCode3Label,
       kEasLabel, kEasCode1, kEasCode2, kEasCode3, kPocsagLabel, kPocsagRic, kDtmfLabels[0], kDtmfLabels[1],
       kDtmfLabels[2], kDtmfLabels[3], kDtmfLabels[4], kReceiverGroup, kDecodeGroup, kDtmfGroup},
      decoder);
  // Runs after the block above has enabled every decoder field, and narrows them to the checked
  // format. For a type without a decoder it must be skipped: with two-tone checked it would enable
  // the time fields again.
  if (decoder) {
    for (const ControlState& s : DecodeFormatRule(checkedDecodeFormat)) c.push_back(s);
  }
  Add(c, {kAmplifier1, kAmplifier2, kFirePanel, kYdntGroup}, ydntB);
  return r;
}

bool IsToneTimeInRange(std::string_view text) {
  const int64_t whole = platform::ParseInt(text);
  // Only the whole part is judged: "9.5" passes as 9, while "10" and "-1" are refused.
  return whole >= 0 && whole <= 9;
}

bool IsBareFileName(std::string_view name) {
  // Both separators are refused whichever one the platform uses, so "sub/a" and "sub\a" both fail.
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string_view::npos;
}

// ---- the dialog's commands ----------------------------------------------------------------

ConfigDialogModel::ConfigDialogModel(HWND owner) : owner_(owner), record_(std::make_unique<RtuRecord>()) {
  // The record is cleared and copied as raw bytes throughout, so RtuRecord must stay trivially
  // copyable.
  std::memset(record_.get(), 0, sizeof *record_);
}

// The selected RTU's record into the dialog's own buffer (a client station's
// reader points into its mirror: the record is copied from there).
void ConfigDialogModel::ReadRecord() {
  RtuRecord* rec = record_.get();
  // read_rtu gets the pointer's address and may redirect it. Comparing it with the own buffer
  // shows whether a copy is needed and avoids a memcpy onto itself. Later changes then reach only
  // the dialog's copy.
  if (read_rtu(&rec, index_) == kRtuRecordSize && rec != record_.get()) std::memcpy(record_.get(), rec, sizeof *rec);
}

void ConfigDialogModel::Load(uint32_t index) {
  index_ = index;
  ReadRecord();
  FillFromRecord();
}

void ConfigDialogModel::FillFromRecord() {
  RtuRecord& rec = *record_;
  // Records are indexed from 0, while the ini sections and the link commands number RTUs from 1.
  const uint32_t rtu = index_ + 1;
  ConfigForm& f = form_;
  f.unitType = FindUnitTypeEntry(platform::FieldText(rec.unitType, sizeof rec.unitType));
  // Values above 2 show as no decoding. The receiver below differs: an unknown value leaves no
  // button checked, and Save then stores 2.
  f.decodeFormat = rec.decodeFormat <= 2 ? static_cast<int>(rec.decodeFormat) : kDecodeNone;
  f.receiver = rec.receiverModule <= 2 ? static_cast<int>(rec.receiverModule) : -1;
  // The frequency is split over two fields: "155.34125" is held as "155.341" and "25". Save makes
  // the same split after seven characters.
  f.rfFrequency = Field(rec.rfFrequency, sizeof rec.rfFrequency) + Field(rec.rfFrequencyTail, sizeof rec.rfFrequencyTail);
  f.aTime = Field(rec.aTimeText, sizeof rec.aTimeText);
  f.bTime = Field(rec.bTimeText, sizeof rec.bTimeText);
  f.sTime = Field(rec.sTimeText, sizeof rec.sTimeText);
  f.toneFile = Field(rec.toneFileName, sizeof rec.toneFileName);
  f.pocsagRic = Field(rec.pocsagRic, sizeof rec.pocsagRic);
  f.copyScope = 1;
  for (size_t i = 0; i < 4; ++i) f.dtmf[i] = ShownCode(rec.dtmfCodes[i], sizeof rec.dtmfCodes[i]);
  f.dtmf[4] = ShownCode(rec.dtmfMasterReset, sizeof rec.dtmfMasterReset);
  for (size_t i = 0; i < 3; ++i) f.eas[i] = Field(rec.easLocationCodes[i], sizeof rec.easLocationCodes[i]);
  // Limits the dialog's copy as well as the shown text; Save applies the same upper limit of 15.
  if (rec.voiceUnderrunDelay > 15) rec.voiceUnderrunDelay = 15;
  f.underrun = platform::FormatW(u"%u", static_cast<unsigned>(rec.voiceUnderrunDelay));
  f.power = ConfigKey(rtu, u"voip_power", u"");
  f.ambient = ConfigKey(rtu, u"voip_ambient", u"");
  static constexpr const char16_t* kRelayKeys[4] = {u"voip_relay1", u"voip_relay2", u"voip_relay3", u"voip_relay4"};
  for (size_t i = 0; i < 4; ++i) f.relays[i] = ConfigFlag(rtu, kRelayKeys[i]);
  f.radioPtt = ConfigFlag(rtu, u"voip_radio_ptt");
  f.send = ConfigFlag(rtu, u"voip_send_on_timeout");
  // Send and abort are two sides of one choice. Only send has a key, so abort is derived from it
  // and is the choice when the key is missing.
  f.abort = !f.send;
  f.holdOff = ConfigKey(rtu, u"voip_carrier_holdoff", u"10");
  f.amplifier1 = ListIndex(platform::ParseInt(ConfigKey(rtu, u"amp1", u"0")), kAmplifierChoiceCount);
  f.amplifier2 = ListIndex(platform::ParseInt(ConfigKey(rtu, u"amp2", u"0")), kAmplifierChoiceCount);
  f.firePanel = ConfigFlag(rtu, u"firepanel");
}

bool ConfigDialogModel::Download() {
  if (IsClientStation != 0) return false;  // the server station asks its RTUs
  ReadRecord();
  static constexpr uint8_t kReadParameters[1] = {5};
  // The flag follows the result of this request, so one that was not queued also ends an earlier
  // wait, and TakeReport will refuse a late answer.
  downloadPending_ = SendRtuData(static_cast<int32_t>(index_ + 1), kReadParameters, 1, 0, nullptr) == 1;
  return downloadPending_;
}

// Changes the form only, so record() still shows the stored values. The decode format, tone file
// and copy settings are not taken from the report and keep what the form held.
bool ConfigDialogModel::TakeReport(const ParameterReport& r) {
  if (!downloadPending_) {
    LogError("parameter report not requested by the RTU Configuration dialog: not shown", __LINE__, kSource);
    return false;
  }
  // One request admits one report; a second one is refused until Download is used again.
  downloadPending_ = false;
  ConfigForm& f = form_;
  // Gathers the five separate members in the order of form_.dtmf, master reset last, so that one
  // loop can convert them. Each member must be at least 13 bytes long.
  char codes[5][13];
  std::memcpy(codes[0], r.armCode, 13);
  std::memcpy(codes[1], r.disarmCode, 13);
  std::memcpy(codes[2], r.quietTestCode, 13);
  std::memcpy(codes[3], r.reportCode, 13);
  std::memcpy(codes[4], r.masterResetCode, 13);
  for (size_t i = 0; i < 5; ++i) f.dtmf[i] = ShownCode(codes[i], sizeof codes[i]);
  // A reported type that matches no entry gives -1, and Save then leaves the record's type alone.
  f.unitType = FindUnitTypeEntry(platform::FieldText(r.unitTypeName, sizeof r.unitTypeName));
  f.rfFrequency = Field(r.frequencyText, sizeof r.frequencyText);
  f.aTime = Field(r.aTimeText, sizeof r.aTimeText);
  f.bTime = Field(r.bTimeText, sizeof r.bTimeText);
  f.sTime = Field(r.sTimeText, sizeof r.sTimeText);
  f.eas[0] = Field(r.twoWayCode1, sizeof r.twoWayCode1);
  f.eas[1] = Field(r.twoWayCode2, sizeof r.twoWayCode2);
  f.eas[2] = Field(r.twoWayCode3, sizeof r.twoWayCode3);
  f.receiver = r.decoderModule <= 2 ? r.decoderModule : -1;
  f.pocsagRic = Field(r.pocsagRic, sizeof r.pocsagRic);
  f.underrun = platform::FormatW(u"%u", static_cast<unsigned>(r.voiceUnderrunDelay));
  f.power = platform::FormatW(u"%d", static_cast<int>(r.power));
  f.ambient = platform::FormatW(u"%d", static_cast<int>(r.ambientAttenuation));
  f.relays = {r.relay1On != 0, r.relay2On != 0, r.relay3On != 0, r.relay4On != 0};
  f.radioPtt = r.radioPtt != 0;
  f.holdOff = platform::FormatW(u"%d", static_cast<int64_t>(static_cast<int32_t>(r.channelBusyHoldOff)));
  f.send = r.sendOnTimeout != 0;
  f.abort = !f.send;
  // The byte is read as signed, so 0xFF becomes -1; values outside 0..5 show as nothing selected.
  f.amplifier1 = ListIndex(static_cast<int8_t>(r.amplifier1Type), kAmplifierChoiceCount);
  f.amplifier2 = ListIndex(static_cast<int8_t>(r.amplifier2Type), kAmplifierChoiceCount);
  f.firePanel = r.firePanelInterface != 0;
  return true;
}

bool ConfigDialogModel::ChooseToneFile() {
  std::string path = DataFolder;
  // A cancelled choice returns without a message and leaves the form and the changed flag as they
  // were.
  if (!platform::ChooseFile(owner_, false, u_strings[kUiSelectToneFile], u"Tone Files (*.cvnc)|*.cvnc", path)) {
    return false;
  }
  const std::filesystem::path chosen(path);
  const std::string name = chosen.filename().string();
  // Only a file of the data folder itself, whose bare name fits the field.
  if (!IsBareFileName(name) || name.size() > kToneNameChars || !SameFolder(chosen.parent_path().string(), DataFolder) ||
      !platform::FileExists(path)) {
    MessageBox(owner_, kUiErrorOpeningFile, kUiError, MB_OK | MB_ICONEXCLAMATION);
    return false;
  }
  form_.toneFile = platform::Cp1252ToU16(name);
  // Makes Save on a client station send the tone file as well as the name that refers to it.
  toneFileChanged_ = true;
  return true;
}

ConfigDialogModel::SaveResult ConfigDialogModel::Save() {
  // Read again so that fields the form does not cover are stored with their current values, not
  // those from the time of Load.
  ReadRecord();
  auto rec = std::make_unique<RtuRecord>(*record_);  // changed only once every check passed
  const ConfigForm& f = form_;
  // Nine characters in all, seven for the main field and up to two for the tail; a short text
  // clears the tail.
  const std::string frequency = Stored(f.rfFrequency, 9);
  platform::CopyToField(rec->rfFrequency, sizeof rec->rfFrequency, frequency.substr(0, 7));
  platform::CopyToField(rec->rfFrequencyTail, sizeof rec->rfFrequencyTail, frequency.size() > 7 ? frequency.substr(7) : "");
  StoreField(rec->aTimeText, f.aTime, 3);
  StoreField(rec->bTimeText, f.bTime, 3);
  StoreField(rec->sTimeText, f.sTime, 3);
  StoreField(rec->toneFileName, f.toneFile, kToneNameChars);
  for (size_t i = 0; i < 4; ++i) StoreCode(rec->dtmfCodes[i], f.dtmf[i]);
  StoreCode(rec->dtmfMasterReset, f.dtmf[4]);
  for (size_t i = 0; i < 3; ++i) StoreField(rec->easLocationCodes[i], f.eas[i], 6);
  StoreField(rec->pocsagRic, f.pocsagRic, 7);
  // With no entry selected the record keeps its unit type.
  if (f.unitType >= 0) platform::CopyToField(rec->unitType, sizeof rec->unitType, StoredUnitType(f.unitType));

  const struct {
    const char* text;
    size_t size;
    int message;
  } times[] = {{rec->aTimeText, sizeof rec->aTimeText, kUiATimeRange},
               {rec->bTimeText, sizeof rec->bTimeText, kUiBTimeRange},
               {rec->sTimeText, sizeof rec->sTimeText, kUiSTimeRange}};
  // Judges the texts already cut to three characters, which is what would be stored: "10.5" has
  // become "10." and is refused as 10. The first failure shows its own message and ends Save
  // before anything is written.
  for (const auto& t : times) {
    if (!IsToneTimeInRange(platform::FieldText(t.text, t.size))) {
      MessageBox(owner_, t.message, kUiError, MB_OK | MB_ICONEXCLAMATION);
      return SaveResult::kRefused;
    }
  }
  rec->decodeFormat = f.decodeFormat >= kDecodeDuotone && f.decodeFormat <= kDecodePocsag
                          ? static_cast<uint32_t>(f.decodeFormat)
                          : static_cast<uint32_t>(kDecodeNone);
  rec->receiverModule = f.receiver == 0 || f.receiver == 1 ? static_cast<uint32_t>(f.receiver) : 2u;
  const uint16_t underrun = static_cast<uint16_t>(platform::ParseInt(std::u16string_view(f.underrun).substr(0, 255)));
  // An entry of "20" is stored as 15.
  rec->voiceUnderrunDelay = underrun > 15 ? 15 : underrun;

  // The options, in one rewrite of rtu_config.ini.
  const std::u16string section = RtuSectionName(index_ + 1);
  const auto flag = [](bool on) { return std::u16string(on ? u"1" : u"0"); };
  platform::IniEdit edit;
  // The keys must be spelled as in FillFromRecord, which reads them back.
  edit.Set(section, u"voip_power", f.power);
  edit.Set(section, u"voip_ambient", f.ambient);
  edit.Set(section, u"voip_relay1", flag(f.relays[0]));
  edit.Set(section, u"voip_relay2", flag(f.relays[1]));
  edit.Set(section, u"voip_relay3", flag(f.relays[2]));
  edit.Set(section, u"voip_relay4", flag(f.relays[3]));
  edit.Set(section, u"voip_radio_ptt", flag(f.radioPtt));
  edit.Set(section, u"voip_send_on_timeout", flag(f.send));
  edit.Set(section, u"voip_carrier_holdoff", f.holdOff);
  // Nothing selected is written as -1, which ListIndex turns into -1 again on the next load.
  edit.Set(section, u"amp1", platform::FormatW(u"%d", f.amplifier1));
  edit.Set(section, u"amp2", platform::FormatW(u"%d", f.amplifier2));
  edit.Set(section, u"firepanel", flag(f.firePanel));
  // A failure here is logged and does not stop the record from being written.
  if (!WriteRtuConfigIni(edit)) LogError("rtu_config.ini could not be written", __LINE__, kSource);

  SetRtuRecordDefaults(rec.get());
  RtuRecord* out = rec.get();
  if (write_rtu(&out, index_) != kRtuRecordSize) {
    MessageBox(owner_, kUiErrorWritingFile, kUiError, MB_OK | MB_ICONEXCLAMATION);
    return SaveResult::kWriteFailed;
  }
  // The dialog's buffer takes the new record only after a successful write, and the tone name sent
  // below is read from it.
  std::memcpy(record_.get(), rec.get(), sizeof *rec);
  // Announced to the client stations once the record they fetch is the new one.
  PushChangedRtuToClients(index_ + 1);

  // A client station also passes its rtu_config.ini over the link, since the options are kept
  // there and not in the record.
  if (IsClientStation != 0) {
    LinkCommand(kLinkSendFile, "rtu_config.ini");
    const std::string tone = platform::FieldText(record_->toneFileName, sizeof record_->toneFileName);
    if (toneFileChanged_) {
      // Checked again at this point because the name comes from the stored field, which may be
      // empty or hold a path; such a name is logged instead of sent.
      if (IsBareFileName(tone)) {
        LinkCommand(kLinkSendFile, tone.c_str());
      } else {
        LogError("tone file name is no file of the data folder: not sent", __LINE__, kSource);
      }
    }
  }
  return SaveResult::kSaved;
}

bool ConfigDialogModel::ConfirmQuit() {
  // Only OK confirms; Cancel or a closed box keeps the dialog open.
  return MessageBox(owner_, kUiChangesNotSaved, kUiWarning, MB_OKCANCEL | MB_ICONEXCLAMATION) == IDOK;
}

int32_t ConfigDialogModel::Copy() {
  // The source number is limited to its first three characters. The scope is handed on as it
  // stands, including 0 when no button is checked.
  const std::string source = Stored(form_.copySource.substr(0, 3), 3);
  return CopyRtuConfiguration(owner_, source.c_str(), form_.copyScope);
}
