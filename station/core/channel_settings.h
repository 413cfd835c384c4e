// The four communication channels of the settings record: their 21-byte
// settings block, the channel modes and the queries the rest of the station
// asks about them. The queries read the active settings record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum ChannelMode : uint8_t {
  kChannelDisabled = 0,
  kChannelNq4100Serial = 1,
  kChannelNq4100PSerial = 2,
  kChannelModem = 3,
  kChannelIpLink = 4,  // the IP message servers ("Plexnote" or "VarnettIP")
  kChannelTcp = 5,
  kChannelSerial = 6,
  kChannelSkyWave = 7,
  kChannelAthoc = 8,
  kChannelTetra1 = 9,
  kChannelTetra2 = 10,
  kChannelUdp = 11,
  kChannelSkyWaveIdp = 12,
  kChannelCvnModem = 13,
  kChannelNq4100Ip = 14,
  kChannelNq4100IpRouted = 15,
};
constexpr uint8_t kHighestChannelMode = 15;
constexpr uint32_t kChannelCount = 4;

// Bits of ChannelSettings::flags.
constexpr uint8_t kChannelFlagDuotone = 0x01;    // "DTMF Duotone": tones go out on this radio channel
constexpr uint8_t kChannelFlagBroadcast = 0x02;  // polling mode: set "Broadcast", clear "Sequential"

#pragma pack(push, 1)
struct ChannelSettings {
  char legacyModeName[9];  // mode name of older files, read only by the start-up migration
  uint8_t mode;            // ChannelMode
  char comPort[9];         // "COM1" .. "COM99"
  uint8_t fsk;             // a Modem channel carries data frames as well as audio
  uint8_t flags;           // kChannelFlag...; bits 2..7 unused and kept
};
#pragma pack(pop)
static_assert(sizeof(ChannelSettings) == 21);
static_assert(offsetof(ChannelSettings, legacyModeName) == 0);
static_assert(offsetof(ChannelSettings, mode) == 9);
static_assert(offsetof(ChannelSettings, comPort) == 10);
static_assert(offsetof(ChannelSettings, fsk) == 19);
static_assert(offsetof(ChannelSettings, flags) == 20);

// Polling modes as HasChannelWithPollingMode takes them.
constexpr int32_t kPollingBroadcast = -1;
constexpr int32_t kPollingSequential = 0;

// Each query is true (1) or false (0); "channel" arguments are 0 to 3.
bool IsChannelModeInUse(uint8_t mode);
bool HasIpLinkChannel();        // mode 4, 14 or 15
bool HasRtuDataChannel();       // mode 1, 2, 6, 9, 10, 13, 14, 15, or 3 with FSK
bool HasRadioChannel();         // mode 2 or 3
bool HasDuotoneRadioChannel();  // mode 2 or 3 with the duotone flag
bool HasTetraChannel();         // mode 9 or 10
// A channel whose mode is neither 0 nor 8 has the polling mode (-1 broadcast, 0 sequential).
bool HasChannelWithPollingMode(int32_t pollingMode);

// Copies the name of the channel's mode into dest: the English names with
// english set, else the UI texts (mode 4 by the IP server kind). dest holds
// destBytes bytes (at least 18 characters); a longer name is cut. For a
// mode outside 0..15 nothing is copied.
void GetChannelModeName(uint32_t channel, char16_t* dest, bool english, size_t destBytes = 36);

// The baud rate a channel's serial port runs at, by its mode.
uint32_t ChannelBaudRate(uint32_t channel);

// The port names System Setup's port list offers, "COM1" .. "COM99" in order.
// A server station lists a port whose device exists or cannot be looked at
// (held by another program, no access) and skips one whose device is missing;
// it tests the device without opening it, as an open can raise DTR and key a
// radio. A client station lists all 99.
std::vector<std::string> AvailableComPorts();
// The baud list's rates, in order.
inline constexpr uint32_t kChannelBaudRates[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
