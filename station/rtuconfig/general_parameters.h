// The values of the "Configure RTU General Parameters" window, read from and
// written to their three stores: the RTU's record in rtu.dat, its section of
// rtu.ini and its section of rtu_config.ini. The window moves these values
// between its controls and the stores; nothing here needs a window. UI thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "station/core/rtu_record.h"

struct BaseRecord;

// Communication modes of rtu_config.ini "CommunicationMode".
enum class CommunicationMode : int32_t {
  kNone = -1,  // no radio button checked (saved as normal)
  kTwoWay = 0,
  kOutOfService = 1,
  kOneWay = 2,
  kTwoWayNoSensors = 3,
};

// What every control of the window holds, as text and check states.
struct GeneralParameterValues {
  std::u16string stationNumber;  // the virtual site number; shown, never saved
  std::u16string name;           // rtu.ini "Name"
  std::u16string address;        // rtu.ini "Address"
  std::u16string latitude;
  std::u16string longitude;
  bool autoUpdate = false;  // rtu_config.ini "autoLatLong"
  std::u16string frontPorch;
  std::u16string allCallRepeater;
  std::u16string satelliteTerminalId;
  std::array<std::u16string, 4> ipAddress;  // channel 1 in the record, 2..4 in rtu.ini
  std::array<std::array<std::u16string, 4>, 2> hops;  // virtual site numbers of routes 1 and 2
  std::array<bool, 4> channelEnabled{};
  std::array<bool, 4> faultReporting{};
  bool localActivation = false;
  bool autoReporting = false;
  bool powerReporting = false;
  bool timeEncryption = false;
  bool trunkingMode = false;
  bool sdCard = false;
  bool motorFuse = false;
  bool spare1NormallyClosed = false;
  bool lineFault = false;
  bool batteryBussMonitor = false;
  bool chargerBussMonitor = false;
  bool dtmfTwoWay = false;
  bool charger = false;
  bool audioCurrent = false;  // checked: audio-current supervision on
  CommunicationMode communicationMode = CommunicationMode::kTwoWay;
  int32_t primaryPeer = 0;  // station numbers, 0 = none
  int32_t secondaryPeer = 0;
};

// Which controls and menu items are enabled for the unit and the station's channels.
struct GeneralParameterEnables {
  bool peers = false;
  std::array<bool, 4> ipAddress{};
  bool satelliteTerminalId = false;
  bool autoUpdate = false;
  bool bussMonitors = false;
  bool charger = false;
  bool audioCurrent = false;
  bool motorFuse = false;
  bool spare1NormallyClosed = false;
  bool lineFault = false;
  bool sdCard = false;
  bool powerReporting = false;
  bool timeEncryption = false;
  // "All Call Repeater #", "Front Porch", "Trunking Mode", the local
  // activation and every repeater hop.
  bool radioOptions = false;
  bool twoWayNoSensors = false;
  bool digitalVoiceMenu = false;
  bool inputOptionsMenu = false;
};

// The modes of the station's four channels (ChannelMode) that the rules test.
using ChannelModes = std::array<uint8_t, 4>;
// The channel modes of the settings record in use (all 0 without one).
ChannelModes StationChannelModes();

// One entry of the peer lists: the station number and its text.
struct PeerStationItem {
  int32_t stationNumber = 0;
  std::u16string text;
};
// An empty first item (number 0), then "%03d - %s" per remote station of the
// settings record, in list order, up to 100 and up to the first number below 1.
std::vector<PeerStationItem> PeerStationItems(const BaseRecord& settings);

// The channel headings: the name of each channel's mode, empty for a
// disabled channel.
std::array<std::u16string, 4> ChannelHeadings(const ChannelModes& modes);

// The values the record holds (the rtu.ini and rtu_config.ini values are
// left as they are). Reads nothing but the site mapping; safe on any bytes
// of a record.
void ValuesFromRecord(const RtuRecord& rec, GeneralParameterValues* values);
// The enable rules for the unit type; forces the values of the disabled controls.
GeneralParameterEnables ApplyGeneralParameterRules(std::string_view unitType, const ChannelModes& modes,
                                                   bool clientStation, GeneralParameterValues* values);

// Stores the values in the record as Save does (steps 2, 7, 8 and 9: the
// channel bits, the peers when a channel routes over IP, the options and
// texts cut to their fields, the hops as actual site numbers). Sets *changed
// when latitude or longitude differ from the record's. Touches no other byte.
void ValuesToRecord(const GeneralParameterValues& values, const ChannelModes& modes, RtuRecord* rec, bool* changed);

// Reads RTU index (SelectedRtu) into rec (the caller's own buffer) and its
// ini values, and fills values and enables. False, with nothing filled, when
// index is not below RtuCount or the record cannot be read.
bool ReadGeneralParameters(uint32_t index, RtuRecord* rec, GeneralParameterValues* values,
                           GeneralParameterEnables* enables);

// Save: re-reads the record into rec, stores the values in it, in rtu.ini
// (one write) and rtu_config.ini (one write), writes the record and tells
// the RTU list, the client stations or the server station and the remote API.
// False, with nothing written, when index is not below RtuCount or the
// record cannot be read.
bool StoreGeneralParameters(uint32_t index, const GeneralParameterValues& values, RtuRecord* rec);

// The RTU stepping of the spin control: without the extended range the
// positions 299 and 315 jump over the group addresses (RTUs 300 to 316).
int32_t GeneralParametersStepPosition(int32_t position, bool extendedRange);
