// The station's settings record: one fixed layout of 2,399,836 bytes, stored
// whole in base.dat. Member offsets equal the file offsets; bytes that no
// field names ("reserved", "legacy") are kept exactly as read.
//
// Texts are 8-bit Windows-1252, NUL-terminated inside their field (char[n]);
// wide texts are UTF-16LE (char16_t[n]). Readers never rely on a NUL past a
// field's end (platform::FieldText). Numbers shown to the user are often kept
// as text and converted with a decimal conversion that yields 0 for "".
//
// "legacy" tables belong to older layouts: only the start-up migration reads
// them. Secret fields (pagerPassword, massNotificationPassword, smtpPassword,
// sdsPassword, legacyLinkKey) are never logged or shown in the clear.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win_types.h"
#include "station/core/channel_settings.h"

#pragma pack(push, 1)

// Site positions of one map: slot s places RTU rtu[s] (0 = free) at (x[s], y[s]).
struct MapSites {
  uint32_t rtu[512];
  uint32_t x[512];
  uint32_t y[512];
};
static_assert(sizeof(MapSites) == 6144);
static_assert(offsetof(MapSites, x) == 2048);
static_assert(offsetof(MapSites, y) == 4096);

// Site positions of one map in the older layout.
struct LegacyMapSites {
  uint32_t rtu[256];
  uint32_t x[256];
  uint32_t y[256];
};
static_assert(sizeof(LegacyMapSites) == 3072);

// One zone of the older layout.
struct LegacyZone {
  char name[20];
  char members[256][4];
};
static_assert(sizeof(LegacyZone) == 1044);

// One daily poll time: only hour, minute and second count.
struct AutoPollTime {
  SYSTEMTIME time;
  uint32_t enabled;
};
static_assert(sizeof(AutoPollTime) == 20);
static_assert(offsetof(AutoPollTime, enabled) == 16);

// Timing of one function code, in seconds.
struct FunctionTiming {
  uint32_t durationSeconds;
  uint32_t reactivationSeconds;  // 0 = no repetition
};
static_assert(sizeof(FunctionTiming) == 8);

// One peer unit of the routed-IP channels; the list ends at number 0.
struct RemoteStation {
  uint32_t stationNumber;  // 900 .. 999
  uint32_t reserved;
  char16_t name[25];
  uint8_t padding[2];
};
static_assert(sizeof(RemoteStation) == 60);
static_assert(offsetof(RemoteStation, name) == 8);

// One recipient of a mass-notification slot; an empty name ends the list.
struct MassNotificationRecipient {
  char name[256];
  uint32_t id;
};
static_assert(sizeof(MassNotificationRecipient) == 260);

// One of the ten notification groups of the mass-notification server: the
// message filter (two masks, station/logs/event_filter.h), the recipients and
// the message settings. In use when its first recipient name is not empty.
struct MassNotificationGroup {
  uint32_t filterMaskA;
  uint32_t filterMaskB;
  MassNotificationRecipient recipients[256];
  uint8_t priority;  // 'H', 'M' or 'L'
  uint8_t reserved66569[3];
  uint32_t lifetime;  // hours; 0 is read as 1
  uint8_t noSnooze;
  char customResponse[256];  // empty = none
  uint8_t reserved66833[3];
};
static_assert(sizeof(MassNotificationGroup) == 66836);
static_assert(offsetof(MassNotificationGroup, filterMaskB) == 4);
static_assert(offsetof(MassNotificationGroup, recipients) == 8);
static_assert(offsetof(MassNotificationGroup, priority) == 66568);
static_assert(offsetof(MassNotificationGroup, lifetime) == 66572);
static_assert(offsetof(MassNotificationGroup, noSnooze) == 66576);
static_assert(offsetof(MassNotificationGroup, customResponse) == 66577);

struct BaseRecord {
  // Station identity, limits and general settings.
  uint8_t reserved0[4];
  char legacyChannelModeName[17];
  char watchdogMinutesText[9];
  char maxRtuNumberText[4];  // RtuCount as decimal text, 0 .. 512
  char legacyComPortName[68];
  char legacyPollTimeText[4][6];
  int8_t voiceRepeater;  // 0 none, 1..10 = peer station value + 899
  uint8_t forwardVoice;
  uint8_t reserved128[30];
  char legacyPollDoneText[4][6];
  uint8_t reserved182[8];
  char audibleAlarmFlag;  // 'E' on, anything else off
  uint8_t reserved191[8];
  char realTimePrintFlag;  // 'E' on
  uint8_t reserved200[8];
  char sendTriesText[2];
  char retryDelayText[5];
  char reserved215[2];
  LegacyZone legacyZones[16];
  char legacyCodeNames[50][30];
  uint8_t reserved18421[795];
  uint32_t continuousPolling;
  uint32_t quietTestPolling;
  char ownStationNumberText[4];

  // Maps, legacy tables and polling.
  char mapNames[20][20];
  LegacyMapSites legacyMapSites[20];
  uint8_t legacyHotKeysA[20][268];
  uint8_t legacyAlarmsA[3][14];
  uint8_t reserved86470[2];
  uint32_t repeatAllCall;
  uint32_t enableServer;
  char legacyClientPasswords[10][20];
  uint8_t reserved86680[8];
  uint16_t securityCode;
  uint8_t reserved86690[1];
  char legacyClientAddresses[10][16];
  char rtuPollIntervalText[5];
  char repeaterPollIntervalText[5];
  uint8_t reserved86861[3];
  uint32_t frontPorchMs;
  uint8_t legacyLinkKey[16];
  uint8_t legacyAlarms[20][14];
  uint8_t legacyAlarmFlags[20];
  uint8_t mapDotSize[20];  // 0 is taken as 14

  // Legacy hot keys, e-mail, paging gateway and mass notification.
  uint8_t legacyHotKeys[20][344];
  char emailRecipients[20][255];
  uint32_t emailEventMask1;
  uint32_t emailEventMask2;
  char smtpServer[256];
  uint8_t reserved99448[4];
  char serverAddressText[50];
  uint8_t typeOfService;
  uint8_t reserved99503[1];
  char pagerServer[256];
  char pagerPassword[256];
  uint32_t pagerPort;
  char legacyChannelModeName2[12];
  uint8_t legacyHotKeyDestinations[20][67852];
  MassNotificationGroup massNotificationGroups[10];
  char massNotificationMode;  // 'A' or 'M'
  char massNotificationManualText[256];
  char massNotificationUser[256];
  char massNotificationPassword[256];
  char smtpUser[50];
  char smtpPassword[50];
  char stationName[50];
  uint8_t massNotificationNoRepeat;
  uint8_t emailNoRepeat;
  uint8_t reserved2126353[1];

  // Channels, maps and gateways.
  ChannelSettings channels[4];
  uint8_t mapDrawMode;
  char legacyHotKeyWavePaths[20][256];
  uint8_t paTimeoutIndex;
  uint8_t dynamicZoning;
  uint8_t reserved2131561[3];
  MapSites mapSites[20];
  char sdsGateway[256];
  char sdsPassword[256];
  uint32_t sdsPort;
  char ossaryGroupSsi[8];
  char rtuGroupSsi[8];
  uint32_t failedToSoundCheck;
  uint8_t reserved2254980[21];  // station-local
  uint8_t reserved2255001[7];
  uint32_t reserved2255008;  // station-local
  uint8_t reserved2255012[4896];
  uint8_t intercomRecord;
  uint8_t beepOnReceive;
  uint8_t reserved2259910[10];

  // Polling schedule, transport, function names and peers.
  AutoPollTime autoPollTimes[4];
  uint8_t syncAllowed;
  uint8_t reserved2260001[3];
  uint32_t reserved2260004;     // station-local
  uint8_t reserved2260008[21];  // station-local
  uint8_t ipServerKind;         // 0 own servers over TCP, 1 mass-notification server, 2 own servers over UDP
  uint8_t extendedRange;        // 1: GroupAddressBase is 800
  uint8_t reserved2260031[1];
  uint16_t channelPort[4];
  uint32_t channelBaud[4];
  char emailFrom[256];
  uint8_t forwardAllCallZone;
  uint8_t forwardIndividual;
  uint8_t reserved2260314[2];
  uint32_t holdOffMs;
  uint8_t reserved2260320[172];
  char16_t functionNames[200][256];  // code k at [k - 1], stored as "%02d %s"
  uint8_t reserved2362892[28664];
  FunctionTiming functionTiming[201];  // code k at [k]; entry 0 unused
  uint8_t reserved2393164[448];
  int8_t broadcastTries;
  uint8_t reserved2393613[3];
  uint32_t broadcastRetryDelay;
  uint32_t nqPeer[4];  // station number - 900
  RemoteStation remoteStations[100];
  char16_t nqPeerNames[4][25];
};

#pragma pack(pop)

constexpr uint32_t kBaseRecordSize = 2399836;
static_assert(sizeof(BaseRecord) == kBaseRecordSize);

#define OSSARY_BASE_AT(field, offset) static_assert(offsetof(BaseRecord, field) == (offset), #field)
OSSARY_BASE_AT(legacyChannelModeName, 4);
OSSARY_BASE_AT(watchdogMinutesText, 21);
OSSARY_BASE_AT(maxRtuNumberText, 30);
OSSARY_BASE_AT(legacyComPortName, 34);
OSSARY_BASE_AT(legacyPollTimeText, 102);
OSSARY_BASE_AT(voiceRepeater, 126);
OSSARY_BASE_AT(forwardVoice, 127);
OSSARY_BASE_AT(reserved128, 128);
OSSARY_BASE_AT(legacyPollDoneText, 158);
OSSARY_BASE_AT(audibleAlarmFlag, 190);
OSSARY_BASE_AT(realTimePrintFlag, 199);
OSSARY_BASE_AT(sendTriesText, 208);
OSSARY_BASE_AT(retryDelayText, 210);
OSSARY_BASE_AT(reserved215, 215);
OSSARY_BASE_AT(legacyZones, 217);
OSSARY_BASE_AT(legacyCodeNames, 16921);
OSSARY_BASE_AT(reserved18421, 18421);
OSSARY_BASE_AT(continuousPolling, 19216);
OSSARY_BASE_AT(quietTestPolling, 19220);
OSSARY_BASE_AT(ownStationNumberText, 19224);
OSSARY_BASE_AT(mapNames, 19228);
OSSARY_BASE_AT(legacyMapSites, 19628);
OSSARY_BASE_AT(legacyHotKeysA, 81068);
OSSARY_BASE_AT(legacyAlarmsA, 86428);
OSSARY_BASE_AT(repeatAllCall, 86472);
OSSARY_BASE_AT(enableServer, 86476);
OSSARY_BASE_AT(legacyClientPasswords, 86480);
OSSARY_BASE_AT(securityCode, 86688);
OSSARY_BASE_AT(legacyClientAddresses, 86691);
OSSARY_BASE_AT(rtuPollIntervalText, 86851);
OSSARY_BASE_AT(repeaterPollIntervalText, 86856);
OSSARY_BASE_AT(frontPorchMs, 86864);
OSSARY_BASE_AT(legacyLinkKey, 86868);
OSSARY_BASE_AT(legacyAlarms, 86884);
OSSARY_BASE_AT(legacyAlarmFlags, 87164);
OSSARY_BASE_AT(mapDotSize, 87184);
OSSARY_BASE_AT(legacyHotKeys, 87204);
OSSARY_BASE_AT(emailRecipients, 94084);
OSSARY_BASE_AT(emailEventMask1, 99184);
OSSARY_BASE_AT(emailEventMask2, 99188);
OSSARY_BASE_AT(smtpServer, 99192);
OSSARY_BASE_AT(serverAddressText, 99452);
OSSARY_BASE_AT(typeOfService, 99502);
OSSARY_BASE_AT(pagerServer, 99504);
OSSARY_BASE_AT(pagerPassword, 99760);
OSSARY_BASE_AT(pagerPort, 100016);
OSSARY_BASE_AT(legacyChannelModeName2, 100020);
OSSARY_BASE_AT(legacyHotKeyDestinations, 100032);
OSSARY_BASE_AT(massNotificationGroups, 1457072);
OSSARY_BASE_AT(massNotificationMode, 2125432);
OSSARY_BASE_AT(massNotificationManualText, 2125433);
OSSARY_BASE_AT(massNotificationUser, 2125689);
OSSARY_BASE_AT(massNotificationPassword, 2125945);
OSSARY_BASE_AT(smtpUser, 2126201);
OSSARY_BASE_AT(smtpPassword, 2126251);
OSSARY_BASE_AT(stationName, 2126301);
OSSARY_BASE_AT(massNotificationNoRepeat, 2126351);
OSSARY_BASE_AT(emailNoRepeat, 2126352);
OSSARY_BASE_AT(channels, 2126354);
OSSARY_BASE_AT(channels[0].mode, 2126363);
OSSARY_BASE_AT(channels[3].mode, 2126363 + 21 * 3);
OSSARY_BASE_AT(mapDrawMode, 2126438);
OSSARY_BASE_AT(legacyHotKeyWavePaths, 2126439);
OSSARY_BASE_AT(paTimeoutIndex, 2131559);
OSSARY_BASE_AT(dynamicZoning, 2131560);
OSSARY_BASE_AT(mapSites, 2131564);
OSSARY_BASE_AT(mapSites[19], 2131564 + 6144 * 19);
OSSARY_BASE_AT(sdsGateway, 2254444);
OSSARY_BASE_AT(sdsPassword, 2254700);
OSSARY_BASE_AT(sdsPort, 2254956);
OSSARY_BASE_AT(ossaryGroupSsi, 2254960);
OSSARY_BASE_AT(rtuGroupSsi, 2254968);
OSSARY_BASE_AT(failedToSoundCheck, 2254976);
OSSARY_BASE_AT(reserved2254980, 2254980);
OSSARY_BASE_AT(reserved2255001, 2255001);
OSSARY_BASE_AT(reserved2255008, 2255008);
OSSARY_BASE_AT(reserved2255012, 2255012);
OSSARY_BASE_AT(intercomRecord, 2259908);
OSSARY_BASE_AT(beepOnReceive, 2259909);
OSSARY_BASE_AT(autoPollTimes, 2259920);
OSSARY_BASE_AT(syncAllowed, 2260000);
OSSARY_BASE_AT(reserved2260004, 2260004);
OSSARY_BASE_AT(reserved2260008, 2260008);
OSSARY_BASE_AT(ipServerKind, 2260029);
OSSARY_BASE_AT(extendedRange, 2260030);
OSSARY_BASE_AT(channelPort, 2260032);
OSSARY_BASE_AT(channelBaud, 2260040);
OSSARY_BASE_AT(emailFrom, 2260056);
OSSARY_BASE_AT(forwardAllCallZone, 2260312);
OSSARY_BASE_AT(forwardIndividual, 2260313);
OSSARY_BASE_AT(holdOffMs, 2260316);
OSSARY_BASE_AT(functionNames, 2260492);
OSSARY_BASE_AT(functionNames[199], 2260492 + 512 * 199);
OSSARY_BASE_AT(reserved2362892, 2362892);
OSSARY_BASE_AT(functionTiming, 2391556);
OSSARY_BASE_AT(functionTiming[200], 2391556 + 8 * 200);
OSSARY_BASE_AT(reserved2393164, 2393164);
OSSARY_BASE_AT(broadcastTries, 2393612);
OSSARY_BASE_AT(broadcastRetryDelay, 2393616);
OSSARY_BASE_AT(nqPeer, 2393620);
OSSARY_BASE_AT(remoteStations, 2393636);
OSSARY_BASE_AT(nqPeerNames, 2399636);
#undef OSSARY_BASE_AT

// The number of RTU records the record asks for: the decimal value of
// maxRtuNumberText (0 when empty), never above the 512 the RTU tables hold.
uint32_t DeriveRtuCount(const BaseRecord& rec);
// The all-call address: 800 with the extended numbering, else 300.
uint32_t DeriveGroupAddressBase(const BaseRecord& rec);
