// The record of one field unit (RTU): 28,048 bytes, stored back to back in
// rtu.dat (record i = RTU number i + 1) and, as a second set, in rtu1.dat.
// Member offsets equal the file offsets. Bytes no field names are kept as
// read; fields named only by an owning subsystem are kept as opaque bytes
// here and read by that subsystem.
//
// Texts are 8-bit, NUL-terminated, and fill at most their field less one
// byte; readers stay within the field (platform::FieldText).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win_types.h"
#include "station/core/time_helpers.h"

#pragma pack(push, 1)

// One function of the function table: a head with its name and options, then
// 20 opcode texts.
struct RtuFunctionEntry {
  char head[31];
  char opcodes[20][20];
};
static_assert(sizeof(RtuFunctionEntry) == 431);
static_assert(offsetof(RtuFunctionEntry, opcodes) == 31);

// One configuration entry of the siren-controller family.
struct RtuSirenEntry {
  char number[4];
  char dtmf[13];           // +4
  char toneA[7];           // +17
  char toneB[7];           // +24
  char initialOn[21];      // +31
  char on[18];             // +52
  char off[18];            // +70
  char total[21];          // +88
  char sirenFunction[20];  // +109
};
static_assert(sizeof(RtuSirenEntry) == 129);
static_assert(offsetof(RtuSirenEntry, dtmf) == 4);
static_assert(offsetof(RtuSirenEntry, toneA) == 17);
static_assert(offsetof(RtuSirenEntry, toneB) == 24);
static_assert(offsetof(RtuSirenEntry, initialOn) == 31);
static_assert(offsetof(RtuSirenEntry, on) == 52);
static_assert(offsetof(RtuSirenEntry, off) == 70);
static_assert(offsetof(RtuSirenEntry, total) == 88);
static_assert(offsetof(RtuSirenEntry, sirenFunction) == 109);

// One status entry: values, then a status text ("Reset" after reset).
struct RtuStatusEntry {
  uint8_t values[16];
  char text[32];
};
static_assert(sizeof(RtuStatusEntry) == 48);

// One input entry: a state byte, then family data.
struct RtuInputEntry {
  uint8_t state;
  uint8_t data[20];
};
static_assert(sizeof(RtuInputEntry) == 21);

// A state with the time of its last change (the channel blocks: the time of
// the last frame heard on that channel).
struct RtuStateBlock {
  uint8_t flags;
  uint8_t value;
  SYSTEMTIME changed;
};
static_assert(sizeof(RtuStateBlock) == 18);
static_assert(offsetof(RtuStateBlock, changed) == 2);

struct RtuRecord {
  // Configuration part.
  char numberText[4];  // "%03u" of the RTU number
  char stationName[31];
  uint8_t reserved35[224];
  char stationAddress[31];
  uint8_t reserved290[224];
  char autoStatusReporting[18];  // "ENABLED" / "DISABLED"
  char acFailReporting[9];       // "ENABLED" / "DISABLED"
  char trunkingMode[9];          // "ENABLED" / "DISABLED"
  char frontPorchText[6];        // milliseconds, up to four digits
  char unitType[20];             // family and model; "BASE-nnn" for a base unit
  char rfFrequency[8];    // MHz, characters 1..7; characters 8 and 9 in rfFrequencyTail
  char aTimeText[4];      // two-tone A, B and S times, seconds
  char bTimeText[4];
  char sTimeText[4];
  char toneFileName[20];  // tone table file of the data folder, a bare name
  uint8_t reserved616[1];
  char relayRoute1[9][4];  // relay RTU numbers "%03d"; an empty first slot = no relay
  char relayRoute2[9][4];
  RtuFunctionEntry functions[50];
  RtuSirenEntry sirenEntries[6];

  // Status part (and configuration blocks between its fields).
  uint8_t reportBytes[2];
  uint8_t reserved23015[5];
  uint8_t statusBytes[2];
  uint8_t reserved23022[20];
  char familyStatusTexts[27];
  char overallStatusText[9];  // "Normal" after reset
  char unitTypeCopy[20];
  char powerText[25];    // "Pass" / "Fail"
  char batteryText[25];  // "Pass" / "Fail"
  char rotationText[28];  // "Pass" / "Fail" / "Reset"
  uint32_t rotationLatch;
  char audioCurrentText[28];
  uint32_t audioCurrentLatch;  // 0 none, 1 failure, 2 partial failure
  char doorText[27];           // "Open" / "Closed"
  char pressureText[29];       // pressure, or rectifier
  uint32_t pressureLatch;
  char timeSyncText[25];
  char spare1Text[27];
  char audioAText[28];
  uint32_t audioALatch;
  char audioBText[28];
  uint32_t audioBLatch;
  char chargerText[25];
  char localActivationText[26];  // "Pass" / "Reset"
  uint8_t runningFunction;       // below 200 a function, 254 Quiet Test, 255 none
  uint8_t secondFunction;        // 255 none
  uint8_t reserved23441[3];
  uint32_t statusValue1;
  uint32_t statusValue2;
  RtuStatusEntry statusEntries[12];  // entries 0..11
  char dtmfCodes[4][13];  // two-way codes Arm, Disarm, Quiet Test, Report (plain form)
  uint8_t sirenRelayTexts[156];
  RtuTimeStamp lastReportStamp;
  char timeCheckEnable[10];  // "ENABLED" / "DISABLED": a failed time check shows red (RTU configuration)
  char timeEncryptionFlag[10];  // option bit 5 of the last status reply; "Disabled" after reset
  char rfFrequencyTail[3];  // RF frequency characters 8 and 9
  uint8_t sirenRelayInitialOff[144];  // 24-byte entries in 6-byte steps
  uint8_t reserved24407[1];
  RtuStatusEntry statusEntriesHigh[4];  // entries 12..15
  char dtmfMasterReset[13];  // two-way code Master Reset (plain form)
  char allCallRepeater[4];
  RtuTimeStamp unitClock;  // the unit's own clock as last reported
  char easLocationCodes[3][7];
  char easEventCodes[50][4];  // functions 1..50: three letters and NUL
  uint8_t reserved24842[2];
  uint32_t decodeFormat;    // 0 Duotone, 1 EAS, 2 POCSAG, 3 none
  uint32_t receiverModule;  // 0 module 8317, 1 module 7318/7319, 2 built in (also set by the configuration upload)
  uint8_t firmwareVersion[4];  // a.b.c.d
  uint8_t ampFailPercent;  // failed amplifiers x 100 / amplifier count
  uint8_t lastActivationFlags;  // bit 0 clock behind, bit 1 other function, bit 2 failed; 0 after reset
  uint8_t reserved24858[20];
  uint32_t commFailValue;
  uint8_t reserved24882[16];
  char pocsagRic[8];
  char longitude[256];  // decimal degrees
  char latitude[256];   // decimal degrees
  uint8_t reserved25418[2];
  uint32_t localActivationOnTones;  // 1 = local activation on two-tone and DTMF
  uint8_t linkQuality[408];
  int32_t satelliteLevel;       // dB, as the satellite terminal last reported it
  char satelliteLevelText[44];  // its level text
  uint32_t familyStatusValue;
  uint8_t reserved25884[18];
  RtuInputEntry inputs[6];  // inputs 1..6
  uint8_t familyStatusByte26028;
  uint8_t reserved26029[1];
  uint16_t voiceUnderrunDelay;  // seconds, 0..15
  char listenOption;  // '1' listen any time, '2' only after a call request, '3' disabled; another value as '1'
  uint8_t reserved26033[1];
  uint16_t fobAddress;  // bits 0..9: jumpers 0..9 cut; the IP units' image carries it as stored
  uint8_t hasSdCard;
  uint8_t reserved26037[1];
  uint16_t familyStatusWord;
  uint8_t sdCardFault;
  uint8_t reserved26041[20];
  char channel1IpAddress[256];  // address:port on channel 1
  char satelliteTerminalId[256];
  uint8_t channelMask;  // bit c set: channel c is not used for this RTU
  uint8_t reserved26574[6];
  uint32_t digitalRadioStatus[60];
  uint8_t programmingState;  // the Multiple Block flag of the programming upload: 0 legacy, 1 multiple block
  uint8_t motorPowerReporting;
  uint8_t familyStatusFlag;
  uint8_t reserved26823[21];
  SYSTEMTIME lastCommunication;
  uint8_t reserved26860[48];
  uint8_t commState;
  uint8_t reserved26909[3];
  uint32_t mapCode;  // 0..6
  uint8_t entryFlags[16];
  uint8_t stagingState;
  uint8_t configState;  // the priority of slot 1; slots 2..6 follow in the reserved bytes behind it
  uint8_t reserved26934[49];
  uint8_t spareOption1;
  uint8_t lineFaultReporting;
  uint8_t entryFlags2[16];
  uint8_t familyStatusFlag27001;
  SYSTEMTIME changeTimes[17];  // last change of each status text and state
  uint8_t reserved27274[34];
  RtuStateBlock state27308;  // its change time at 27310
  RtuStateBlock states[16];
  RtuStateBlock furtherStates[4];
  SYSTEMTIME furtherChangeTimes[7];
  uint8_t statusStampYear;  // year - 2000 of lastReportStamp, 0 when not reported
  uint8_t rtuClockYear;  // year - 2000 of unitClock, 0 when not reported
  RtuStateBlock state27800;  // its change time at 27802
  RtuStateBlock channelStates[4];  // per channel: state, time of the last frame heard
  uint8_t batteryData[49];
  uint8_t chargerData[19];  // half-precision values from +2
  uint8_t chargerBatteryData27958[2];
  uint8_t solarChargerFlags;  // bit 0: the unit has a solar charger
  uint8_t chargerBatteryData27961[32];
  uint8_t lithiumBatteryFlags;  // bit 0: the unit has a lithium battery
  uint8_t chargerBatteryData27994[32];
  uint32_t optionBits;  // bit 0 DTMF two-way, bit 1 charger, bit 2 no audio current supervision
  uint8_t reserved28030[2];
  int32_t firstPeer;   // 0 = none
  int32_t secondPeer;  // 0 = none
  uint8_t configValue28040;  // the Whelen function code of slot 1 (255 = none); slots 2..6 follow
  uint8_t reserved28041[7];
};

#pragma pack(pop)

constexpr uint32_t kRtuRecordSize = 28048;
constexpr uint32_t kMaxRtus = 512;
static_assert(sizeof(RtuRecord) == kRtuRecordSize);

#define OSSARY_RTU_AT(field, offset) static_assert(offsetof(RtuRecord, field) == (offset), #field)
OSSARY_RTU_AT(stationName, 4);
OSSARY_RTU_AT(stationAddress, 259);
OSSARY_RTU_AT(autoStatusReporting, 514);
OSSARY_RTU_AT(acFailReporting, 532);
OSSARY_RTU_AT(trunkingMode, 541);
OSSARY_RTU_AT(frontPorchText, 550);
OSSARY_RTU_AT(unitType, 556);
OSSARY_RTU_AT(rfFrequency, 576);
OSSARY_RTU_AT(aTimeText, 584);
OSSARY_RTU_AT(bTimeText, 588);
OSSARY_RTU_AT(sTimeText, 592);
OSSARY_RTU_AT(toneFileName, 596);
OSSARY_RTU_AT(relayRoute1, 617);
OSSARY_RTU_AT(relayRoute2, 653);
OSSARY_RTU_AT(functions, 689);
OSSARY_RTU_AT(functions[49], 689 + 431 * 49);
OSSARY_RTU_AT(sirenEntries, 22239);
OSSARY_RTU_AT(reportBytes, 23013);
OSSARY_RTU_AT(statusBytes, 23020);
OSSARY_RTU_AT(familyStatusTexts, 23042);
OSSARY_RTU_AT(overallStatusText, 23069);
OSSARY_RTU_AT(unitTypeCopy, 23078);
OSSARY_RTU_AT(powerText, 23098);
OSSARY_RTU_AT(batteryText, 23123);
OSSARY_RTU_AT(rotationText, 23148);
OSSARY_RTU_AT(rotationLatch, 23176);
OSSARY_RTU_AT(audioCurrentText, 23180);
OSSARY_RTU_AT(audioCurrentLatch, 23208);
OSSARY_RTU_AT(doorText, 23212);
OSSARY_RTU_AT(pressureText, 23239);
OSSARY_RTU_AT(pressureLatch, 23268);
OSSARY_RTU_AT(timeSyncText, 23272);
OSSARY_RTU_AT(spare1Text, 23297);
OSSARY_RTU_AT(audioAText, 23324);
OSSARY_RTU_AT(audioALatch, 23352);
OSSARY_RTU_AT(audioBText, 23356);
OSSARY_RTU_AT(audioBLatch, 23384);
OSSARY_RTU_AT(chargerText, 23388);
OSSARY_RTU_AT(localActivationText, 23413);
OSSARY_RTU_AT(runningFunction, 23439);
OSSARY_RTU_AT(secondFunction, 23440);
OSSARY_RTU_AT(statusValue1, 23444);
OSSARY_RTU_AT(statusValue2, 23448);
OSSARY_RTU_AT(statusEntries, 23452);
OSSARY_RTU_AT(dtmfCodes, 24028);
OSSARY_RTU_AT(dtmfCodes[3], 24067);
OSSARY_RTU_AT(sirenRelayTexts, 24080);
OSSARY_RTU_AT(lastReportStamp, 24236);
OSSARY_RTU_AT(timeCheckEnable, 24240);
OSSARY_RTU_AT(timeEncryptionFlag, 24250);
OSSARY_RTU_AT(rfFrequencyTail, 24260);
OSSARY_RTU_AT(sirenRelayInitialOff, 24263);
OSSARY_RTU_AT(statusEntriesHigh, 24408);
OSSARY_RTU_AT(dtmfMasterReset, 24600);
OSSARY_RTU_AT(allCallRepeater, 24613);
OSSARY_RTU_AT(unitClock, 24617);
OSSARY_RTU_AT(easLocationCodes, 24621);
OSSARY_RTU_AT(easLocationCodes[2], 24635);
OSSARY_RTU_AT(easEventCodes, 24642);
OSSARY_RTU_AT(decodeFormat, 24844);
OSSARY_RTU_AT(receiverModule, 24848);
OSSARY_RTU_AT(firmwareVersion, 24852);
OSSARY_RTU_AT(ampFailPercent, 24856);
OSSARY_RTU_AT(lastActivationFlags, 24857);
OSSARY_RTU_AT(commFailValue, 24878);
OSSARY_RTU_AT(pocsagRic, 24898);
OSSARY_RTU_AT(longitude, 24906);
OSSARY_RTU_AT(latitude, 25162);
OSSARY_RTU_AT(localActivationOnTones, 25420);
OSSARY_RTU_AT(linkQuality, 25424);
OSSARY_RTU_AT(satelliteLevel, 25832);
OSSARY_RTU_AT(satelliteLevelText, 25836);
OSSARY_RTU_AT(familyStatusValue, 25880);
OSSARY_RTU_AT(inputs, 25902);
OSSARY_RTU_AT(familyStatusByte26028, 26028);
OSSARY_RTU_AT(voiceUnderrunDelay, 26030);
OSSARY_RTU_AT(listenOption, 26032);
OSSARY_RTU_AT(fobAddress, 26034);
OSSARY_RTU_AT(hasSdCard, 26036);
OSSARY_RTU_AT(familyStatusWord, 26038);
OSSARY_RTU_AT(sdCardFault, 26040);
OSSARY_RTU_AT(channel1IpAddress, 26061);
OSSARY_RTU_AT(satelliteTerminalId, 26317);
OSSARY_RTU_AT(channelMask, 26573);
OSSARY_RTU_AT(digitalRadioStatus, 26580);
OSSARY_RTU_AT(programmingState, 26820);
OSSARY_RTU_AT(motorPowerReporting, 26821);
OSSARY_RTU_AT(familyStatusFlag, 26822);
OSSARY_RTU_AT(lastCommunication, 26844);
OSSARY_RTU_AT(commState, 26908);
OSSARY_RTU_AT(mapCode, 26912);
OSSARY_RTU_AT(entryFlags, 26916);
OSSARY_RTU_AT(stagingState, 26932);
OSSARY_RTU_AT(configState, 26933);
OSSARY_RTU_AT(spareOption1, 26983);
OSSARY_RTU_AT(lineFaultReporting, 26984);
OSSARY_RTU_AT(entryFlags2, 26985);
OSSARY_RTU_AT(familyStatusFlag27001, 27001);
OSSARY_RTU_AT(changeTimes, 27002);
OSSARY_RTU_AT(changeTimes[16], 27258);
OSSARY_RTU_AT(state27308, 27308);
OSSARY_RTU_AT(state27308.changed, 27310);
OSSARY_RTU_AT(states, 27326);
OSSARY_RTU_AT(furtherStates, 27614);
OSSARY_RTU_AT(furtherChangeTimes, 27686);
OSSARY_RTU_AT(statusStampYear, 27798);
OSSARY_RTU_AT(rtuClockYear, 27799);
OSSARY_RTU_AT(state27800, 27800);
OSSARY_RTU_AT(state27800.changed, 27802);
OSSARY_RTU_AT(channelStates, 27818);
OSSARY_RTU_AT(channelStates[0].changed, 27820);
OSSARY_RTU_AT(batteryData, 27890);
OSSARY_RTU_AT(chargerData, 27939);
OSSARY_RTU_AT(chargerBatteryData27958, 27958);
OSSARY_RTU_AT(solarChargerFlags, 27960);
OSSARY_RTU_AT(lithiumBatteryFlags, 27993);
OSSARY_RTU_AT(optionBits, 28026);
OSSARY_RTU_AT(firstPeer, 28032);
OSSARY_RTU_AT(secondPeer, 28036);
OSSARY_RTU_AT(configValue28040, 28040);
#undef OSSARY_RTU_AT

// Sets every state-change time of the record that was never set (month 0) to
// the current local time.
void InitRtuTimestamps(RtuRecord* rec);

// The base unit's own address (1..999) from a unit type "BASE-nnn"; 0 when the
// record is not a base unit or its digits do not form a number.
uint32_t BaseUnitOwnAddress(const RtuRecord& rec);
