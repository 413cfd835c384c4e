/*
 * Opens, closes and hands out the serial ports of the four channels, and derives the main window's
 * icons and menu states from the channel settings. PortLock keeps openings and closings apart,
 * while a separate mutex covers just the pointer table. An opening loads the device names from the
 * ini file, drops the old ports, then opens by mode, rate and line rule. Callers get a shared
 * pointer, so a port dropped from the table lives on until its last holder lets go.
 */
#include "station/link/channel_ports.h"

#include <mutex>
#include <set>
#include <string>

#include "platform/ini.h"
#include "platform/text.h"
#include "platform/ui_services.h"
#include "station/core/base_record.h"
#include "station/core/channel_settings.h"
#include "station/core/error_log.h"
#include "station/core/main_window_controls.h"
#include "station/core/station_globals.h"
#include "station/core/stored_secrets.h"
#include "station/core/ui_strings.h"
#include "station/link/neighbour_services.h"

platform::CriticalSection PortLock;
platform::CriticalSection ChannelKeyingLock[4];

namespace {

constexpr uint32_t kWriteTimeoutMs = 360000;
constexpr int kTextError = 32;

// The handles, shared with the transmit and receive paths; the mutex guards
// only the pointers, so a reader never waits for a reopening.
std::mutex g_portsMutex;
std::shared_ptr<platform::SerialPort> g_ports[4];

void SetPort(uint32_t channel, std::shared_ptr<platform::SerialPort> port) {
  std::lock_guard<std::mutex> lock(g_portsMutex);
  g_ports[channel] = std::move(port);
}

// The channel's settings when it is a radio channel (mode 2 or 3), else null.
const ChannelSettings* RadioChannel(uint32_t channel) {
  // The range check comes before the array is indexed, so callers may pass any number.
  if (ActiveSettings == nullptr || channel >= 4) return nullptr;
  const ChannelSettings& c = ActiveSettings->channels[channel];
  return c.mode == kChannelNq4100PSerial || c.mode == kChannelModem ? &c : nullptr;
}

bool AnyMode(std::initializer_list<uint8_t> modes) {
  for (const uint8_t m : modes) {
    if (IsChannelModeInUse(m)) return true;
  }
  return false;
}

}  // namespace

std::shared_ptr<platform::SerialPort> ChannelPort(uint32_t channel) {
  if (channel >= 4) return nullptr;
  std::lock_guard<std::mutex> lock(g_portsMutex);
  return g_ports[channel];
}

bool IsRadioChannelOpen(uint32_t channel) { return RadioChannel(channel) != nullptr && ChannelPort(channel) != nullptr; }

bool IsDuotoneRadioChannelOpen(uint32_t channel) {
  const ChannelSettings* c = RadioChannel(channel);
  return c != nullptr && (c->flags & kChannelFlagDuotone) && ChannelPort(channel) != nullptr;
}

// Only kChannelSerial takes its rate from the settings. Its result can be 0 too, when the settings
// hold 0 or are not loaded, so 0 alone does not prove that a mode has no COM port.
uint32_t SerialModeBaud(uint8_t mode, uint32_t channel) {
  switch (mode) {
    case kChannelNq4100Serial:
    case kChannelAthoc:
    case kChannelTetra1:
    case kChannelTetra2:
    case kChannelCvnModem:
      return 9600;
    case kChannelNq4100PSerial:
      return 115200;
    case kChannelModem:
      return 1200;
    case kChannelSerial:
      return ActiveSettings != nullptr && channel < 4 ? ActiveSettings->channelBaud[channel] : 0;
    default:
      return 0;
  }
}

// kChannelModem is not in the list because DTR keys that modem's radio, which must not happen just
// by opening the port.
bool SerialModeRaisesLines(uint8_t mode) {
  return mode == kChannelSerial || mode == kChannelTetra1 || mode == kChannelTetra2 || mode == kChannelCvnModem;
}

void LoadSerialPortDevices() {
  static std::mutex mutex;
  static std::set<std::string> fromSettings;  // the names this function set, so that a removed key is undone
  std::lock_guard<std::mutex> lock(mutex);
  const std::string ini = MainIniPath();
  const platform::IniSnapshot file(ini);  // one look at the file for the 99 keys
  const platform::IniSnapshot::Section ports = file.FindSection(u"serial_ports");  // and at the section
  std::set<std::string> now;
  char com[6] = "COM";  // "COM1" to "COM99", written in place, and the key's units
  char16_t key[6] = u"COM";
  // An empty ini path ends the loop at once; the set of names then stays empty and every device
  // set by an earlier load is undone below.
  for (uint32_t n = 1; n <= 99 && !ini.empty(); ++n) {
    const size_t length = n < 10 ? 4 : 5;
    // For n = 12 the tens digit goes to com[3] and the units to com[4]; for n = 7 the single digit
    // goes to com[3] and the length is 4.
    if (n >= 10) com[3] = static_cast<char>('0' + n / 10);
    com[length - 1] = static_cast<char>('0' + n % 10);
    for (size_t i = 3; i < length; ++i) key[i] = static_cast<char16_t>(com[i]);
    const std::string device = platform::U16ToCp1252(ports.Value(std::u16string_view(key, length), u""));
    if (device.empty()) continue;
    platform::SetSerialDeviceOverride(std::string_view(com, length), device);
    now.emplace(com, length);
  }
  // Only names set by an earlier load are cleared, so an override made directly in the serial
  // layer survives when the ini has no key for it.
  for (const std::string& name : fromSettings) {
    if (now.count(name) == 0) platform::SetSerialDeviceOverride(name, "");
  }
  fromSettings = std::move(now);
}

void CloseChannelPorts() {
  platform::CriticalSectionLock lock(PortLock);
  for (uint32_t c = 0; c < 4; ++c) SetPort(c, nullptr);
}

void OpenChannelPorts(int8_t channel, uint8_t showErrors) {
  platform::CriticalSectionLock lock(PortLock);
  if (channel != -1 && (channel < 0 || channel > 3)) return;
  LoadSerialPortDevices();
  const uint32_t first = channel == -1 ? 0 : static_cast<uint32_t>(channel);
  const uint32_t last = channel == -1 ? 3 : static_cast<uint32_t>(channel);
  // Close first; a port shared by several channels goes for all of them.
  for (uint32_t c = first; c <= last; ++c) SetPort(c, nullptr);
  // Tested after the closing, so without settings the channels end up closed instead of keeping
  // their old ports.
  if (ActiveSettings == nullptr) return;
  for (uint32_t c = first; c <= last; ++c) {
    const ChannelSettings& settings = ActiveSettings->channels[c];
    const uint32_t baud = SerialModeBaud(settings.mode, c);
    // A kChannelSerial channel whose rate is 0 still goes on to open its port.
    if (baud == 0 && settings.mode != kChannelSerial) continue;  // no COM port in this mode
    const std::string name = platform::FieldText(settings.comPort, sizeof settings.comPort);
    std::shared_ptr<platform::SerialPort> port(platform::SerialPort::Open(name).release());
    if (port == nullptr) {
      if (showErrors != 0) {
        const std::u16string text = platform::FormatW(u"Port %S not available!", name);
        platform::MessageBoxU16(MainWindow, text, u_strings[kTextError], MB_OK | MB_ICONEXCLAMATION);
        LOG_ERROR(platform::U16ToCp1252(text).c_str());
      }
      continue;  // a missing port keeps no other channel from its own
    }
    port->SetWriteTimeoutMs(kWriteTimeoutMs);
    port->SetBaudRate(baud);
    if (SerialModeRaisesLines(settings.mode)) {
      port->SetDtr(true);
      port->SetRts(true);
    }
    // Stored last, so a thread that calls ChannelPort meanwhile gets null and not a port whose
    // rate and lines are still to be set.
    SetPort(c, std::move(port));
  }
}

void RefreshMainWindowState() {
  for (int part = 4; part <= 6; ++part) SetStatusBarText(part, u"");
  UpdateIpLinkStatus(0);
  SetStatusBarIcon(4, AnyMode({kChannelNq4100PSerial, kChannelNq4100Ip, kChannelNq4100IpRouted}) ? kIconPeerConnected : 0);
  SetStatusBarIcon(5, IsChannelModeInUse(kChannelSkyWaveIdp) ? kIconSatelliteConnected : 0);
  SetStatusBarIcon(6, IsChannelModeInUse(kChannelCvnModem) ? kIconModemConnected : 0);
  // On a client station 90, 112 and 161 are disabled whatever the channels are; the other commands
  // do not look at the station's role.
  const bool server = IsClientStation == 0;
  EnableMainMenuCommand(90, server && HasRtuDataChannel());
  EnableMainMenuCommand(112, server && HasIpServer1Address());
  EnableMainMenuCommand(161, server && (HasRadioChannel() || HasIpLinkChannel()));
  EnableMainMenuCommand(174, HasIpLinkChannel());
  EnableMainMenuCommand(202, AnyMode({kChannelNq4100Ip, kChannelNq4100IpRouted}));
  // Without settings this is false, which leaves 209 and 211 enabled.
  const bool massNotification = ActiveSettings != nullptr && ActiveSettings->ipServerKind == 1;
  EnableMainMenuCommand(209, !massNotification);
  EnableMainMenuCommand(211, !massNotification);
}
