/*
 * Answers questions about the four channels from the active settings record, read afresh on each
 * call, so a change to the record shows in the next answer. The yes/no queries pass a test to one
 * shared loop that stops at the first match; the name and baud lookups go through an index check
 * instead. With no active record the queries are false, the name buffer stays untouched and the
 * baud rate is 1200. The port list does not use the record: it depends on the station kind and on
 * the device files.
 */
#include "station/core/channel_settings.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/serial_port.h"
#include "platform/text.h"
#include "station/core/base_record.h"
#include "station/core/station_globals.h"
#include "station/core/ui_strings.h"


namespace {

// The english name is fixed, while uiText is an index into u_strings, so the shown name follows
// whatever text is loaded there.
struct ModeName {
  const char16_t* english;
  int uiText;
};

// Names by mode; mode 4 is named by the IP server kind instead.
constexpr ModeName kModeNames[kHighestChannelMode + 1] = {
    {u"Disabled", 415},          {u"NQ4100 Serial", 1200},     {u"NQ4100P Serial", 854},
    {u"Modem", 855},             {nullptr, 0},                 {u"TCP", 856},
    {u"Serial", 857},            {u"SkyWave", 859},            {u"Athoc", 877},
    {u"Tetra1", 878},            {u"Tetra2", 879},             {u"UDP", 909},
    {u"SkyWaveIDP", 950},        {u"CVNModem-Dravelin", 1182}, {u"NQ4100+ IP", 1188},
    {u"NQ4100+ IP Routed", 1194},
};

// Null while no settings record is active; both callers test for that before indexing.
const ChannelSettings* Channels() { return ActiveSettings != nullptr ? ActiveSettings->channels : nullptr; }

// True when any channel satisfies the test; false without a settings record.
template <typename Test>
bool AnyChannel(Test test) {
  const ChannelSettings* channels = Channels();
  if (channels == nullptr) return false;
  for (uint32_t c = 0; c < kChannelCount; ++c) {
    if (test(channels[c])) return true;
  }
  return false;
}

bool IsRadioMode(uint8_t mode) { return mode == kChannelNq4100PSerial || mode == kChannelModem; }

// Null for a channel above 3 as well as for a missing record, so callers need a single check.
const ChannelSettings* Channel(uint32_t channel) {
  const ChannelSettings* channels = Channels();
  return (channels != nullptr && channel < kChannelCount) ? &channels[channel] : nullptr;
}

}  // namespace

// Compares the raw mode byte without a range check: a stored 255 is found when 255 is asked for.
// Mode 0 is found as soon as one channel is disabled.
bool IsChannelModeInUse(uint8_t mode) {
  return AnyChannel([mode](const ChannelSettings& c) { return c.mode == mode; });
}

bool HasIpLinkChannel() {
  return AnyChannel([](const ChannelSettings& c) {
    return c.mode == kChannelIpLink || c.mode == kChannelNq4100Ip || c.mode == kChannelNq4100IpRouted;
  });
}

bool HasRtuDataChannel() {
  return AnyChannel([](const ChannelSettings& c) {
    switch (c.mode) {
      case kChannelNq4100Serial:
      case kChannelNq4100PSerial:
      case kChannelSerial:
      case kChannelTetra1:
      case kChannelTetra2:
      case kChannelCvnModem:
      case kChannelNq4100Ip:
      case kChannelNq4100IpRouted:
        return true;
      case kChannelModem:
        // A modem channel counts only when it also carries data frames; with fsk at 0 the search
        // goes on to the next channel.
        return c.fsk != 0;
      default:
        return false;
    }
  });
}

bool HasRadioChannel() {
  return AnyChannel([](const ChannelSettings& c) { return IsRadioMode(c.mode); });
}

bool HasDuotoneRadioChannel() {
  // Both conditions must hold on the same channel; the flag on a channel of another mode does not
  // count.
  return AnyChannel([](const ChannelSettings& c) { return IsRadioMode(c.mode) && (c.flags & kChannelFlagDuotone); });
}

bool HasTetraChannel() {
  return AnyChannel([](const ChannelSettings& c) { return c.mode == kChannelTetra1 || c.mode == kChannelTetra2; });
}

bool HasChannelWithPollingMode(int32_t pollingMode) {
  return AnyChannel([pollingMode](const ChannelSettings& c) {
    // Disabled, START/STOP and unknown modes (shown as Disabled) poll nothing.
    if (c.mode == kChannelDisabled || c.mode == kChannelAthoc || c.mode > kHighestChannelMode) return false;
    // Only the broadcast bit decides, so each remaining channel has exactly one of the two polling
    // modes.
    const int32_t mode = (c.flags & kChannelFlagBroadcast) ? kPollingBroadcast : kPollingSequential;
    return mode == pollingMode;
  });
}

void GetChannelModeName(uint32_t channel, char16_t* dest, bool english, size_t destBytes) {
  const ChannelSettings* c = Channel(channel);
  // Returns with dest unwritten, so the caller must fill the buffer beforehand if it shows the
  // text regardless.
  if (c == nullptr || c->mode > kHighestChannelMode) return;
  const char16_t* name = nullptr;
  // Mode 4 must be handled here, as its table entry has a null name.
  if (c->mode == kChannelIpLink) {
    const bool plexnote = ActiveSettings->ipServerKind == 1;
    name = english ? (plexnote ? u"Plexnote" : u"VarnettIP") : u_strings[plexnote ? 353 : 1190];
  } else {
    const ModeName& entry = kModeNames[c->mode];
    name = english ? entry.english : u_strings[entry.uiText];
  }
  platform::CopyU16(dest, destBytes, name);
}

uint32_t ChannelBaudRate(uint32_t channel) {
  const ChannelSettings* c = Channel(channel);
  if (c == nullptr) return 1200;
  switch (c->mode) {
    case kChannelSerial:
      // The only mode whose rate comes from the record; channel was already checked by the lookup
      // above.
      return ActiveSettings->channelBaud[channel];
    case kChannelNq4100PSerial:
      return 115200;
    case kChannelNq4100Serial:
    case kChannelTetra1:
    case kChannelTetra2:
    case kChannelCvnModem:
      return 9600;
    default:
      return 1200;
  }
}

std::vector<std::string> AvailableComPorts() {
  std::vector<std::string> names;
  for (uint32_t n = 1; n <= 99; ++n) {
    std::string name = "COM" + std::to_string(n);
    if (IsClientStation == 0) {
      const std::string device = platform::SerialDevicePath(name);
      struct stat info {};
      // A name that maps to no device path is left out before the file test.
      if (device.empty()) continue;
      // errno is read only after stat has failed. Other errors, such as denied access, keep the
      // port in the list.
      if (::stat(device.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR)) continue;
    }
    names.push_back(std::move(name));
  }
  return names;
}
