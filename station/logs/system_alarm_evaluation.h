// The one entry through which the station reports what may raise or clear a
// system alarm: decoded RTU status, power-up, communication changes,
// activations sent, and the loss and return of the station's links.
#pragma once

#include <atomic>

#include <cstdint>

struct RtuRecord;

enum SystemAlarmEvent : uint32_t {
  kAlarmEventRtuStatus = 0,       // an RTU status reply was decoded (record)
  kAlarmEventWatchdogBack = 1,    // the station's own watchdog frame came back
  kAlarmEventWatchdogLost = 2,    // the watchdog count-down ran out
  kAlarmEventPowerUp = 3,         // an RTU reported a power-up (record)
  kAlarmEventIoBoardBack = 4,     // the I/O board works again
  kAlarmEventIoBoardFailed = 5,   // the I/O board failed
  kAlarmEventActivation = 6,      // an activation was transmitted (function code)
  kAlarmEventRtuComm = 7,         // an RTU's communication state changed (record)
  kAlarmEventIpServerLost = 8,    // the IP server link was lost
  kAlarmEventNq4100Lost = 9,      // a controller link stopped answering
  kAlarmEventSkyWaveLost = 10,    // the satellite gateway failed
  kAlarmEventCellModemLost = 11,  // the cell modem stopped answering
  kAlarmEventIpServerBack = 12,
  kAlarmEventNq4100Back = 13,
  kAlarmEventSkyWaveBack = 14,
  kAlarmEventCellModemBack = 15,
  kAlarmEventOutOfSync = 16,  // a received command's time stamp is out of step
};

// Evaluates every definition in service against the event: rtu is the RTU's
// record for events 0, 3 and 7 (else unused), functionCode the function of
// event 6. Raises, resets or updates the alarms and stores their state.
// True when the evaluation ran to its end; false with no definitions, a
// record file that cannot be opened, an RTU event without a record, or a
// failed status write. UI thread.
bool CheckSystemAlarms(const RtuRecord* rtu, uint32_t event, uint32_t functionCode = 0);

// Set by CheckSystemAlarms whenever it raises an alarm; the link server's
// "Get Statusbar" reports and clears it. Any thread.
extern std::atomic<bool> SystemAlarmRaisedForClients;
