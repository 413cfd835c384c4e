/*
 * Moves the general settings of one RTU between their stored form (its binary record, rtu.ini and
 * rtu_config.ini) and a plain set of values that a window can edit. Loading reads the record, adds
 * the ini values, then lets the rules for the unit type and the station's channel modes decide
 * what may be edited and reset options the unit does not have. Storing reads the record afresh,
 * lays the edited values over it, rewrites the ini files and passes the changes on. The record
 * index counts from 0, while the ini sections and the station calls use index + 1. Storing does
 * not apply the rules again, so its values must already have been through them.
 */
#include "station/rtuconfig/general_parameters.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/files.h"
#include "platform/ini.h"
#include "platform/messages.h"
#include "platform/text.h"
#include "station/core/base_record.h"
#include "station/core/channel_settings.h"
#include "station/core/link_command.h"
#include "station/core/record_files.h"
#include "station/core/rtu_ini.h"
#include "station/core/site_mapping.h"
#include "station/core/station_globals.h"
#include "station/link/neighbour_services.h"
#include "station/link/polling.h"
#include "station/rtuconfig/rtu_staging.h"

namespace {

constexpr size_t kIniTextUnits = 254;  // the name, address and IP edits
constexpr size_t kValueUnits = 256;
constexpr uint8_t kFaultReportingBit = 0x04;
constexpr uint32_t kDtmfTwoWayBit = 0x01;
constexpr uint32_t kChargerBit = 0x02;
// Stored inverted: a set bit means the audio current option is off, so a zero field means it is
// on.
constexpr uint32_t kNoAudioCurrentBit = 0x04;
constexpr char16_t kEnabledText[] = u"ENABLED";

// A record text as the window shows it: at most its field less one byte
// (a damaged field without its terminator is cut, as a save would store it).
std::u16string RecordText(const char* field, size_t size) {
  std::string text = platform::FieldText(field, size);
  if (text.size() >= size) text.resize(size - 1);
  return platform::Cp1252ToU16(text);
}

// The 8-bit form of an edit, cut to at most maxChars characters.
std::string EditText(const std::u16string& text, size_t maxChars) {
  std::string out = platform::U16ToCp1252(text);
  if (out.size() > maxChars) out.resize(maxChars);
  return out;
}

// The smaller of maxChars and size - 1 wins, so one byte of the field stays free for the
// terminator whatever limit the caller gives.
void StoreText(char* field, size_t size, const std::u16string& text, size_t maxChars) {
  platform::CopyToField(field, size, EditText(text, std::min(maxChars, size - 1)));
}

void StoreSwitch(char* field, size_t size, bool on) { platform::CopyToField(field, size, on ? "ENABLED" : "DISABLED"); }

// The match is exact, including case: any other content, such as "Enabled" or a damaged field,
// reads as off. The next save replaces it with one of the two words that StoreSwitch writes.
bool IsEnabledText(const char* field, size_t size) { return RecordText(field, size) == kEnabledText; }

// The site mapping in force, read once for all the numbers of one load or
// store (null when none is readable: every number stands for itself).
struct LoadedMapping {
  LoadedMapping() = default;
  // Copying is barred because mapping points into this object's own table; a copy would keep
  // pointing into the source's table.
  LoadedMapping(const LoadedMapping&) = delete;
  LoadedMapping& operator=(const LoadedMapping&) = delete;
  SiteMappingTable table{};
  // Must stay declared after table: members are initialised in declaration order, and this
  // initialiser fills the table.
  const uint8_t* mapping = LoadSiteMapping(table) ? table.data() : nullptr;
};

// The virtual number shown for a stored actual site number (a field of four
// bytes that need not be terminated).
std::u16string VirtualNumberOf(const LoadedMapping& sites, const char* field) {
  char actual[8] = {};
  // Copies just the four field bytes into a zeroed buffer of eight, so the text ends properly even
  // when all four are in use.
  std::memcpy(actual, field, 4);
  char shown[8] = {};
  VirtualSiteNumberIn(sites.mapping, actual, shown);
  return platform::Cp1252ToU16(platform::FieldText(shown, sizeof shown));
}

// A repeater hop typed as a virtual number, stored as "%03d" of its actual
// number; nothing that maps to an actual number below 1 is stored as blanks.
void StoreHop(const LoadedMapping& sites, char* field, const std::u16string& typed) {
  char virtualNumber[8] = {};
  platform::CopyToField(virtualNumber, sizeof virtualNumber, EditText(typed, 7));
  char actual[8] = {};
  ActualSiteNumberIn(sites.mapping, actual, virtualNumber);
  const int64_t n = platform::ParseInt(platform::FieldText(actual, sizeof actual));
  char text[8];
  // The field holds three digits and a terminator, which sets the upper limit of 999. With no
  // mapping in force, a typed "12" is stored as "012"; a result of 0 or 1000 is stored as three
  // blanks.
  if (n < 1 || n > 999) {
    std::strcpy(text, "   ");
  } else {
    std::snprintf(text, sizeof text, "%03d", static_cast<int>(n));
  }
  platform::CopyToField(field, 4, text);
}

bool HasMode(const ChannelModes& modes, uint8_t mode) {
  return std::find(modes.begin(), modes.end(), mode) != modes.end();
}

bool OneOf(std::string_view type, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), type) != names.end();
}

const char16_t* CommunicationModeText(CommunicationMode mode) {
  switch (mode) {
    case CommunicationMode::kOutOfService: return u"1";
    case CommunicationMode::kOneWay: return u"2";
    case CommunicationMode::kTwoWayNoSensors: return u"3";
    default: return u"0";
  }
}

// Reverse of CommunicationModeText. Any text other than "1", "2" or "3" counts as two-way, so an
// unknown value never fails the load.
CommunicationMode CommunicationModeOf(std::u16string_view text) {
  if (text == u"1") return CommunicationMode::kOutOfService;
  if (text == u"2") return CommunicationMode::kOneWay;
  if (text == u"3") return CommunicationMode::kTwoWayNoSensors;
  return CommunicationMode::kTwoWay;
}

std::u16string ReadRtuIniValue(uint32_t number, const char16_t* key) {
  char16_t value[kValueUnits] = {};
  // The buffer size is passed in bytes (512), while the read-back below counts char16_t units
  // (256). Changing one to match the other would misstate the buffer.
  AccessRtuIni(0, number, key, value, sizeof value);
  return platform::FieldTextU16(value, kValueUnits).substr(0, kIniTextUnits);
}

std::u16string ReadConfigValue(uint32_t number, const char16_t* key) {
  char16_t value[kValueUnits] = {};
  AccessRtuConfigIni(0, number, key, value, sizeof value);
  return platform::FieldTextU16(value, kValueUnits);
}

std::string RtuConfigIniPath() { return platform::ResolveDataPath(DataFolder, "rtu_config.ini"); }

// Reads record index into the caller's own buffer (a client station's read
// points at its mirror: the bytes are copied).
bool ReadOwnRecord(uint32_t index, RtuRecord* rec) {
  RtuRecord* p = rec;
  // A short read counts as a failure, so callers never work on part of a record.
  if (read_rtu(&p, index) != kRtuRecordSize) return false;
  // The pointer test matters: memcpy does not allow overlapping buffers, and p still equals rec
  // when the read filled the caller's buffer directly.
  if (p != rec) std::memcpy(rec, p, sizeof *rec);
  return true;
}

}  // namespace

// Gives the mode of each channel in channel order. Before any settings are active all entries are
// zero, so callers need no null check of their own.
ChannelModes StationChannelModes() {
  ChannelModes modes{};
  if (ActiveSettings == nullptr) return modes;
  for (size_t c = 0; c < modes.size(); ++c) modes[c] = ActiveSettings->channels[c].mode;
  return modes;
}

std::vector<PeerStationItem> PeerStationItems(const BaseRecord& settings) {
  // The list starts with one default item ahead of the real stations.
  std::vector<PeerStationItem> items{PeerStationItem{}};
  for (const RemoteStation& station : settings.remoteStations) {
    const auto number = static_cast<int32_t>(station.stationNumber);
    // The first number below 1 ends the list, so later entries are not shown. Numbers 5, 12, 0, 7
    // give the default item, then "005 - ..." and "012 - ...", and station 7 is left out.
    if (number < 1) break;
    const std::u16string name = platform::FieldTextU16(station.name, std::size(station.name));
    items.push_back({number, platform::FormatW(u"%03d - %s", number, name)});
  }
  return items;
}

std::array<std::u16string, 4> ChannelHeadings(const ChannelModes& modes) {
  std::array<std::u16string, 4> headings;
  for (uint32_t c = 0; c < headings.size(); ++c) {
    // A disabled channel keeps its place with an empty heading, so the heading index still matches
    // the channel index.
    if (modes[c] == kChannelDisabled) continue;
    char16_t name[64] = {};
    GetChannelModeName(c, name, false, sizeof name);
    headings[c] = platform::FieldTextU16(name, std::size(name));
  }
  return headings;
}

// Fills just what the record holds. The name, the address, IP addresses 2 to 4, the automatic
// update and the communication mode live in the ini files and are left as they are in v;
// ReadGeneralParameters adds them.
void ValuesFromRecord(const RtuRecord& rec, GeneralParameterValues* v) {
  const LoadedMapping sites;
  v->stationNumber = VirtualNumberOf(sites, rec.numberText);
  v->latitude = RecordText(rec.latitude, sizeof rec.latitude);
  v->longitude = RecordText(rec.longitude, sizeof rec.longitude);
  v->frontPorch = RecordText(rec.frontPorchText, sizeof rec.frontPorchText);
  v->allCallRepeater = RecordText(rec.allCallRepeater, sizeof rec.allCallRepeater);
  v->satelliteTerminalId = RecordText(rec.satelliteTerminalId, sizeof rec.satelliteTerminalId);
  v->ipAddress[0] = RecordText(rec.channel1IpAddress, sizeof rec.channel1IpAddress).substr(0, kIniTextUnits);
  for (size_t h = 0; h < 4; ++h) {
    v->hops[0][h] = VirtualNumberOf(sites, rec.relayRoute1[h]);
    v->hops[1][h] = VirtualNumberOf(sites, rec.relayRoute2[h]);
  }
  for (size_t c = 0; c < 4; ++c) {
    // The mask marks disabled channels: 0x0A means channels 2 and 4 are off, 1 and 3 on.
    v->channelEnabled[c] = (rec.channelMask & (1u << c)) == 0;
    v->faultReporting[c] = (rec.channelStates[c].flags & kFaultReportingBit) != 0;
  }
  v->localActivation = rec.localActivationOnTones != 0;
  v->autoReporting = IsEnabledText(rec.autoStatusReporting, sizeof rec.autoStatusReporting);
  v->powerReporting = IsEnabledText(rec.acFailReporting, sizeof rec.acFailReporting);
  v->timeEncryption = IsEnabledText(rec.timeCheckEnable, sizeof rec.timeCheckEnable);
  v->trunkingMode = IsEnabledText(rec.trunkingMode, sizeof rec.trunkingMode);
  v->sdCard = rec.hasSdCard != 0;
  v->motorFuse = rec.motorPowerReporting != 0;
  v->spare1NormallyClosed = rec.spareOption1 != 0;
  v->lineFault = rec.lineFaultReporting != 0;
  v->batteryBussMonitor = (rec.lithiumBatteryFlags & 0x01) != 0;
  v->chargerBussMonitor = (rec.solarChargerFlags & 0x01) != 0;
  v->dtmfTwoWay = (rec.optionBits & kDtmfTwoWayBit) != 0;
  v->charger = (rec.optionBits & kChargerBit) != 0;
  v->audioCurrent = (rec.optionBits & kNoAudioCurrentBit) == 0;
  v->primaryPeer = rec.firstPeer;
  v->secondaryPeer = rec.secondPeer;
}

// Works out which controls apply and resets, in v, the options the unit type lacks, so that a
// later save cannot store a leftover setting. The peers, IP addresses and satellite terminal id
// are exceptions: they are disabled for editing but keep their values. It must run after v is
// completely loaded, since it also corrects values that come from the ini files.
GeneralParameterEnables ApplyGeneralParameterRules(std::string_view type, const ChannelModes& modes,
                                                   bool clientStation, GeneralParameterValues* v) {
  const bool orvalent = type.find("Orvalent") != std::string_view::npos;
  const bool ln300 = type == "LN300";
  const bool div800 = type == "DIV-800";
  const bool yd = type.starts_with("YD");
  const bool ydnt = type == "YDNT";
  const bool ydntB = type == "YDNT-B";
  const bool base = type.find("BASE") != std::string_view::npos;

  GeneralParameterEnables e;
  e.digitalVoiceMenu = (orvalent || yd) && !clientStation;
  e.inputOptionsMenu = orvalent || ln300;
  e.peers = HasMode(modes, kChannelNq4100IpRouted);
  for (size_t c = 0; c < 4; ++c) e.ipAddress[c] = (modes[c] == kChannelTcp || modes[c] == kChannelUdp) && !orvalent;
  e.satelliteTerminalId = (HasMode(modes, kChannelSkyWave) || HasMode(modes, kChannelSkyWaveIdp)) && !orvalent;
  e.autoUpdate = HasMode(modes, kChannelSkyWave);
  if (!e.autoUpdate) v->autoUpdate = false;
  // The dash matters in this and the next YD rules. "YDNT" gets the buss monitors but neither
  // spare 1 nor line fault; "YDNT-B" gets spare 1 but no buss monitors and no line fault; any type
  // starting with "YD-" gets all three.
  e.bussMonitors = type.starts_with("YD-") || ydnt;
  if (!e.bussMonitors) v->batteryBussMonitor = v->chargerBussMonitor = false;
  e.charger = OneOf(type, {"KTW 3917", "KTW Brevane", "KTW Single Motor", "KTW 3 Motor", "KTW 3917 AC"});
  if (!e.charger) v->charger = false;
  e.audioCurrent = OneOf(type, {"Orvalent-NX35", "Orvalent-NX400"});
  // The neutral value here is true, not false, because true leaves the no-audio-current bit clear
  // in the record.
  if (!e.audioCurrent) v->audioCurrent = true;
  e.motorFuse = OneOf(type, {"KTW 3917", "KTW 3917 24vdc", "KTW 3917 AC", "KTW Brevane"});
  if (!e.motorFuse) v->motorFuse = false;
  e.spare1NormallyClosed = yd && !ydnt;
  if (!e.spare1NormallyClosed) v->spare1NormallyClosed = false;
  e.lineFault = yd && !ydnt && !ydntB;
  if (!e.lineFault) v->lineFault = false;
  e.sdCard = yd || orvalent || ln300;
  if (!e.sdCard) v->sdCard = false;
  e.powerReporting = !orvalent;
  if (!e.powerReporting) v->powerReporting = false;
  e.timeEncryption = !div800;
  if (!e.timeEncryption) v->timeEncryption = false;
  e.radioOptions = !div800 && !orvalent;
  if (!e.radioOptions) {
    v->allCallRepeater = u"000";
    v->frontPorch = u"0";
    v->trunkingMode = false;
    v->localActivation = false;
    for (auto& route : v->hops) route.fill(u"");
  }
  e.twoWayNoSensors = !orvalent && !ln300 && !div800 && !base;
  // An rtu_config.ini value of "3" on a type containing "BASE" therefore loads as two-way. Since
  // the stored text then differs from "0", the next save counts it as a mode change.
  if (!e.twoWayNoSensors && v->communicationMode == CommunicationMode::kTwoWayNoSensors) {
    v->communicationMode = CommunicationMode::kTwoWay;
  }
  return e;
}

// Overlays the edited values on a record that was just read; fields not named here keep their
// contents, among them the station number, which is only shown. It only ever sets *changed to
// true, so a change noted earlier by the caller survives.
void ValuesToRecord(const GeneralParameterValues& v, const ChannelModes& modes, RtuRecord* rec, bool* changed) {
  // The channel-disable mask holds only the bits of the unchecked channels.
  uint8_t mask = 0;
  for (size_t c = 0; c < 4; ++c) {
    if (!v.channelEnabled[c]) mask |= static_cast<uint8_t>(1u << c);
    // The bit is cleared first and set again if wanted, which leaves the other flags of the
    // channel untouched.
    rec->channelStates[c].flags &= static_cast<uint8_t>(~kFaultReportingBit);
    if (v.faultReporting[c]) rec->channelStates[c].flags |= kFaultReportingBit;
  }
  rec->channelMask = mask;

  // Without an IP-routed channel the peers cannot be edited, so the stored pair is kept for when
  // such a channel returns.
  if (HasMode(modes, kChannelNq4100IpRouted)) {
    rec->firstPeer = v.primaryPeer;
    rec->secondPeer = v.secondaryPeer;
  }

  // Only bit 0 belongs to this option: a stored 0x06 becomes 0x07 when ticked and stays 0x06 when
  // not.
  rec->lithiumBatteryFlags = static_cast<uint8_t>((rec->lithiumBatteryFlags & ~0x01) | (v.batteryBussMonitor ? 1 : 0));
  rec->solarChargerFlags = static_cast<uint8_t>((rec->solarChargerFlags & ~0x01) | (v.chargerBussMonitor ? 1 : 0));
  // Clears the three known bits and rebuilds them, keeping the rest. With 0x17 stored, DTMF
  // two-way on, charger off and audio current on, the result is 0x11.
  uint32_t options = rec->optionBits & ~(kDtmfTwoWayBit | kChargerBit | kNoAudioCurrentBit);
  if (v.dtmfTwoWay) options |= kDtmfTwoWayBit;
  if (v.charger) options |= kChargerBit;
  if (!v.audioCurrent) options |= kNoAudioCurrentBit;
  rec->optionBits = options;

  StoreText(rec->frontPorchText, sizeof rec->frontPorchText, v.frontPorch, 4);
  // The pairs hold plain pointers, so sizeof would give the pointer size here; that is why the
  // field length is written out as 256. The comparison has to come before the copy, which
  // overwrites the old text.
  for (auto [field, text] : {std::pair{rec->longitude, &v.longitude}, std::pair{rec->latitude, &v.latitude}}) {
    const std::string typed = EditText(*text, 255);
    if (typed != platform::FieldText(field, 256)) *changed = true;
    platform::CopyToField(field, 256, typed);
  }
  StoreText(rec->allCallRepeater, sizeof rec->allCallRepeater, v.allCallRepeater, 3);
  StoreText(rec->channel1IpAddress, sizeof rec->channel1IpAddress, v.ipAddress[0], kIniTextUnits);
  StoreText(rec->satelliteTerminalId, sizeof rec->satelliteTerminalId, v.satelliteTerminalId, 255);
  rec->localActivationOnTones = v.localActivation ? 1 : 0;
  StoreSwitch(rec->autoStatusReporting, sizeof rec->autoStatusReporting, v.autoReporting);
  StoreSwitch(rec->acFailReporting, sizeof rec->acFailReporting, v.powerReporting);
  StoreSwitch(rec->timeCheckEnable, sizeof rec->timeCheckEnable, v.timeEncryption);
  StoreSwitch(rec->trunkingMode, sizeof rec->trunkingMode, v.trunkingMode);
  rec->hasSdCard = v.sdCard ? 1 : 0;
  rec->motorPowerReporting = v.motorFuse ? 1 : 0;
  rec->spareOption1 = v.spare1NormallyClosed ? 1 : 0;
  rec->lineFaultReporting = v.lineFault ? 1 : 0;

  const LoadedMapping sites;
  for (size_t h = 0; h < 4; ++h) {
    StoreHop(sites, rec->relayRoute1[h], v.hops[0][h]);
    StoreHop(sites, rec->relayRoute2[h], v.hops[1][h]);
  }
}

bool ReadGeneralParameters(uint32_t index, RtuRecord* rec, GeneralParameterValues* values,
                           GeneralParameterEnables* enables) {
  // The index is checked before any read. On failure *values and *enables are left untouched, as
  // both are assigned only once everything has been loaded.
  if (index >= RtuCount || !ReadOwnRecord(index, rec)) return false;
  const uint32_t number = index + 1;
  GeneralParameterValues v;
  ValuesFromRecord(*rec, &v);
  v.name = ReadRtuIniValue(number, u"Name");
  v.address = ReadRtuIniValue(number, u"Address");
  v.ipAddress[1] = ReadRtuIniValue(number, u"IPAddress2");
  v.ipAddress[2] = ReadRtuIniValue(number, u"IPAddress3");
  v.ipAddress[3] = ReadRtuIniValue(number, u"IPAddress4");
  v.autoUpdate = ReadConfigValue(number, u"autoLatLong") == u"1";
  v.communicationMode = CommunicationModeOf(ReadConfigValue(number, u"CommunicationMode"));
  *enables = ApplyGeneralParameterRules(platform::FieldText(rec->unitType, sizeof rec->unitType),
                                        StationChannelModes(), IsClientStation != 0, &v);
  *values = std::move(v);
  return true;
}

bool StoreGeneralParameters(uint32_t index, const GeneralParameterValues& v, RtuRecord* rec) {
  // 1. The record as it is now, so that changes made since the load stay.
  if (index >= RtuCount || !ReadOwnRecord(index, rec)) return false;
  const uint32_t number = index + 1;
  const ChannelModes modes = StationChannelModes();
  // Becomes true when the communication mode, latitude or longitude differs from what was stored;
  // other edits are saved without the status being published at the end.
  bool changed = false;

  // 3. The client stations fetch the record again.
  PushChangedRtuToClients(number);

  // 4. rtu.ini, rewritten once.
  const std::u16string section = RtuSectionName(number);
  platform::IniEdit rtuIni;
  rtuIni.Set(section, u"Name", v.name.substr(0, kIniTextUnits));
  rtuIni.Set(section, u"Address", v.address.substr(0, kIniTextUnits));
  rtuIni.Set(section, u"IPAddress2", v.ipAddress[1].substr(0, kIniTextUnits));
  rtuIni.Set(section, u"IPAddress3", v.ipAddress[2].substr(0, kIniTextUnits));
  rtuIni.Set(section, u"IPAddress4", v.ipAddress[3].substr(0, kIniTextUnits));
  {
    platform::CriticalSectionLock hold(RtuIniLock);
    WriteStagingEdit(rtuIni, RtuIniPath());  // keeps rtu.ini UTF-16, also when it went missing
  }

  // 5. and 6. rtu_config.ini, rewritten once, before the map state is reset.
  platform::IniEdit config;
  // Written only while a SkyWave channel exists. Otherwise the rules have forced the value to
  // false, and writing it would erase the stored choice.
  if (HasMode(modes, kChannelSkyWave)) config.Set(section, u"autoLatLong", v.autoUpdate ? u"1" : u"0");
  const char16_t* mode = CommunicationModeText(v.communicationMode);
  // Compares the stored text rather than the decoded mode. An odd value such as "7" loads as
  // two-way, yet differs from "0", so a save replaces it and counts as a change.
  const bool modeChanged = ReadConfigValue(number, u"CommunicationMode") != mode;
  if (modeChanged) config.Set(section, u"CommunicationMode", mode);
  // With neither key to set, the file is not touched at all.
  if (!config.empty()) {
    platform::CriticalSectionLock hold(RtuConfigIniLock);
    platform::WriteIniEdit(config, RtuConfigIniPath());
  }
  if (modeChanged) {
    changed = true;
    MarkRtusPending(static_cast<int32_t>(number), 0, nullptr);
    // The reset wrote the record; the write below must not undo it.
    rec->mapCode = 0;
    rec->commState = 0;
  }

  // 7. - 9.
  ValuesToRecord(v, modes, rec, &changed);

  // 10.
  RtuRecord* p = rec;
  write_rtu(&p, index);
  if (HWND list = LinkWindowHandle(LinkWindow::kRtuList)) {
    // SendMessage returns only after the list window has handled the message, so the row is
    // selected after that and not before.
    SendMessage(list, WM_USER + 1, 0, 0);
    SelectRtuListRow(index);
  }

  // 11.
  if (IsClientStation != 0) {
    LinkCommand(kLinkSendFile, "rtu.ini");
    LinkCommand(kLinkSendFile, "rtu_config.ini");
  } else {
    MarkFileChanged(kChangedRtuIni);
  }

  // 12.
  if (changed) PublishRtuStatus(number);
  return true;
}

// Makes single steps jump over positions 299 to 315 unless the extended range is on. Going up from
// 298 arrives at 299 and becomes 316; going down from 316 arrives at 315 and becomes 298. Only
// these two edge positions are changed, so a direct move to 305, say, is returned as it is.
int32_t GeneralParametersStepPosition(int32_t position, bool extendedRange) {
  if (!extendedRange) {
    if (position == 299) return 316;
    if (position == 315) return 298;
  }
  return position;
}
