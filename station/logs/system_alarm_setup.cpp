/*
 * Translates a system-alarm definition to and from the plain control values of a setup form.
 * SystemAlarmFilterItems is the shared key: load and save both build the same ordered list, so
 * form.filter[i] means the same bit or flag in both directions. Save reads the record afresh, lays
 * the form over it, checks it, and writes the definition, then the run-time state, then publishes.
 * Selected sites travel as display text, and save recovers the RTU from the three digits at its
 * start. Load and save hold SystemAlarmLock throughout.
 */
#include "station/logs/system_alarm_setup.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/files.h"
#include "platform/text.h"
#include "platform/ui_services.h"
#include "station/core/base_record.h"
#include "station/core/error_log.h"
#include "station/core/function_names.h"
#include "station/core/record_files.h"
#include "station/core/rtu_ini.h"
#include "station/core/rtu_record.h"
#include "station/core/site_mapping.h"
#include "station/core/station_globals.h"
#include "station/logs/io_board_services.h"
#include "station/logs/log_helpers.h"
#include "station/logs/notice_services.h"
#include "station/logs/system_alarm_records.h"

namespace {

constexpr const char* kModule = "systemalarm";

// UI texts.
constexpr int kTextError = 32;
constexpr int kTextInput = 966, kTextRearInput = 399, kTextAlertButton = 400;
constexpr int kTextActivation = 390;
constexpr int kTextThresholdTooHigh = 662;
constexpr int kTextResetTimeTooShort = 989;

// The cap also keeps a typed number from reaching kResetAuto (0xFFFFFFFF), which would turn a
// Timed reset into an automatic one.
constexpr uint32_t kMaxMinutes = 99999;
// One less than the 128 units of the name field, which leaves room for the terminator.
constexpr uint32_t kNameChars = 127;
// The option bits the form owns. Save clears and rebuilds exactly these; an option bit left out
// here would survive every save, whatever the form says.
constexpr uint32_t kFormOptions = kOptionAudible | kOptionAutoPopup | kOptionRegenerate | kOptionSuppressResetNotice |
                                  kOptionOutOfService | kOptionStatusBar | 0xFF0u;  // 0xFF0: relays 1..8

// A row of the fixed part of the list. The bit is a mask within the chosen word, so a row can be
// tested and set without code of its own.
struct Item {
  int text;  // UI text; 0: the IP server's name by the settings
  FilterWord word;
  uint32_t bit;
};
// Items 0..25 of the list.
constexpr Item kFirstItems[] = {
    {376, FilterWord::kFaults, kFaultPower},
    {377, FilterWord::kFaults, kFaultRectifier},
    {226, FilterWord::kFaults, kFaultBattery},
    {378, FilterWord::kFaults, kFaultAudioCurrent},
    {379, FilterWord::kFaults, kFaultPressure},
    {380, FilterWord::kFaults, kFaultOutOfSync},
    {229, FilterWord::kFaults, kFaultLocalActivation},
    {381, FilterWord::kFaults, kFaultPowerUp},
    {227, FilterWord::kFaults, kFaultIntrusion},
    {382, FilterWord::kFaults, kFaultRotation},
    {836, FilterWord::kFaults, kFaultSpare1},
    {383, FilterWord::kFaults, kFaultAudioA},
    {384, FilterWord::kFaults, kFaultAudioB},
    {385, FilterWord::kFaults, kFaultCharger},
    {202, FilterWord::kFaults, kFaultCommFail},
    {1020, FilterWord::kFaults2, kFault2ChannelCommFail},
    {89, FilterWord::kFaults, kFaultLastActivation},
    {238, FilterWord::kFaults, kFaultMotorFuse},
    {392, FilterWord::kConditions, kConditionWatchdog},
    {1015, FilterWord::kFaults, kFaultFirePanel},
    {234, FilterWord::kFaults2, kFault2SdCard},
    {1059, FilterWord::kFaults2, kFault2LineFault},
    {0, FilterWord::kConditions, kConditionIpServer},
    {853, FilterWord::kConditions, kConditionNq4100},
    {859, FilterWord::kConditions, kConditionSkyWave},
    {1182, FilterWord::kConditions, kConditionCellModem},
};
// Items 42, 43 and 94..96.
constexpr Item kIoBoardItem = {652, FilterWord::kConditions, kConditionIoBoard};
constexpr Item kBuiltInTestItem = {910, FilterWord::kFaults, kFaultBuiltInTest};
// Kept apart from the other conditions because their texts get the activation prefix when the list
// is built.
constexpr Item kActivationConditionItems[] = {
    {140, FilterWord::kConditions, kConditionMasterReset},
    {54, FilterWord::kConditions, kConditionQuietTest},
    {141, FilterWord::kConditions, kConditionCancel},
};

// Without settings the name falls back to the one used for any kind other than 1.
std::u16string IpServerName() {
  const BaseRecord* base = Settings();
  return UiText(base != nullptr && base->ipServerKind == 1 ? 353 : 1190);
}

// The definition's bit of an item, as a reference to its word (activations: their flag byte).
bool ItemSet(const SystemAlarmDefinition& def, const SystemAlarmFilterItem& item) {
  switch (item.word) {
    case FilterWord::kFaults: return (def.faultMask & item.bit) != 0;
    case FilterWord::kFaults2: return (def.faultMask2 & item.bit) != 0;
    case FilterWord::kConditions: return (def.conditionMask & item.bit) != 0;
    // Here bit is an index, not a mask: the value 3 means activationFlags[3].
    case FilterWord::kActivation: return def.activationFlags[item.bit] != 0;
  }
  return false;
}

// Changes the item's own bit and no other. Bits without an item, such as kFaultAmplifier, thus
// keep their stored value through a save.
void SetItem(SystemAlarmDefinition& def, const SystemAlarmFilterItem& item, bool on) {
  const auto apply = [on](uint32_t& word, uint32_t bit) { word = on ? (word | bit) : (word & ~bit); };
  switch (item.word) {
    case FilterWord::kFaults: apply(def.faultMask, item.bit); break;
    case FilterWord::kFaults2: apply(def.faultMask2, item.bit); break;
    case FilterWord::kConditions: apply(def.conditionMask, item.bit); break;
    case FilterWord::kActivation: def.activationFlags[item.bit] = on ? 1 : 0; break;
  }
}

// The decimal value of an edit's digits (0 when empty).
uint32_t Digits(const std::u16string& text) {
  // A negative number becomes 0 and one above 32 bits becomes the largest value. A plain cast
  // would wrap instead, turning 4294967297 into 1 and passing the later range checks.
  const int64_t value = platform::ParseInt(text);
  return value < 0 ? 0 : static_cast<uint32_t>(std::min<int64_t>(value, UINT32_MAX));
}

std::u16string Decimal(uint32_t value) { return platform::FormatW(u"%u", value); }

// The text must begin with the virtual number padded to three digits (7 gives "007"), because
// SaveSystemAlarmForm reads the first three characters back to find the RTU.
SystemAlarmSite SiteEntry(uint32_t rtu, uint32_t virtualNumber, const RtuRecord& rec) {
  char16_t name[256] = {};
  AccessRtuIni(0, rtu, u"Name", name, sizeof name);
  const std::string type = RtuUnitType(rec);
  return {platform::FormatW(u"%03d  %s,  %s", virtualNumber, name, platform::Cp1252ToU16(type)),
          SiteEntryColour(type)};
}

// An all-zero record, used where an RTU's own record cannot be read, so that the site still gets
// an entry.
std::unique_ptr<RtuRecord> ZeroRtu() {
  auto rec = std::make_unique<RtuRecord>();
  std::memset(rec.get(), 0, sizeof(RtuRecord));
  return rec;
}

// Both callers return 1 right after it, before either record is written.
void Refuse(HWND owner, int text) {
  platform::MessageBoxU16(owner, UiText(text), UiText(kTextError), MB_OK | MB_ICONEXCLAMATION);
}

}  // namespace

// The order is a contract with form.filter: 0..25 fixed items, 26..41 inputs, 42 and 43 single
// items, 44..93 activations, 94..96 activation conditions. Texts are looked up on each call, so
// they follow the current settings. An added item also needs a larger kSystemAlarmFilterItems,
// since load and save ignore items beyond the array.
std::vector<SystemAlarmFilterItem> SystemAlarmFilterItems() {
  std::vector<SystemAlarmFilterItem> items;
  items.reserve(kSystemAlarmFilterItems);
  const auto add = [&](const Item& i) {
    items.push_back({i.text != 0 ? std::u16string(UiText(i.text)) : IpServerName(), i.word, i.bit});
  };
  for (const Item& i : kFirstItems) add(i);
  for (int n = 1; n <= 16; ++n) {
    std::u16string text = platform::FormatW(u"%s %d", UiText(kTextInput), n);
    // Inputs 5 and 6 have a second use, so their text names both.
    if (n == 5 || n == 6) {
      text = platform::FormatW(u"%s %d / %s", UiText(kTextInput), n, UiText(n == 5 ? kTextRearInput : kTextAlertButton));
    }
    // The sixteen inputs are spread over two words: input 11 is bit 31 of faultMask, input 12 is
    // bit 0 of faultMask2.
    items.push_back({text, InputFaultWord(n) == 0 ? FilterWord::kFaults : FilterWord::kFaults2, InputFaultBit(n)});
  }
  add(kIoBoardItem);
  add(kBuiltInTestItem);
  for (uint32_t n = 0; n < 50; ++n) {
    char16_t text[256];
    // The size passed is in bytes, 512 for these 256 characters.
    platform::FormatWTo(text, sizeof text, u"%s %s", UiText(kTextActivation),
                        FunctionCodeName(Settings(), FunctionCodeOfByte(n)));
    items.push_back({text, FilterWord::kActivation, n});
  }
  for (const Item& i : kActivationConditionItems) {
    items.push_back({platform::FormatW(u"%s %s", UiText(kTextActivation), UiText(i.text)), i.word, i.bit});
  }
  return items;
}

// The order of the tests matters: the exact repeater name also contains the maker's name tested
// next, and would turn green instead of red if that test came first. Colours are 0x00BBGGRR, so
// 0x0000FF is red and 0xFF0000 blue.
uint32_t SiteEntryColour(std::string_view unitType) {
  if (Contains(unitType, "Orvalent")) return 0x000000;
  if (unitType == "KTW Repeater") return 0x0000FF;
  if (Contains(unitType, "KTW") || Contains(unitType, "Whelen")) return 0x06BE50;
  if (Contains(unitType, "BASE")) return 0x000000;
  // Any type not matched so far, an empty one included, is blue; this one type stays black.
  if (unitType != "DIV-800") return 0xFF0000;
  return 0x000000;
}

// Looks up the virtual number of a single RTU. SystemAlarmSourceSites loads the whole mapping once
// instead, as it needs the numbers of all its RTUs.
SystemAlarmSite SystemAlarmSiteEntry(uint32_t rtu, const RtuRecord& rec) {
  char actual[8];
  std::snprintf(actual, sizeof actual, "%03u", rtu);
  char shown[4] = {};
  GetVirtualSiteNumber(actual, shown);
  return SiteEntry(rtu, static_cast<uint32_t>(platform::ParseInt(std::string_view(shown))), rec);
}

std::vector<SystemAlarmSite> SystemAlarmSourceSites() {
  SiteMappingTable mapping{};
  // Without a usable mapping each RTU is shown under its own number.
  if (!LoadSiteMapping(mapping)) mapping = IdentitySiteMapping();
  // A definition has 512 selection rows, so a higher RTU could not be stored.
  const uint32_t count = std::min<uint32_t>(RtuCount, 512);
  constexpr uint32_t kBlock = 32;
  std::vector<RtuRecord> block(kBlock);
  const auto zero = ZeroRtu();
  std::vector<SystemAlarmSite> sites;
  sites.reserve(count);
  // Records are read 32 at a time: for 70 RTUs the blocks start at 0, 32 and 64 and the last one
  // holds 6.
  for (uint32_t first = 0; first < count; first += kBlock) {
    const uint32_t n = std::min(kBlock, count - first);
    const int32_t read = read_rtu_records(false, first, n, block.data());
    for (uint32_t k = 0; k < n; ++k) {
      const uint32_t rtu = first + k + 1;
      // The group addresses are no RTUs unless the numbering is extended.
      if (GroupAddressBase == 300 && rtu >= 300 && rtu <= 316) continue;
      // The mapping is a run of three-character entries without terminators: RTU 12 is at bytes
      // 33..35. The copy gives the parser a text that ends after the third digit.
      const std::string shown(reinterpret_cast<const char*>(mapping.data()) + 3 * (rtu - 1), 3);
      const auto virtualNumber = static_cast<uint32_t>(platform::ParseInt(std::string_view(shown)));
      // After a short or failed read, the RTUs from position read onwards are listed with a blank
      // record instead of what the block held before.
      sites.push_back(SiteEntry(rtu, virtualNumber, static_cast<int32_t>(k) < read ? block[k] : *zero));
    }
  }
  return sites;
}

int32_t LoadSystemAlarmForm(uint32_t number, SystemAlarmForm& form) {
  platform::CriticalSectionLock hold(SystemAlarmLock);
  const std::string path = SystemAlarmDefinitionsPath();
  if (!platform::CreateEmptyFileIfMissing(path)) {
    LogError("File error", __LINE__, kModule);
    return 1;
  }
  auto def = std::make_unique<SystemAlarmDefinition>();
  std::memset(def.get(), 0, sizeof *def);
  // Number 0 skips the read, and the zeroed definition yields the blank form. Up to here form is
  // untouched, so a caller that gets 1 or 2 still has its old values.
  if (number >= 1 && !ReadAlarmRecord(path, number - 1, def.get(), kSystemAlarmDefinitionSize)) {
    LogError("File error", __LINE__, kModule);
    return 2;
  }

  const std::vector<SystemAlarmFilterItem> items = SystemAlarmFilterItems();
  for (size_t i = 0; i < items.size() && i < form.filter.size(); ++i) form.filter[i] = ItemSet(*def, items[i]);
  form.percent = Decimal(def->ampFailPercent);
  form.name = platform::FieldTextU16(def->name, 128);
  // With a stored threshold of 40 and 25 RTUs in the station, the form shows 25.
  form.threshold = Decimal(std::min(def->siteThreshold, RtuCount));
  if (def->resetMinutes == 0) {
    form.resetMode = SystemAlarmResetMode::kManual;
    form.minutes.clear();
  } else if (def->resetMinutes == kResetAuto) {
    form.resetMode = SystemAlarmResetMode::kAuto;
    form.minutes.clear();
  } else {
    form.resetMode = SystemAlarmResetMode::kTimed;
    form.minutes = Decimal(def->resetMinutes);
  }
  const uint32_t options = def->options;
  form.regenerate = (options & kOptionRegenerate) != 0;
  form.suppressResetNotice = (options & kOptionSuppressResetNotice) != 0;
  form.audible = (options & kOptionAudible) != 0;
  form.autoPopup = (options & kOptionAutoPopup) != 0;
  form.outOfService = (options & kOptionOutOfService) != 0;
  form.statusBar = (options & kOptionStatusBar) != 0;
  for (int r = 0; r < 8; ++r) form.relays[r] = (options & OptionRelay(r)) != 0;
  // The board's supervision loop owns output 7.
  form.relay8Offered = !IoBoardSelfMonitoring();
  // A stored relay 8 is hidden here, and a save in this state removes it from the record too:
  // kFormOptions clears the bit and save sets it again only when the relay is offered.
  if (!form.relay8Offered) form.relays[7] = false;
  // A stored priority above 9 has no item in the list and is shown as the first one.
  form.priority = def->priority <= 9 ? def->priority : 0;

  form.selected.clear();
  auto own = ZeroRtu();
  // Runs over all 512 rows, not just up to RtuCount. Save rebuilds the selection from this list,
  // so a watched RTU left out here would be dropped by the next save.
  for (uint32_t n = 1; n <= 512; ++n) {
    if ((def->rtuSelection[n - 1][0] & 1) == 0) continue;
    // The pointer is passed by address, so the read may change it; it is set back to the own
    // buffer on every pass.
    RtuRecord* rec = own.get();
    if (read_rtu(&rec, n - 1) != kRtuRecordSize) {
      // A failed read may leave part of a record, or the previous RTU's, in the buffer.
      std::memset(own.get(), 0, sizeof(RtuRecord));
      rec = own.get();
    }
    form.selected.push_back(SystemAlarmSiteEntry(n, *rec));
  }
  return 0;
}

int32_t SaveSystemAlarmForm(HWND owner, uint32_t number, const SystemAlarmForm& form) {
  platform::CriticalSectionLock hold(SystemAlarmLock);
  const std::string defPath = SystemAlarmDefinitionsPath();
  if (!platform::CreateEmptyFileIfMissing(defPath)) {
    LogError("File error", __LINE__, kModule);
    return 1;
  }
  const uint32_t count = SystemAlarmCount.load();
  // Number 0 stands for the alarm when there is exactly one; with none or several it is refused
  // below.
  if (number == 0 && count == 1) number = 1;
  if (number == 0 || number > count) return 2;
  const uint32_t index = number - 1;

  auto def = std::make_unique<SystemAlarmDefinition>();
  std::memset(def.get(), 0, sizeof *def);
  if (!ReadAlarmRecord(defPath, index, def.get(), kSystemAlarmDefinitionSize)) {
    LogError("File error", __LINE__, kModule);
    return 2;
  }
  // Kept as read from disk, to tell later whether anything changed and whether the alarm went into
  // or out of service.
  const auto unchanged = std::make_unique<SystemAlarmDefinition>(*def);
  const std::string statusPath = SystemAlarmStatusPath();
  auto status = std::make_unique<SystemAlarmStatus>();
  std::memset(status.get(), 0, sizeof *status);
  if (!platform::CreateEmptyFileIfMissing(statusPath) ||
      !ReadAlarmRecord(statusPath, index, status.get(), kSystemAlarmStatusSize)) {
    LogError("File error", __LINE__, kModule);
    // An unreadable state does not stop the save. It goes on with a zeroed one, which also drops
    // the active flag if the record is then written.
    std::memset(status.get(), 0, sizeof *status);
  }

  const std::vector<SystemAlarmFilterItem> items = SystemAlarmFilterItems();
  for (size_t i = 0; i < items.size() && i < form.filter.size(); ++i) SetItem(*def, items[i], form.filter[i]);
  def->ampFailPercent = std::min<uint32_t>(Digits(form.percent), 100);
  // Clears the whole field first, so that a shorter name leaves no rest of the old one behind it;
  // such bytes would also count in the comparison below.
  std::memset(def->name, 0, sizeof def->name);
  platform::CopyU16(def->name, sizeof def->name, std::u16string_view(form.name).substr(0, kNameChars));
  switch (form.resetMode) {
    case SystemAlarmResetMode::kManual: def->resetMinutes = 0; break;
    case SystemAlarmResetMode::kAuto: def->resetMinutes = kResetAuto; break;
    case SystemAlarmResetMode::kTimed: {
      const uint32_t minutes = std::min(Digits(form.minutes), kMaxMinutes);
      // An empty or zero entry must be refused, because a stored 0 means Manual.
      if (minutes == 0) {
        Refuse(owner, kTextResetTimeTooShort);
        return 1;
      }
      def->resetMinutes = minutes;
      break;
    }
  }

  // Starts from the stored options without the form's bits, so bits the form does not know are
  // kept and switched-off ones disappear.
  uint32_t options = def->options & ~kFormOptions;
  if (form.regenerate) options |= kOptionRegenerate;
  if (form.suppressResetNotice) options |= kOptionSuppressResetNotice;
  if (form.audible) options |= kOptionAudible;
  if (form.autoPopup) options |= kOptionAutoPopup;
  if (form.outOfService) options |= kOptionOutOfService;
  if (form.statusBar) options |= kOptionStatusBar;
  for (int r = 0; r < 8; ++r) {
    if (form.relays[r] && (r < 7 || form.relay8Offered)) options |= OptionRelay(r);
  }
  def->options = options;

  std::memset(def->rtuSelection, 0, sizeof def->rtuSelection);
  // The fault history per RTU belongs to the old selection and is dropped with it. The active
  // flag, conditions and activation hits stay.
  std::memset(status->rtuEntries, 0, sizeof status->rtuEntries);
  for (const SystemAlarmSite& site : form.selected) {
    // An entry starts with the virtual site number; the mapping gives the RTU.
    char shown[4] = {};
    // "007  Name,  Type" gives "007", which is then mapped back to the real RTU number.
    platform::CopyA(shown, sizeof shown, platform::U16ToCp1252(std::u16string_view(site.text).substr(0, 3)));
    char actual[4] = {};
    GetActualSiteNumber(actual, shown);
    const int64_t rtu = platform::ParseInt(std::string_view(actual));
    // A number outside the 512 rows is ignored; writing it would go past the array.
    if (rtu >= 1 && rtu <= 512) def->rtuSelection[rtu - 1][0] = 1;
  }

  const uint32_t threshold = Digits(form.threshold);
  // Compared with the number of list entries: 5 with four sites selected could never be reached
  // and is refused, while 0 passes and means never.
  if (threshold > form.selected.size()) {
    Refuse(owner, kTextThresholdTooHigh);
    return 1;
  }
  def->siteThreshold = threshold;
  def->marker = kSystemAlarmMarker;
  def->priority = std::min<uint32_t>(form.priority, 9);

  // The marker is set before this test, so a record with another marker counts as changed. When
  // nothing changed, the state file is left alone too, and its RTU entries keep their faults.
  if (std::memcmp(def.get(), unchanged.get(), sizeof *def) == 0) return 0;
  const bool wasOut = (unchanged->options & kOptionOutOfService) != 0;
  const bool isOut = (def->options & kOptionOutOfService) != 0;
  // 2 is an ordinary change; just a switch of the out-of-service option replaces it.
  uint32_t change = 2;
  if (!wasOut && isOut) {
    change = 3;
  } else if (wasOut && !isOut) {
    change = 1;  // back in service: a new alarm for the remote clients
    // The id has 36 characters in a field of 40, so the field is cleared first.
    std::memset(def->eventId, 0, sizeof def->eventId);
    platform::CopyToField(def->eventId, sizeof def->eventId, NewEventId());
  }
  if (!WriteAlarmRecord(defPath, index, def.get(), kSystemAlarmDefinitionSize)) {
    // Nothing changed on disk: nothing to publish.
    LogError("File error", __LINE__, kModule);
    return 0;
  }
  // A failure here is only logged: the definition is already on disk, so the change must still be
  // published.
  if (!WriteAlarmRecord(statusPath, index, status.get(), kSystemAlarmStatusSize)) {
    LogError("File error", __LINE__, kModule);
  }
  // The index counts from 0, so alarm 3 is published as 2.
  PublishSystemAlarm(index, change, *def);
  return 0;
}
