// The "RTU Configuration" dialog (dialog 500) without its widgets: the unit
// type list and its rules, what each control holds, and the dialog's commands
// (load, parameter report, Download from RTU, Select, Save, Quit, Copy). The
// Qt dialog binds its controls to form() and calls these. UI thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win_types.h"
#include "station/core/rtu_record.h"
#include "station/link/read_back_tables.h"

// Control ids of dialog 500 that the rules and the commands name.
namespace config_ids {
inline constexpr int kRtuNumber = 539;
inline constexpr int kUnitTypeList = 538;
inline constexpr int kReceiverGroup = 1391;
inline constexpr int kModule8317 = 1392;
inline constexpr int kModule7318 = 1393;
inline constexpr int kBuiltIn = 1394;
inline constexpr int kRfFrequency = 540;
inline constexpr int kRfFrequencyLabel = 508;
inline constexpr int kDecodeGroup = 1382;
inline constexpr int kNone = 1381;
inline constexpr int kDuotone = 1379;
inline constexpr int kEas = 1380;
inline constexpr int kPocsag = 31178;
inline constexpr int kATime = 541;
inline constexpr int kBTime = 542;
inline constexpr int kSTime = 543;
inline constexpr int kATimeLabel = 513;
inline constexpr int kBTimeLabel = 514;
inline constexpr int kSTimeLabel = 515;
inline constexpr int kEasLabel = 31155;
inline constexpr int kEasCode1Label = 31145;
inline constexpr int kEasCode2Label = 31146;
inline constexpr int kEasCode3Label = 31147;
inline constexpr int kEasCode1 = 546;
inline constexpr int kEasCode2 = 547;
inline constexpr int kEasCode3 = 548;
inline constexpr int kPocsagLabel = 31181;
inline constexpr int kPocsagRic = 31180;
inline constexpr int kCopyGroup = 31020;
inline constexpr int kCopySourceLabel = 31019;
inline constexpr int kCopySource = 1221;
inline constexpr int kCopyThisRtu = 1222;
inline constexpr int kCopySameType = 1223;
inline constexpr int kCopyAll = 1224;
inline constexpr int kCopy = 1225;
inline constexpr int kToneLabel = 1820;
inline constexpr int kToneFile = 545;
inline constexpr int kSelect = 1220;
inline constexpr int kDtmfGroup = 31026;
inline constexpr int kDtmfLabels[5] = {31021, 31022, 31023, 31024, 31025};
inline constexpr int kDtmfEdits[5] = {1213, 1293, 1294, 1295, 1296};
inline constexpr int kPaGroup = 1794;
inline constexpr int kPowerLabel = 1795;
inline constexpr int kPower = 1214;
inline constexpr int kPowerDb = 1798;
inline constexpr int kSetPower = 1796;
inline constexpr int kAmbientLabel = 1791;
inline constexpr int kAmbient = 1297;
inline constexpr int kAmbientDb = 1797;
inline constexpr int kSetAmbient = 1800;
inline constexpr int kUnderrunLabel = 32159;
inline constexpr int kUnderrun = 32158;
inline constexpr int kUnderrunSeconds = 1503;
inline constexpr int kRelays[4] = {1361, 1362, 1364, 1365};
inline constexpr int kRadioPtt = 1363;
inline constexpr int kHoldOffLabel = 1815;
inline constexpr int kHoldOff = 1816;
inline constexpr int kHoldOffRange = 1817;
inline constexpr int kTimeOutLabel = 1821;
inline constexpr int kAbort = 1818;
inline constexpr int kSend = 1822;
inline constexpr int kYdntGroup = 1396;
inline constexpr int kAmplifier1Label = 503;
inline constexpr int kAmplifier2Label = 505;
inline constexpr int kAmplifier1 = 1810;
inline constexpr int kAmplifier2 = 1811;
inline constexpr int kFirePanel = 1813;
// Menu 170.
inline constexpr int kSave = 536;
inline constexpr int kQuit = 537;
inline constexpr int kDownload = 544;
}  // namespace config_ids

// The unit type list in its order (Windows-1252 texts).
inline constexpr size_t kConfigUnitTypeCount = 57;
extern const char* const kConfigUnitTypes[kConfigUnitTypeCount];
// The amplifier lists' entries; the index is the stored value.
inline constexpr size_t kAmplifierChoiceCount = 6;

// The list entry for a unit type by the list's find-string rule: the first
// entry that begins with the type without regard to ASCII case, searched from
// the second entry to the last and then the first; -1 when none does, and
// for an empty type (which would match every entry).
int FindUnitTypeEntry(std::string_view unitType);
// The text stored for entry i: the entry, "YLT Whelen\xAE Rotating" as
// "YLT Whelen\xAE Rot", at most 19 characters.
std::string StoredUnitType(int entry);

// Decode formats, as the record stores them.
enum : int { kDecodeDuotone = 0, kDecodeEas = 1, kDecodePocsag = 2, kDecodeNone = 3 };

// A control's enabled state as a rule sets it.
struct ControlState {
  int id;
  bool enabled;
};

// The decode-format rule for the checked button (a kDecode* value; -1 when
// none is checked, which leaves every field as it is).
std::vector<ControlState> DecodeFormatRule(int checked);
// The radio PTT rule: the hold-off and time-out controls follow the box.
std::vector<ControlState> RadioPttRule(bool checked);

// The unit type rules: the controls' states in the order the lines run (a
// later entry for the same control wins), the PA group's caption, and which
// relay boxes are unchecked because they were disabled.
struct ConfigTypeRules {
  bool localPa = false;  // caption "Local PA", else "PA (VOIP)"
  std::vector<ControlState> controls;
  bool uncheckRelays12 = false;
  bool uncheckRelays34 = false;
};
ConfigTypeRules RulesForUnitType(std::string_view unitType, bool radioPttChecked, int checkedDecodeFormat);

// What the dialog's controls hold. Texts as the edits show them.
struct ConfigForm {
  int unitType = -1;  // list entry, -1 none selected
  int decodeFormat = kDecodeNone;  // the checked decode-format button (kDecode*)
  int receiver = -1;  // 0, 1, 2 checked receiver button, -1 none
  std::u16string rfFrequency;
  std::u16string aTime, bTime, sTime;
  std::u16string toneFile;
  std::u16string pocsagRic;
  std::array<std::u16string, 5> dtmf;  // escaped form: Arm, Disarm, Quiet Test, Report, Master Reset
  std::array<std::u16string, 3> eas;
  int copyScope = 1;  // 1 this RTU only, 2 same type as source, 3 all, 0 none checked
  std::u16string copySource;
  std::u16string power, ambient;  // dB, as set or reported
  std::u16string underrun;        // seconds
  std::array<bool, 4> relays{};
  bool radioPtt = false;
  bool abort = false;
  bool send = false;
  std::u16string holdOff;
  int amplifier1 = -1;  // list index, -1 none selected
  int amplifier2 = -1;
  bool firePanel = false;
};

class ConfigDialogModel {
 public:
  enum class SaveResult { kSaved, kRefused, kWriteFailed };

  explicit ConfigDialogModel(HWND owner = nullptr);
  void SetOwner(HWND owner) { owner_ = owner; }

  // Reads record `index` (SelectedRtu) into the dialog's own buffer and its
  // rtu_config.ini keys, and shows them in form().
  void Load(uint32_t index);
  uint32_t index() const { return index_; }
  const RtuRecord& record() const { return *record_; }
  ConfigForm& form() { return form_; }
  const ConfigForm& form() const { return form_; }

  // "Download from RTU": re-reads the record and queues the read-parameters
  // command (kind 5) to the RTU. False when nothing was queued.
  bool Download();
  bool downloadPending() const { return downloadPending_; }
  // A parameter report (message 1027): shown only while this dialog's own
  // Download waits for its answer. True when it was shown.
  bool TakeReport(const ParameterReport& report);

  // "Select": asks for a tone table file in the data folder and takes its
  // bare name; "Error opening file" for any other place. True when taken.
  bool ChooseToneFile();
  bool toneFileChanged() const { return toneFileChanged_; }

  // "Save": re-reads the record, stores the form into it and writes it with
  // the rtu_config.ini keys. kRefused (nothing written) at the first two-tone
  // time out of range, kWriteFailed (shown) when the record could not be
  // written.
  SaveResult Save();
  // "Quit": true when the operator confirms leaving without saving.
  bool ConfirmQuit();
  // "Copy": CopyRtuConfiguration with the form's source and scope; its result.
  int32_t Copy();

 private:
  void ReadRecord();
  void FillFromRecord();

  HWND owner_ = nullptr;
  uint32_t index_ = 0;
  std::unique_ptr<RtuRecord> record_;
  ConfigForm form_;
  bool downloadPending_ = false;
  bool toneFileChanged_ = false;
};

// The leading whole number of a two-tone time text (optional sign and digits;
// no digits count as 0) lies in 0..9.
bool IsToneTimeInRange(std::string_view text);
// A file name that names a file of the data folder itself: not empty, no
// folder separator, not "." or "..".
bool IsBareFileName(std::string_view name);
