/*
 * Moves System Setup's values between a plain form struct, the settings record, varnett.ini, the
 * IP server table and the run-time globals. Loading re-reads the record and fills the form,
 * including a staging block for the four channels, and the channel-page functions then edit that
 * block alone. Saving checks the form, writes it into a copy of the record, puts the copy in use,
 * and only then updates the globals, servers, files, ports and windows that depend on it.
 * Reconnecting the IP servers and opening the peer-station list are shorter paths that apply just
 * their own part at once.
 */
#include "station/shell/ui/system_setup_form.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/ini.h"
#include "platform/text.h"
#include "platform/ui_services.h"
#include "station/activation/scheduled_alarms.h"
#include "station/api/system_config_services.h"
#include "station/audio/tone_transmission.h"
#include "station/core/base_record.h"
#include "station/core/error_log.h"
#include "station/core/link_command.h"
#include "station/core/main_window_controls.h"
#include "station/core/record_files.h"
#include "station/core/station_globals.h"
#include "station/core/stored_secrets.h"
#include "station/core/ui/station_windows.h"
#include "station/core/ui_strings.h"
#include "station/integrations/satellite_link.h"
#include "station/link/channel_ports.h"
#include "station/link/link_frame.h"
#include "station/link/outgoing_queue.h"
#include "station/link/receive_rings.h"
#include "station/link/tcp_channel.h"
#include "station/link/udp_channel.h"
#include "station/logs/system_log.h"
#include "station/network/ip_link.h"
#include "station/network/link_client.h"
#include "station/network/link_server.h"
#include "station/network/station_database.h"
#include "station/network/ui/peer_station_list.h"
#include "station/rtuconfig/rtu_file_sync.h"
#include "station/rtuconfig/rtu_windows.h"
#include "station/shell/ui/housekeeping.h"
#include "station/shell/ui/site_map.h"

namespace {

// Both are indexes into u_strings: 32 is the caption of the message boxes shown here, 564 the text
// put before the file name when base.dat cannot be written.
constexpr int kTextError = 32;
constexpr int kTextErrorWritingFile = 564;
// WM_COMMAND ids that CloseRecordWindows sends, this one to the status windows and the next to the
// general parameters window.
constexpr UINT kStatusWindowCloseCommand = 4030;
constexpr WPARAM kGeneralParametersQuit = 201;
// With its terminator, an address of this length just fills the 256-byte buffer in ReadServerRow,
// so a stored address compares equal when it is read back.
constexpr size_t kServerAddressMax = 255;
constexpr UINT kSendPlexnoteCommand = 138;

std::string Field(const char* field, size_t size) { return platform::FieldText(field, size); }

std::string Decimal(int64_t value) { return std::to_string(value); }

// A decimal text as an unsigned value of the field's width; anything that does
// not fit (or is negative) is 0.
uint32_t U32(const std::string& text) {
  // The range test has to run on the 64-bit value: after a cast, 4294967296 would already have
  // wrapped.
  const int64_t v = platform::ParseInt(text);
  return v < 0 || v > 0xFFFFFFFFll ? 0 : static_cast<uint32_t>(v);
}
uint16_t U16(const std::string& text) {
  // "70000" gives 0 here, where a bare cast would give 4464.
  const int64_t v = platform::ParseInt(text);
  return v < 0 || v > 0xFFFF ? 0 : static_cast<uint16_t>(v);
}

// Only the word itself counts, in upper or lower case, so "1" or "yes" reads as false. TrueFalse
// writes the same word back.
bool IniTrue(const std::string& value) { return platform::EqualsNoCase(value, "true"); }
const char16_t* TrueFalse(bool on) { return on ? u"true" : u"false"; }

std::u16string Wide(std::string_view text) { return platform::Cp1252ToU16(text); }

// Copies text into a record field, cut to at most max characters.
void Put(char* field, size_t fieldSize, const std::string& text, size_t max) {
  // One byte is kept for the terminator, whichever limit is smaller. fieldSize must be at least 1,
  // or the subtraction wraps to a huge value.
  platform::CopyToField(field, fieldSize, std::string_view(text).substr(0, std::min(max, fieldSize - 1)));
}

// A coordinate text: empty, or made only of digits, '.' and '-' with a value
// within the limit.
bool CoordinateAccepted(const std::string& text, double limit) {
  if (text.empty()) return true;
  // This also refuses spaces, a plus sign and exponents, so "1e1" is turned down before its value
  // is looked at.
  if (text.find_first_not_of("0123456789.-") != std::string::npos) return false;
  const double v = platform::ParseDouble(text);
  // Both ends are allowed: with a limit of 90, "90" and "-90" pass and "90.1" does not.
  return v >= -limit && v <= limit;
}

std::string ReadServerRow(int32_t index) {
  // Zeroed first, so the result is an empty address if the call writes nothing into the buffer.
  char address[256] = {};
  AccessIpServerRow(nullptr, kIpServerRowRead, index, address, nullptr, nullptr, nullptr, sizeof address);
  return platform::FieldText(address, sizeof address);
}

std::string Trim(const std::string& text) {
  // Text made only of blanks becomes empty, which ApplyServerAddress takes as a request to delete
  // the row. The length cut comes after the trimming, so leading blanks do not use up the 255
  // characters.
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1).substr(0, kServerAddressMax);
}

// Save step 14 for one server row: true when the row changed.
bool ApplyServerAddress(int32_t index, const std::string& text) {
  std::string address = Trim(text);
  // An unchanged address stops here, so saving the form again does not drop the clients of a
  // server that stays the same.
  if (address == ReadServerRow(index)) return false;
  if (address.empty()) {
    AccessIpServerRow(nullptr, kIpServerRowDelete, index, nullptr, nullptr, nullptr, nullptr, 0);
  } else {
    // The length passed includes the terminator, which std::string keeps directly after its last
    // character.
    AccessIpServerRow(nullptr, kIpServerRowSetConfigResetOnline, index, address.data(), nullptr, nullptr, nullptr,
                      static_cast<uint32_t>(address.size() + 1));
  }
  // Runs for a deleted row as well as a new address, and only once the table has been updated.
  DeleteIpClients(nullptr, index, -2);
  return true;
}

// The IP server rows the form asks for: server 2 only while the transport is
// not the mass-notification server.
uint32_t ApplyServerAddresses(const SystemSetupForm& form) {
  uint32_t changed = ApplyServerAddress(0, form.server1) ? 1u : 0u;
  // The test on the kind comes first, so with kind 1 the second row is neither read nor deleted,
  // whatever form.server2 holds. When both rows change the result is 1 | 2 = 3.
  if (KindForTransportItem(form.transport) != 1 && ApplyServerAddress(1, form.server2)) changed |= 2u;
  return changed;
}

void StoreSecret(BaseRecord& settings, SettingsSecret which, const std::string& plain) {
  std::string stored;
  // An unchanged password is not sealed again. A value that cannot be read
  // back (another station's key) shows as an empty edit: left empty, it is
  // kept as it is rather than erased.
  const bool readable = ReadSettingsSecret(settings, which, stored);
  // A readable password is skipped when it equals the edit, an unreadable one when the edit is
  // empty. Clearing a password that can be read therefore still goes on to be stored as empty
  // text.
  if (readable ? stored == plain : plain.empty()) return;
  StoreSettingsSecret(settings, which, plain);  // logs and keeps the field when it cannot
}

// CloseRecordWindows goes through this list, so a new window that shows record data and obeys the
// same close command belongs here.
const StationWindow kStatusWindows[] = {
    StationWindow::kControllerStatus, StationWindow::kVoiceSirenStatus, StationWindow::kVoiceSirenDetail,
    StationWindow::kIpSpeakerStatus,  StationWindow::kNxbruStatus,      StationWindow::kNx400Detail,
    StationWindow::kBaseStatus,       StationWindow::kRepeaterStatus,   StationWindow::kSatelliteTerminalStatus,
};

}  // namespace

// ---- staging ------------------------------------------------------------------------

std::string BroadcastIpKey(uint32_t index) { return "broadcast_ip" + std::to_string(index + 1); }

ChannelStaging StageChannels(const BaseRecord& settings) {
  ChannelStaging staging;
  // The lengths come from the staging arrays, so each matching field of the record must have the
  // same layout and be at least as large.
  std::memcpy(staging.channels, settings.channels, sizeof staging.channels);
  std::memcpy(staging.baud, settings.channelBaud, sizeof staging.baud);
  std::memcpy(staging.nqPeer, settings.nqPeer, sizeof staging.nqPeer);
  std::memcpy(staging.port, settings.channelPort, sizeof staging.port);
  const std::string ini = MainIniPath();
  for (uint32_t c = 0; c < 4; ++c) {
    // Without an ini path the four texts stay empty, and LoadChannelPage then shows the broadcast
    // box unchecked.
    staging.broadcastIp[c] = ini.empty() ? std::string() : platform::IniString("system", BroadcastIpKey(c), "", ini);
  }
  return staging;
}

void CopyStagingToRecord(const ChannelStaging& staging, BaseRecord& settings) {
  // broadcastIp is left out because those texts live in varnett.ini, not in the record. A caller
  // that needs them stored must write them itself, as SaveSystemSetup does.
  std::memcpy(settings.channels, staging.channels, sizeof staging.channels);
  std::memcpy(settings.channelBaud, staging.baud, sizeof staging.baud);
  std::memcpy(settings.nqPeer, staging.nqPeer, sizeof staging.nqPeer);
  std::memcpy(settings.channelPort, staging.port, sizeof staging.port);
}

bool AnyStagedMode(const ChannelStaging& staging, std::initializer_list<uint8_t> modes) {
  for (const ChannelSettings& c : staging.channels) {
    if (std::find(modes.begin(), modes.end(), c.mode) != modes.end()) return true;
  }
  return false;
}

// ---- the channel page ---------------------------------------------------------------

std::vector<ChannelModeItem> OfferedChannelModes(const ChannelStaging& staging, uint32_t index, uint8_t ipServerKind) {
  const auto other = [&](std::initializer_list<uint8_t> modes) {
    for (uint32_t c = 0; c < 4; ++c) {
      // A channel must not count against itself: otherwise the one on kChannelIpLink would find
      // its own mode missing from the list and load with no selection.
      if (c == index) continue;
      if (std::find(modes.begin(), modes.end(), staging.channels[c].mode) != modes.end()) return true;
    }
    return false;
  };
  std::vector<ChannelModeItem> items;
  items.push_back({kChannelDisabled, 415});
  // The NQ4100 modes form three groups that do not mix: the two serial ones, IP, and routed IP.
  // With channel 0 on kChannelNq4100Ip, channels 1 to 3 are still offered that mode, but neither
  // the serial modes nor the routed one.
  if (!other({kChannelNq4100Ip, kChannelNq4100IpRouted})) {
    items.push_back({kChannelNq4100Serial, 1200});
    items.push_back({kChannelNq4100PSerial, 854});
  }
  if (!other({kChannelNq4100IpRouted, kChannelNq4100Serial, kChannelNq4100PSerial})) {
    items.push_back({kChannelNq4100Ip, 1188});
  }
  // Unlike the other NQ4100 modes this one also excludes itself, so only one channel can be given
  // it.
  if (!other({kChannelNq4100IpRouted, kChannelNq4100Ip, kChannelNq4100Serial, kChannelNq4100PSerial})) {
    items.push_back({kChannelNq4100IpRouted, 1194});
  }
  items.push_back({kChannelModem, 855});
  // One channel at most can be the IP link. Its label depends on the server kind, but the stored
  // mode is the same.
  if (!other({kChannelIpLink})) items.push_back({kChannelIpLink, ipServerKind == 1 ? 353 : 1190});
  items.push_back({kChannelTcp, 1216});
  items.push_back({kChannelUdp, 1217});
  items.push_back({kChannelSerial, 857});
  items.push_back({kChannelCvnModem, 1182});
  items.push_back({kChannelSkyWaveIdp, 950});
  items.push_back({kChannelAthoc, 877});
  items.push_back({kChannelTetra1, 878});
  items.push_back({kChannelTetra2, 879});
  return items;
}

// Builds a bit mask, and a mode that needs no controls gives 0. For kChannelModem it is the COM
// port (1), FSK and duotone (4) and front porch (64), together 69; for kChannelUdp it is 8 + 16 =
// 24.
uint32_t ChannelControlsShown(uint8_t mode) {
  uint32_t shown = 0;
  switch (mode) {
    case kChannelNq4100Serial:
    case kChannelNq4100PSerial:
    case kChannelModem:
    case kChannelSerial:
    case kChannelAthoc:
    case kChannelTetra1:
    case kChannelTetra2:
    case kChannelCvnModem:
      shown |= kShowComPort;
      break;
    default:
      break;
  }
  if (mode == kChannelNq4100Ip) shown |= kShowUnit;
  if (mode == kChannelNq4100PSerial || mode == kChannelModem) shown |= kShowFskDuotone;
  if (mode == kChannelTcp || mode == kChannelUdp) shown |= kShowPortNumber;
  if (mode == kChannelUdp) shown |= kShowBroadcastIp;
  if (mode == kChannelSerial) shown |= kShowBaud;
  if (mode == kChannelModem) shown |= kShowFrontPorch;
  return shown;
}

bool PollingModeSelectable(uint8_t mode) {
  switch (mode) {
    case kChannelDisabled:
    case kChannelNq4100Serial:
    case kChannelNq4100PSerial:
    case kChannelModem:
    case kChannelSerial:
    case kChannelNq4100Ip:
    case kChannelNq4100IpRouted:
      return false;
    default:
      // Values past the last known mode also have no polling choice, among them the 255 that
      // StoreChannelPage writes for a missing selection.
      return mode <= kChannelNq4100IpRouted;
  }
}

ChannelPageValues LoadChannelPage(const ChannelStaging& staging, uint32_t index, uint8_t ipServerKind) {
  ChannelPageValues values;
  const ChannelSettings& c = staging.channels[index];
  // A stored 255 therefore loads as kChannelDisabled, which is always in the list, and not as an
  // empty selection.
  const uint8_t wanted = c.mode > kChannelNq4100IpRouted ? static_cast<uint8_t>(kChannelDisabled) : c.mode;
  for (const ChannelModeItem& item : OfferedChannelModes(staging, index, ipServerKind)) {
    // values.mode keeps its -1 when a known mode conflicts with another channel. Storing the page
    // without a new choice then puts 255 in the block.
    if (item.mode == wanted) values.mode = item.mode;
  }
  // The values below are loaded whatever the mode is, including those whose controls are hidden,
  // because StoreChannelPage writes them back for every mode too.
  values.comPort = Field(c.comPort, sizeof c.comPort);
  values.fsk = c.fsk != 0;
  values.duotone = (c.flags & kChannelFlagDuotone) != 0;
  values.portText = Decimal(staging.port[index]);
  values.baudText = Decimal(staging.baud[index]);
  values.broadcastIp = staging.broadcastIp[index];
  // The checked state has no storage of its own: it is on exactly when the text is not empty.
  values.broadcastIpChecked = !values.broadcastIp.empty();
  values.broadcastPolling = (c.flags & kChannelFlagBroadcast) != 0;
  values.unitIndex = static_cast<int32_t>(staging.nqPeer[index]);
  return values;
}

void StoreChannelPage(const ChannelPageValues& values, ChannelStaging& staging, uint32_t index) {
  ChannelSettings& c = staging.channels[index];
  c.mode = values.mode < 0 ? 255 : static_cast<uint8_t>(values.mode);
  if (!values.comPort.empty()) Put(c.comPort, sizeof c.comPort, values.comPort, sizeof c.comPort - 1);
  c.fsk = values.fsk ? 1 : 0;
  // The bit is cleared and then set again as needed, so the other bits of the flags byte keep
  // their values.
  c.flags = static_cast<uint8_t>((c.flags & ~kChannelFlagDuotone) | (values.duotone ? kChannelFlagDuotone : 0));
  // Five characters are enough for 65535. "123456" is cut to 12345, while "70000" survives the cut
  // but is out of range and becomes 0.
  staging.port[index] = U16(values.portText.substr(0, 5));
  staging.baud[index] = U32(values.baudText);
  // Unchecking the box drops the text, since an empty text is what marks the box as off at the
  // next load.
  staging.broadcastIp[index] = values.broadcastIpChecked ? values.broadcastIp.substr(0, 255) : std::string();
  c.flags = static_cast<uint8_t>((c.flags & ~kChannelFlagBroadcast) | (values.broadcastPolling ? kChannelFlagBroadcast : 0));
  staging.nqPeer[index] = values.unitIndex < 0 ? 0 : static_cast<uint32_t>(values.unitIndex);
  // The common part: a mode without a polling choice polls in sequence.
  if (!PollingModeSelectable(c.mode)) c.flags = static_cast<uint8_t>(c.flags & ~kChannelFlagBroadcast);
}

// ---- the form -------------------------------------------------------------------------

int TransportItemForKind(uint8_t ipServerKind) {
  if (ipServerKind == 0) return kTransportVarnettTcp;
  if (ipServerKind == 2) return kTransportVarnettUdp;
  // Any kind other than 0 and 2 is shown as Plexnote and goes back as 1, so a stored kind of 7
  // would turn into 1 at the next Save.
  return kTransportPlexnote;
}

uint8_t KindForTransportItem(int item) {
  if (item == kTransportVarnettTcp) return 0;
  if (item == kTransportVarnettUdp) return 2;
  // Also the result for -1 or any other item outside the list.
  return 1;
}

SystemSetupForm LoadSystemSetupForm() {
  // The record in use takes base.dat as it is now; one that cannot be read
  // whole leaves it as it was.
  const std::unique_ptr<BaseRecord> current = CopySettingsInUse();
  // Without a copy the caller gets a form with default values, and the record in use is not
  // touched.
  if (!current) return {};
  ReadOwnedBase(*current);
  UseSettingsRecord(*current);
  const BaseRecord& s = *current;
  SystemSetupForm f;
  f.sendTries = Field(s.sendTriesText, sizeof s.sendTriesText);
  f.retryDelay = Field(s.retryDelayText, sizeof s.retryDelayText);
  // The list index is one less than the count: 1 to 3 tries become 0 to 2, and a stored value
  // outside that range shows as one try. Save adds the 1 back.
  f.broadcastTriesIndex = s.broadcastTries >= 1 && s.broadcastTries <= 3 ? s.broadcastTries - 1 : 0;
  f.broadcastRetryDelay = Decimal(s.broadcastRetryDelay);
  f.repeatAllCall = s.repeatAllCall != 0;
  for (int i = 0; i < 4; ++i) {
    const AutoPollTime& t = s.autoPollTimes[i];
    f.pollTimes[i] = {t.enabled != 0, t.time.wHour, t.time.wMinute, t.time.wSecond};
  }
  f.continuous = s.continuousPolling != 0;
  f.quietTest = s.quietTestPolling != 0;
  f.rtuPollInterval = Field(s.rtuPollIntervalText, sizeof s.rtuPollIntervalText);
  f.repeaterPollInterval = Field(s.repeaterPollIntervalText, sizeof s.repeaterPollIntervalText);
  // Codes start at 1 and rows at 0, so row 0 holds code 1.
  for (uint32_t code = 1; code <= kFunctionCodes; ++code) f.codeNames.push_back(CodeNameRowFor(s, code));
  f.enableServer = s.enableServer != 0;
  f.pagerServer = Field(s.pagerServer, sizeof s.pagerServer);
  f.pagerPort = Decimal(s.pagerPort);
  // The result is not needed here: StoreSecret reads the secret again at Save and decides then
  // what an empty edit means.
  ReadSettingsSecret(s, SettingsSecret::kPagerPassword, f.pagerPassword);
  f.stationName = Field(s.stationName, sizeof s.stationName);
  const int64_t own = platform::ParseInt(Field(s.ownStationNumberText, sizeof s.ownStationNumberText));
  // Station "937" gives index 37. A number outside 900 to 999 shows as index 0, which Save would
  // write as 900.
  f.stationIndex = own >= 900 && own <= 999 ? static_cast<int32_t>(own - 900) : 0;
  f.maxRtuNumber = Field(s.maxRtuNumberText, sizeof s.maxRtuNumberText);
  f.dynamicZoning = s.dynamicZoning != 0;
  f.lastActivation = s.failedToSoundCheck != 0;
  f.beepOnReceive = s.beepOnReceive != 0;
  f.transport = TransportItemForKind(s.ipServerKind);
  f.tos = Decimal(s.typeOfService);
  f.forwardAllCallZone = s.forwardAllCallZone != 0;
  f.forwardIndividual = s.forwardIndividual != 0;
  f.forwardVoice = s.forwardVoice != 0;
  f.holdOff = Decimal(s.holdOffMs);
  f.voiceRepeater = s.voiceRepeater >= 0 && s.voiceRepeater <= 10 ? s.voiceRepeater : 0;
  f.sdsGateway = Field(s.sdsGateway, sizeof s.sdsGateway);
  f.sdsPort = Decimal(s.sdsPort);
  ReadSettingsSecret(s, SettingsSecret::kSdsPassword, f.sdsPassword);
  f.ossaryGroupSsi = Field(s.ossaryGroupSsi, sizeof s.ossaryGroupSsi);
  f.rtuGroupSsi = Field(s.rtuGroupSsi, sizeof s.rtuGroupSsi);
  f.frontPorch = Decimal(s.frontPorchMs);

  f.server1 = ReadServerRow(0);
  // Kind 1 has no second server, so the row is not read, just as ApplyServerAddresses leaves it
  // alone for that kind.
  f.server2 = s.ipServerKind == 1 ? std::string() : ReadServerRow(1);

  const std::string ini = MainIniPath();
  // Gives the default both for a missing key and when there is no ini path at all.
  const auto get = [&](const char* key, const char* def) {
    return ini.empty() ? std::string(def) : platform::IniString("system", key, def, ini);
  };
  // Only the first character is compared, so "10" is on as well. The priority key below is read as
  // a number instead, where "10" is off.
  f.forwardIncoming = get("forward_incoming", "0").substr(0, 1) == "1";
  f.utcTime = IniTrue(get("UTC Time", "false"));
  f.watchdog = get("Watchdog", "0");
  f.disablePolling = IniTrue(get("DisablePolling", "false"));
  f.tetraDirectMode = IniTrue(get("tetra_direct_mode", "false"));
  f.latitude = get("latitude", "");
  f.longitude = get("longitude", "");
  f.repeatInterval = get("repeat_interval", "1");
  f.priority = platform::ParseInt(get("priority", "0")) == 1;
  // Taken from the running station, not from a file, so the form shows the state in force now.
  f.demoMode = DemoMode.load() != 0;
  f.staging = StageChannels(s);
  return f;
}

SaveRefusal CheckSystemSetupForm(const SystemSetupForm& form) {
  const int64_t rtus = platform::ParseInt(form.maxRtuNumber);
  // This band is refused with its own text, ahead of the general upper limit. Both 299 and 317
  // pass this test.
  if (rtus >= 300 && rtus <= 316) return {111, u_strings[111]};
  if (rtus > static_cast<int64_t>(kMaxRtus)) {
    return {112, platform::FormatW(u"%s %d %s", u_strings[112], kMaxRtus, u_strings[113])};
  }
  const int64_t tos = platform::ParseInt(form.tos);
  if (tos < 0 || tos > 224) return {971, u_strings[971]};
  if (!CoordinateAccepted(form.latitude, 90.0)) return {967, u_strings[967]};
  if (!CoordinateAccepted(form.longitude, 180.0)) return {968, u_strings[968]};
  return {};
}

SaveResult SaveSystemSetup(const SystemSetupForm& form, HWND owner, bool withPorts) {
  SaveResult result;
  const SaveRefusal refusal = CheckSystemSetupForm(form);
  if (refusal.slot != 0) {
    platform::MessageBoxU16(owner, refusal.text, u_strings[kTextError], MB_OK | MB_ICONERROR);
    return result;
  }
  // The record is re-read into a copy of the one in use and the form goes
  // into the copy, which then replaces the record in use whole (other threads
  // read it under ActiveSettingsLock); the running station follows after.
  const std::unique_ptr<BaseRecord> next = CopySettingsInUse();
  if (!next) return result;
  const std::string ini = MainIniPath();
  // The old values are taken before ReadOwnedBase refills the copy, because the running station
  // follows the record in use, not the file. The position is kept only in varnett.ini, so it must
  // be read before that file is written.
  const uint8_t oldKind = next->ipServerKind;
  const uint32_t oldEnableServer = next->enableServer;
  const std::string oldLatitude = ini.empty() ? "" : platform::IniString("system", "latitude", "", ini);
  const std::string oldLongitude = ini.empty() ? "" : platform::IniString("system", "longitude", "", ini);
  ReadOwnedBase(*next);
  BaseRecord& s = *next;

  // 1-3: the form's texts.
  s.extendedRange = 0;
  Put(s.maxRtuNumberText, sizeof s.maxRtuNumberText, form.maxRtuNumber, 3);
  Put(s.watchdogMinutesText, sizeof s.watchdogMinutesText, form.watchdog, 8);
  Put(s.retryDelayText, sizeof s.retryDelayText, form.retryDelay, 4);
  s.broadcastRetryDelay = U32(form.broadcastRetryDelay);
  const int32_t station = form.stationIndex >= 0 && form.stationIndex <= 99 ? form.stationIndex : 0;
  // The index is held to 0 to 99, so the number always has the three characters the cut allows:
  // index 37 gives "937", and no selection gives "900".
  Put(s.ownStationNumberText, sizeof s.ownStationNumberText, Decimal(900 + station), 3);
  Put(s.rtuPollIntervalText, sizeof s.rtuPollIntervalText, form.rtuPollInterval, 4);
  Put(s.repeaterPollIntervalText, sizeof s.repeaterPollIntervalText, form.repeaterPollInterval, 4);
  Put(s.stationName, sizeof s.stationName, form.stationName, 49);
  for (int i = 0; i < 4; ++i) {
    AutoPollTime& t = s.autoPollTimes[i];
    t.enabled = form.pollTimes[i].set ? 1 : 0;
    // A poll time that is switched off loses only its enabled mark. The hour, minute and second
    // already in the record stay there.
    if (form.pollTimes[i].set) {
      t.time.wHour = form.pollTimes[i].hour;
      t.time.wMinute = form.pollTimes[i].minute;
      t.time.wSecond = form.pollTimes[i].second;
    }
  }
  s.frontPorchMs = U32(form.frontPorch);
  std::memset(s.reserved215, 0, sizeof s.reserved215);

  // 4: the derived values of the record.
  const std::string tries = form.sendTries == "2" || form.sendTries == "3" ? form.sendTries : "1";
  // One character is enough because the text can only be "1", "2" or "3"; an empty or unknown
  // entry counts as "1".
  Put(s.sendTriesText, sizeof s.sendTriesText, tries, 1);
  s.broadcastTries = static_cast<int8_t>(form.broadcastTriesIndex >= 0 && form.broadcastTriesIndex <= 2
                                             ? form.broadcastTriesIndex + 1
                                             : 1);

  // 5: code names.
  std::array<uint8_t, kFunctionCodes> changed{};
  // The marks in changed are kept until PublishChangedCodeNames near the end, which runs after the
  // record has been written.
  result.codeNamesChanged = StoreCodeNameRows(s, form.codeNames, changed);

  // 6-7: polling, link server.
  s.continuousPolling = form.continuous ? 1 : 0;
  s.quietTestPolling = form.quietTest ? 1 : 0;
  s.repeatAllCall = form.repeatAllCall ? 1 : 0;
  s.enableServer = form.enableServer ? 1 : 0;

  // 9-11: gateways and options.
  Put(s.pagerServer, sizeof s.pagerServer, form.pagerServer, 255);
  StoreSecret(s, SettingsSecret::kPagerPassword, form.pagerPassword);
  // CheckSystemSetupForm has already held this to 0 to 224, so the cast to eight bits loses
  // nothing.
  s.typeOfService = static_cast<uint8_t>(platform::ParseInt(form.tos));
  s.pagerPort = U32(form.pagerPort);
  s.dynamicZoning = form.dynamicZoning ? 1 : 0;
  s.beepOnReceive = form.beepOnReceive ? 1 : 0;
  Put(s.sdsGateway, sizeof s.sdsGateway, form.sdsGateway, 255);
  StoreSecret(s, SettingsSecret::kSdsPassword, form.sdsPassword);
  Put(s.ossaryGroupSsi, sizeof s.ossaryGroupSsi, form.ossaryGroupSsi, 7);
  Put(s.rtuGroupSsi, sizeof s.rtuGroupSsi, form.rtuGroupSsi, 7);
  s.sdsPort = U32(form.sdsPort);
  s.failedToSoundCheck = form.lastActivation ? 1 : 0;
  s.forwardAllCallZone = form.forwardAllCallZone ? 1 : 0;
  s.forwardIndividual = form.forwardIndividual ? 1 : 0;
  s.forwardVoice = form.forwardVoice ? 1 : 0;
  s.holdOffMs = U32(form.holdOff);
  s.voiceRepeater = static_cast<int8_t>(form.voiceRepeater >= 0 && form.voiceRepeater <= 10 ? form.voiceRepeater : 0);

  // 12-13: channels, transport.
  CopyStagingToRecord(form.staging, s);
  s.ipServerKind = KindForTransportItem(form.transport);

  // Everything the form puts into the record has to be set above this line: write_base further
  // down writes ActiveSettings, not this copy.
  UseSettingsRecord(s);

  // 4-8 for the running station: its derived values, the link server, Demo Mode.
  LoadOwnStationNumber();
  // The text is cut to four characters as in the record, so the countdown matches what was stored:
  // an interval of "15" starts it at 900.
  RtuPollCountdown = static_cast<int32_t>(platform::ParseInt(form.rtuPollInterval.substr(0, 4)) * 60);
  RepeaterPollCountdown = static_cast<int32_t>(platform::ParseInt(form.repeaterPollInterval.substr(0, 4)) * 60);
  RtuCount = DeriveRtuCount(s);
  ContinuousPolling = s.continuousPolling;
  QuietTestPolling = static_cast<uint8_t>(s.quietTestPolling);
  // The two flags are compared so that a Save that leaves the server switched on does not restart
  // it. A client station skips both calls.
  if (IsClientStation == 0 && oldEnableServer != 0 && s.enableServer == 0) StopLinkServer();
  if (IsClientStation == 0 && oldEnableServer == 0 && s.enableServer != 0) StartLinkServer(MainWindow);
  // SetDemoMode is called and the log entry written only on a real change, not at every Save.
  if ((DemoMode.load() != 0) != form.demoMode) {
    SetDemoMode(form.demoMode);
    result.demoModeChanged = true;
    WriteSystemLog(1, 0, u_strings[form.demoMode ? 816 : 817]);
  }

  // 13-14 for the running station: transport, servers.
  result.transportChanged = s.ipServerKind != oldKind;
  // The "Send Plexnote" button shows only with the mass-notification server.
  if (result.transportChanged) ShowToolbarButton(MainToolbar, kSendPlexnoteCommand, s.ipServerKind == 1 ? 0 : 1);
  result.serversChanged = ApplyServerAddresses(form);
  // Either reason is enough for a reload. With only server 2 changed, the call gets 2 and 0.
  if (result.serversChanged != 0 || result.transportChanged) {
    ReloadIpClientLibrary(result.serversChanged, result.transportChanged ? 1 : 0);
  }

  // 15-17: varnett.ini [system], in one replacement, with the run-time copies.
  platform::IniEdit edit;
  // The spelling must match what LoadSystemSetupForm reads: forward_incoming and priority use 1
  // and 0, the other switches the words true and false.
  edit.Set(u"system", u"forward_incoming", form.forwardIncoming ? u"1" : u"0");
  for (uint32_t c = 0; c < 4; ++c) edit.Set(u"system", Wide(BroadcastIpKey(c)), Wide(form.staging.broadcastIp[c]));
  edit.Set(u"system", u"UTC Time", TrueFalse(form.utcTime));
  edit.Set(u"system", u"Watchdog", Wide(form.watchdog));
  edit.Set(u"system", u"DisablePolling", TrueFalse(form.disablePolling));
  edit.Set(u"system", u"tetra_direct_mode", TrueFalse(form.tetraDirectMode));
  edit.Set(u"system", u"latitude", Wide(form.latitude));
  edit.Set(u"system", u"longitude", Wide(form.longitude));
  // An emptied field is stored as 0, while a key that is absent from the file loads as "1".
  edit.Set(u"system", u"repeat_interval", form.repeatInterval.empty() ? std::u16string(u"0") : Wide(form.repeatInterval));
  edit.Set(u"system", u"priority", form.priority ? u"1" : u"0");
  // A failed write is logged and the Save goes on, so the run-time copies below take the new
  // values either way.
  if (!ini.empty() && !platform::WriteIniEdit(edit, ini)) LOG_ERROR("varnett.ini could not be written");
  UseUtcTime = form.utcTime ? 1 : 0;
  WatchdogMinutes = static_cast<int32_t>(platform::ParseInt(form.watchdog));
  ReloadWatchdog();
  PollingDisabled = form.disablePolling ? 1 : 0;
  TetraInitCountdown = 2;
  // The texts are compared, not the numbers, so "10.0" in place of "10" counts as a change.
  result.positionChanged = form.latitude != oldLatitude || form.longitude != oldLongitude;

  // 18: the scheduler recomputes the sun times (the position may have changed);
  // alarms that fired today stay fired. The record is written.
  SunDay = 0;
  PurgeNonActivationFrames();
  BaseRecord* inUse = ActiveSettings;
  // The call gets the address of a local pointer, so it cannot repoint ActiveSettings itself. Any
  // result but the full record size is treated as a failed write.
  if (write_base(&inUse) != kBaseRecordSize) {
    // The station runs on the new settings; the operator learns that they are not stored.
    const std::u16string text = platform::FormatW(u"%s %S", u_strings[kTextErrorWritingFile], "base.dat");
    LOG_ERROR(platform::U16ToCp1252(text).c_str());
    platform::MessageBoxU16(owner, text, u_strings[kTextError], MB_OK | MB_ICONERROR);
  }

  // 19-20: the running station follows.
  if (IsClientStation == 0) {
    if (withPorts) {
      // A running tone transmission holds its ports: they reopen when it ends.
      OpenChannelPortsAfterTones(1);
      StartSatelliteLink(IsChannelModeInUse(kChannelSkyWaveIdp) ? 1 : 0);
      for (int32_t c = 0; c < 4; ++c) {
        // Both kinds are closed before one is opened, because the channel may have had the other
        // mode until now: going from TCP to UDP must end the TCP side. Channels whose mode did not
        // change are reopened too.
        CloseTcpChannel(c);
        CloseUdpChannel(c);
        if (ActiveSettings->channels[c].mode == kChannelTcp) OpenTcpChannel(MainWindow, c);
        if (ActiveSettings->channels[c].mode == kChannelUdp) OpenUdpChannel(MainWindow, c);
      }
    }
    SyncRtuFile();
    PublishChangedCodeNames(changed, result.codeNamesChanged);
    if (result.positionChanged) PublishSystemConfig();
    MarkFileChanged(kChangedVarnettIni);
  } else if (RtuCountGrew.exchange(0) != 0) {
    // Reached on a client station only. The exchange reads and clears the mark in one step, so one
    // growth of the RTU count sends one command.
    LinkCommand(0, nullptr);
  }
  GroupAddressBase = DeriveGroupAddressBase(*ActiveSettings);

  // 21: the windows that show RTU records, the serial transport, the log.
  if (HWND list = StationWindowHandle(StationWindow::kRtuList)) PostMessage(list, WM_USER + 1, 0, 0);
  RefreshMainWindowState();
  // Comes after the record has been written and put in use, because the general parameters window
  // saves its RTU as it closes.
  CloseRecordWindows();
  SetupSerialTransport(2);
  WriteSystemLog(0, 0, platform::FormatW(u"%s %s", u_strings[19], u_strings[1192]).c_str());
  // Set only here, so a refused form or a failed copy returns with saved still false.
  result.saved = true;
  return result;
}

void CloseRecordWindows() {
  // The general parameters window saves its RTU and closes on its Quit.
  if (HWND general = GeneralParametersWindowHandle()) SendMessage(general, WM_COMMAND, kGeneralParametersQuit, 0);
  for (StationWindow w : kStatusWindows) {
    // SendMessage returns only after the window has handled the command, so the windows close one
    // after another. Those without a handle are skipped.
    if (HWND status = StationWindowHandle(w)) SendMessage(status, WM_COMMAND, kStatusWindowCloseCommand, 0);
  }
}

void ReconnectIpServers(const SystemSetupForm& form) {
  ApplyServerAddresses(form);
  // The result of the call above is not needed: 3 names both servers and 1 stands for a changed
  // transport, so the library is reloaded even when no address was edited.
  ReloadIpClientLibrary(3, 1);
}

void OpenPeerStationSetup(const ChannelStaging& staging, HWND owner) {
  const std::unique_ptr<BaseRecord> next = CopySettingsInUse();
  if (!next) return;
  // Starting from base.dat means that only the channel fields differ from the stored record. Other
  // edits still open in the form, and the broadcast_ip texts, are not written here.
  ReadOwnedBase(*next);
  CopyStagingToRecord(staging, *next);
  // Has to come before write_base, which is handed ActiveSettings and not the local copy.
  UseSettingsRecord(*next);
  BaseRecord* inUse = ActiveSettings;
  write_base(&inUse);
  ShowPeerStationList(owner, 1);
}
