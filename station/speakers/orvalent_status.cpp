/*
 * Turns one status reply into changes of the unit's record, log events and a map state. Fields are
 * taken from fixed byte positions, and most conditions are compared with the text or latch already
 * in the record, so that a change can be told from a condition that persists. The order matters:
 * the clock and audio steps run before the last-activation mask that reads their results, and the
 * map is updated last, when the faults found on the way have settled the status code.
 */
#include "station/speakers/orvalent_status.h"

#include <cstring>

#include "platform/clock.h"
#include "platform/text.h"
#include "station/controllers/decoder_helpers.h"
#include "station/core/base_record.h"
#include "station/core/channel_settings.h"
#include "station/core/rtu_record.h"
#include "station/core/station_globals.h"
#include "station/core/time_helpers.h"
#include "station/link/command_log.h"
#include "station/link/rtu_replies.h"
#include "station/logs/system_log.h"
#include "station/speakers/input_actions.h"
#include "station/speakers/ip_unit_record.h"

namespace {

// As the last function it means none; as the code last sent it switches off the comparison in step
// 14.
constexpr uint8_t kNoFunction = 255;
constexpr uint8_t kPublicAddress = 245;

// One reply's decoding: the record, the reply's local time and the status code.
struct Decode {
  // A reference, so events are logged with the record as changed up to that moment.
  RtuRecord& rec;
  uint32_t unit;
  SYSTEMTIME now;
  // Starts at 2 and is lowered to 1 by a fault; no later step raises it again.
  uint8_t status = 2;

  // repeat is 0 when the condition is new and 1 when it was already in force at the previous
  // report.
  void Event(int32_t code, uint32_t repeat, uint8_t subCode = 0) {
    LogSystemEvent(code, unit, subCode, &rec, repeat, 0, nullptr);
  }
  bool Is(const char* field, size_t size, const char* text) const { return FieldIs(field, size, text); }
};

}  // namespace

void DecodeOrvalentStatus(HWND, DecodedLinkFrame* frame, uint32_t unit, uint8_t, uint8_t, int32_t infoLength,
                          RtuRecord* record) {
  // The unit number is checked before it is used for logging, input actions and the last-sent
  // lookup; a rejected call leaves the record untouched.
  if (frame == nullptr || record == nullptr || unit < 1 || unit > kMaxRtus) return;
  RtuRecord& rec = *record;
  Decode d{rec, unit, {}};
  GetLocalTime(&d.now);
  const ReplyBytes r(frame->info, infoLength, sizeof frame->info);
  const uint8_t flags = r[1];
  const uint8_t last = r[8];
  const uint8_t states = r[9];
  const bool localActivation = (flags & 0x02) != 0;

  // 1. The acknowledgement lines.
  ShowAckedLines();
  // 2. The unit type as reported.
  SetField(rec.unitTypeCopy, sizeof rec.unitTypeCopy, platform::FieldText(rec.unitType, sizeof rec.unitType));

  // 3. Unit time now.
  const RtuTimeStamp unitTime = UnitStampAt(r, 10);
  if (ValidUnitStamp(unitTime)) {
    rec.lastReportStamp = unitTime;
    RtuUtcToLocal(&rec.lastReportStamp, nullptr);
  } else {
    // A zero month marks the clock as unset. If the last-function stamp is invalid too, step 4
    // therefore fills it with the local time of this reply.
    rec.unitClock = RtuTimeStamp{};
  }
  // 4. Time of the unit's last function; a clock never set (or just cleared)
  // takes now, a set one is kept.
  const RtuTimeStamp lastTime = UnitStampAt(r, 14);
  const bool lastTimeValid = ValidUnitStamp(lastTime);
  if (lastTimeValid) {
    rec.unitClock = lastTime;
    RtuUtcToLocal(&rec.unitClock, nullptr);
  } else if (rec.unitClock.month == 0) {
    rec.unitClock = StampOf(d.now);
  }

  // 5. Local activation.
  char* local = rec.localActivationText;
  const size_t localSize = sizeof rec.localActivationText;
  if (localActivation) {
    // The stored text is the memory of the previous report: the first activation stamps the change
    // time, later ones log a repeat and keep that time.
    if (!d.Is(local, localSize, "Pass")) {
      SetField(local, localSize, "Pass");
      d.Event(31, 0);
      rec.furtherChangeTimes[kLocalActivationChangeTime] = d.now;
    } else {
      d.Event(31, 1);
    }
  } else if (!d.Is(local, localSize, "Reset")) {
    SetField(local, localSize, "Reset");
    d.Event(30, 0);
    rec.furtherChangeTimes[kLocalActivationChangeTime] = d.now;
  }

  // 6. Time synchronisation, while the check is on.
  if (d.Is(rec.timeCheckEnable, sizeof rec.timeCheckEnable, "ENABLED")) {
    char* sync = rec.timeSyncText;
    const size_t syncSize = sizeof rec.timeSyncText;
    // Bit 7 set means the unit's time is out of step. With the check switched off, neither the
    // text nor the status code is touched.
    if ((states & 0x80) != 0) {
      d.status = 1;
      if (!d.Is(sync, syncSize, "Fail")) {
        SetField(sync, syncSize, "Fail");
        rec.changeTimes[kTimeSyncChangeTime] = d.now;
        d.Event(18, 0);
      } else {
        d.Event(18, 1);
      }
    } else if (!d.Is(sync, syncSize, "Pass")) {
      SetField(sync, syncSize, "Pass");
      rec.changeTimes[kTimeSyncChangeTime] = d.now;
      d.Event(17, 0);
    }
  }

  // 7. Audio current; a last function of none makes a cleared bit "Reset".
  char* audio = rec.audioCurrentText;
  const size_t audioSize = sizeof rec.audioCurrentText;
  if ((states & 0x40) != 0) {
    SetField(audio, audioSize, "Pass");
    // The latch is 1 from a logged failure until its recovery is logged. If the bit is set while
    // the last function is none, the text becomes "Pass" but the latch waits for a report that
    // carries a function.
    if (last != kNoFunction && rec.audioCurrentLatch != 0) {
      d.Event(5, 0);
      rec.audioCurrentLatch = 0;
      rec.furtherChangeTimes[kAudioCurrentChangeTime] = d.now;
    }
  } else if (last != kNoFunction) {
    SetField(audio, audioSize, "Fail");
    d.status = 1;
    if (rec.audioCurrentLatch == 0) {
      rec.audioCurrentLatch = 1;
      d.Event(6, 0);
      rec.furtherChangeTimes[kAudioCurrentChangeTime] = d.now;
    } else {
      d.Event(6, 1);
    }
  } else if (!d.Is(audio, audioSize, "Reset")) {
    // The latch is left alone here, so a failure that returns after "Reset" without a pass in
    // between is logged as a repeat.
    SetField(audio, audioSize, "Reset");
    rec.furtherChangeTimes[kAudioCurrentChangeTime] = d.now;
  }

  // 8. SD memory card.
  uint8_t& sdLatch = SdCardFailLatch(rec);
  if (SdCardMonitor(rec) == 0) {
    // Without monitoring the latch is dropped silently, so that switching it on later does not
    // begin with a recovery event for an old failure.
    sdLatch = 0;
  } else if (r[22] == 0) {
    // Byte 22 is also stored as the saved voice count in step 11; a count of zero is what is taken
    // as the card failure.
    d.status = 1;
    if (sdLatch == 0) {
      sdLatch = 1;
      rec.changeTimes[kSdCardChangeTime] = d.now;
      d.Event(51, 0);
    } else {
      d.Event(51, 1);
    }
  } else if (sdLatch == 1) {
    sdLatch = 0;
    rec.changeTimes[kSdCardChangeTime] = d.now;
    d.Event(50, 0);
  }

  // 9. Input states: no event, no action.
  for (uint32_t i = 1; i <= 6; ++i) {
    // Input 1 is bit 0 and input 6 is bit 5; bits 6 and 7 were used for audio and time. A states
    // byte of 0x05 makes inputs 1 and 3 active.
    const uint8_t active = (states >> (i - 1)) & 1;
    if (InputState(rec, i) != active) {
      InputState(rec, i) = active;
      InputChangeTime(rec, i) = d.now;
    }
  }

  // 10. The input that fired: its actions, on every report that carries it.
  RunInputActions(unit, rec, r[23], d.now, kOrvalentInputRules);

  // 11 .. 13. Firmware, saved messages, options, functions and counts.
  for (size_t i = 0; i < 4; ++i) rec.firmwareVersion[i] = r[18 + i];
  SavedVoiceCount(rec) = r[22];
  SetField(OptionBit7Text(rec), kOptionBit7TextSize, (flags & 0x80) != 0 ? "ENABLED" : "DISABLED");
  SetField(rec.timeEncryptionFlag, sizeof rec.timeEncryptionFlag, (flags & 0x20) != 0 ? "ENABLED" : "DISABLED");
  rec.runningFunction = r[7];
  LastFunction(rec) = last;
  // The low byte comes first: bytes 2 and 3 of 0x2C, 0x01 give 300.
  AlertCount(rec) = r.Le16(2);
  CancelCount(rec) = r.Le16(4);

  // 14. The last-activation fault mask.
  uint8_t mask = 0;
  if (last != kNoFunction) {
    // Without a valid last-function stamp, unitClock holds an older time or the local time, which
    // says nothing about this activation. The mask bits add up: drift and failed audio together
    // give 5.
    if (lastTimeValid && IsRtuClockDrifted(rec, unit) != 0) mask |= 1;
    if (d.Is(audio, audioSize, "Fail")) mask |= 4;
  }
  const uint8_t sent = LastActivatedCode(unit);
  // Bit 2 marks a unit whose last function is not the one last sent to it: sent 3 and reported 5
  // sets it. A local activation explains the difference and is exempt, as is a sent code of 0 when
  // the unit reports 245 or 255 and an RTU data channel exists.
  if (sent != kNoFunction && sent != kPublicAddress && last != sent && !localActivation &&
      !(sent == 0 && (last == kPublicAddress || last == kNoFunction) && HasRtuDataChannel())) {
    mask |= 2;
  }

  // 15. Ambient sound level, when the reply carries it.
  AmbientSoundLevel(rec) = r.length() >= 25 ? r[24] : 0;

  // 16. Last activation.
  const bool checkOn = ActiveSettings != nullptr && ActiveSettings->failedToSoundCheck == 1;
  if (mask != 0 && checkOn) {
    d.status = 1;
    // Any earlier fault makes this a repeat, even a different one: a mask going from 1 to 4 logs a
    // repeat and keeps the original change time.
    const bool repeat = rec.lastActivationFlags != 0;
    rec.lastActivationFlags = mask;
    if (!repeat) rec.changeTimes[kLastActivationChangeTime] = d.now;
    d.Event(35, repeat ? 1 : 0);
  } else if (rec.lastActivationFlags != 0) {
    // Reached with a zero mask and also when the check has been switched off; the fault is cleared
    // without an event.
    rec.lastActivationFlags = 0;
    rec.changeTimes[kLastActivationChangeTime] = d.now;
  }

  // 17. Map state.
  UpdateRtuMapState(d.status, unit, &rec);
}
