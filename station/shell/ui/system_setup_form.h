// System Setup's logic, without any window: the values its controls hold
// (SystemSetupForm), the channel staging block its channel page edits, the
// channel page's rules, and the Load, Save and Reconnect that move the values
// between the controls, the settings record, varnett.ini and the running
// station. The Qt dialog (system_setup_dialog.h) only maps controls to a form.
//
// Save checks every field before it changes anything: a refused Save leaves
// ActiveSettings, base.dat and varnett.ini exactly as they were. Until Save,
// the transport choice and the channels' broadcast_ip texts are staged here
// too, so Quit writes nothing and changes nothing.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win_types.h"
#include "station/activation/function_codes.h"
#include "station/core/channel_settings.h"

struct BaseRecord;

// ---- the channel staging block ----------------------------------------------

struct ChannelStaging {
  ChannelSettings channels[4] = {};
  uint32_t baud[4] = {};
  uint32_t nqPeer[4] = {};
  uint16_t port[4] = {};
  std::string broadcastIp[4];  // varnett.ini [system] broadcast_ip1..4, written by Save
};

// The block from the record, with the broadcast_ip keys of varnett.ini.
ChannelStaging StageChannels(const BaseRecord& settings);
// The block's channels, baud rates, units and ports into the record.
void CopyStagingToRecord(const ChannelStaging& staging, BaseRecord& settings);
// True when any staged channel has one of the modes.
bool AnyStagedMode(const ChannelStaging& staging, std::initializer_list<uint8_t> modes);

// ---- the channel page ---------------------------------------------------------

struct ChannelModeItem {
  uint8_t mode;
  int textSlot;  // the UI text of its name
};
// The modes the mode list offers for channel index 0..3, in the list's order:
// only those that conflict with none of the other three staged channels.
std::vector<ChannelModeItem> OfferedChannelModes(const ChannelStaging& staging, uint32_t index, uint8_t ipServerKind);

// The controls a channel mode shows.
enum ChannelPageControl : uint32_t {
  kShowComPort = 1u << 0,     // 1451 and its label
  kShowUnit = 1u << 1,        // 36148 and its label
  kShowFskDuotone = 1u << 2,  // 1362, 1363
  kShowPortNumber = 1u << 3,  // 1444 and its label
  kShowBroadcastIp = 1u << 4, // 36031, 36032
  kShowBaud = 1u << 5,        // 1454 and its label
  kShowFrontPorch = 1u << 6,  // 394 with its labels
};
uint32_t ChannelControlsShown(uint8_t mode);
// Whether the polling-mode list is enabled for the mode (else it is held at
// Sequential and the broadcast flag cleared).
bool PollingModeSelectable(uint8_t mode);

// What the page's controls hold for one channel.
struct ChannelPageValues {
  int32_t mode = -1;     // the selected item's mode, -1 with no selection
  std::string comPort;   // the selected port, "" with none
  bool fsk = false;
  bool duotone = false;
  std::string portText;  // 1444
  std::string baudText;  // the selected baud item, "" with none
  bool broadcastIpChecked = false;
  std::string broadcastIp;  // 36032
  bool broadcastPolling = false;
  int32_t unitIndex = 0;  // 36148: station number - 900
};
// Load: the values of channel index 0..3 as the page shows them (the mode is
// -1 when the list does not offer it; a mode above 15 is looked for as 0).
ChannelPageValues LoadChannelPage(const ChannelStaging& staging, uint32_t index, uint8_t ipServerKind);
// Store: the values into the staging block (a missing mode selection stores
// 255, a missing port keeps the stored one), then the common part: a mode
// without a polling choice is held at Sequential.
void StoreChannelPage(const ChannelPageValues& values, ChannelStaging& staging, uint32_t index);

// ---- the form -------------------------------------------------------------------

struct PollTimeValue {
  bool set = false;  // false: the picker's no-time state (disabled poll time)
  uint16_t hour = 0;
  uint16_t minute = 0;
  uint16_t second = 0;
};

// The transport list's items, in order, and the ipServerKind each stands for.
inline constexpr int kTransportPlexnote = 0;   // kind 1
inline constexpr int kTransportVarnettTcp = 1; // kind 0
inline constexpr int kTransportVarnettUdp = 2; // kind 2
int TransportItemForKind(uint8_t ipServerKind);
uint8_t KindForTransportItem(int item);

struct SystemSetupForm {
  // Polling and retries.
  std::string sendTries = "1";  // 1452: "1", "2" or "3"
  std::string retryDelay;       // 392
  int32_t broadcastTriesIndex = 0;  // 1455
  std::string broadcastRetryDelay;  // 395
  bool repeatAllCall = false;
  std::string repeatInterval;  // 2819
  PollTimeValue pollTimes[4];
  bool continuous = false;
  bool quietTest = false;
  bool disablePolling = false;
  std::string rtuPollInterval;
  std::string repeaterPollInterval;
  std::vector<CodeNameRow> codeNames;  // the code-name list's 200 rows
  // Station and options.
  bool enableServer = false;
  std::string pagerServer;
  std::string pagerPort;
  std::string pagerPassword;  // plain, as the password edit holds it
  std::string stationName;
  int32_t stationIndex = 0;  // 36150: own number - 900, -1 with no selection
  std::string latitude;
  std::string longitude;
  std::string maxRtuNumber;  // 112
  std::string watchdog;      // 113
  bool dynamicZoning = false;
  bool lastActivation = false;
  bool beepOnReceive = false;
  bool demoMode = false;
  bool priority = false;
  bool utcTime = false;
  // Server.
  int32_t transport = kTransportPlexnote;
  std::string server1;
  std::string server2;
  std::string tos;
  bool forwardAllCallZone = false;
  bool forwardIndividual = false;
  bool forwardVoice = false;
  bool forwardIncoming = false;
  std::string holdOff;
  int32_t voiceRepeater = 0;  // 0 none, 1..10 = 900..909
  // TETRA.
  std::string sdsGateway;
  std::string sdsPort;
  std::string sdsPassword;
  std::string ossaryGroupSsi;
  std::string rtuGroupSsi;
  bool tetraDirectMode = false;
  // Channels.
  std::string frontPorch;
  ChannelStaging staging;
};

// Load: re-reads the record into ActiveSettings (read_base) and gives the
// values the controls show, from it, varnett.ini [system], the IP server
// table and Demo Mode.
SystemSetupForm LoadSystemSetupForm();

// The first reason Save refuses the form, in the order Save checks them:
// RTU count 300..316 (UI text 111) or above 512 ("%s %d %s" of UI texts 112,
// 512 and 113), TOS outside 0..224 (971), latitude (967), longitude (968).
struct SaveRefusal {
  int slot = 0;  // 0: nothing refused
  std::u16string text;
};
SaveRefusal CheckSystemSetupForm(const SystemSetupForm& form);

// What a Save did beyond the record, for the dialog and for tests.
struct SaveResult {
  bool saved = false;
  bool codeNamesChanged = false;
  bool positionChanged = false;  // latitude or longitude
  bool transportChanged = false;
  bool demoModeChanged = false;  // the main window repaints its splash
  uint32_t serversChanged = 0;   // bit 0 server 1, bit 1 server 2
};

// Save (menu 121). A refusal is shown over owner (caption UI text 32) and
// changes nothing. Otherwise: the record re-read, the form stored into it and
// written, varnett.ini [system] written in one replacement, and the running
// station updated (own number, RTU count, group base, poll countdowns,
// watchdog, Demo Mode, link server, IP servers, scheduled alarms' day, the
// queue's non-activation frames, ports and channels, rtu.dat, publications,
// change marks, the windows that show RTU records), as Save's steps say.
// The caller then closes the dialog. withPorts false leaves the channel ports
// and the TCP and UDP channels alone (the benchmark).
SaveResult SaveSystemSetup(const SystemSetupForm& form, HWND owner, bool withPorts = true);

// After Save and after Quit: the general parameters window (command 201, it
// saves first) and the family status windows (command 4030), which show
// records the settings may have changed, close.
void CloseRecordWindows();

// Reconnect (button 1422): applies the two server addresses of the form to
// the IP server table (server 2 only while the transport is not Plexnote) and
// reloads the IP client library for both servers. The record is not written.
void ReconnectIpServers(const SystemSetupForm& form);

// "NQ4100+ IP Setup" (menu 202): the staged channels into the record, which is
// written, then the peer-station list in edit mode over owner.
void OpenPeerStationSetup(const ChannelStaging& staging, HWND owner);

// The [system] broadcast_ip key of channel index 0..3 ("broadcast_ip1".."4").
std::string BroadcastIpKey(uint32_t index);
