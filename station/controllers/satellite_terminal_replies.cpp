/*
 * Handles the replies of the DIV-800 satellite terminal. A status reply is written into the
 * caller's RTU record; changes against the stored values set change times and log events, and the
 * resulting state goes to the map. Identify and configuration replies leave the records alone:
 * each fills a local table, and only when the reply completes the awaited request does the table
 * go to its window. Otherwise it is logged and dropped.
 */
#include "station/controllers/satellite_terminal_replies.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/clock.h"
#include "station/controllers/decoder_helpers.h"
#include "station/core/base_record.h"
#include "station/core/error_log.h"
#include "station/core/rtu_record.h"
#include "station/core/station_globals.h"
#include "station/core/time_helpers.h"
#include "station/link/command_log.h"
#include "station/link/read_back_hand_over.h"
#include "station/link/rtu_replies.h"
#include "station/logs/system_log.h"

namespace {

constexpr char kSource[] = "div-800";

// The terminal's conditions are stored as all ones or zero, so they must be compared with
// Flag(bit) and not with 1.
uint32_t Flag(bool set) { return set ? 0xFFFFFFFFu : 0u; }

// Relay times: the value in half seconds as seconds, "%-5.1f", cut to its field.
template <size_t N>
void Seconds(char (&field)[N], double seconds) {
  std::snprintf(field, N, "%-5.1f", seconds);
}

}  // namespace

void DecodeSatelliteTerminalStatus(const uint8_t* info, int32_t infoLength, uint32_t unit, RtuRecord* record) {
  if (info == nullptr || record == nullptr || unit < 1 || unit > kMaxRtus) return;
  RtuRecord& rec = *record;
  // The bound is that of a frame's info array, so info must point to such an array.
  const ReplyBytes r(info, infoLength, sizeof(DecodedLinkFrame::info));
  SYSTEMTIME now;
  GetLocalTime(&now);
  // Stays 2 unless a fault below makes it 1. Nothing sets it back, so a single fault decides the
  // map state.
  uint8_t status = 2;
  const auto event = [&](int32_t code, uint32_t repeat) { LogSystemEvent(code, unit, 0, &rec, repeat, 0, nullptr); };

  ShowAckedLines();
  SetField(rec.unitTypeCopy, sizeof rec.unitTypeCopy, r[1] == '3' ? "DIV-800" : "Invalid");
  TerminalValue(rec, kTerminalCancelCount) = r.Le16(2);
  TerminalValue(rec, kTerminalAlertCount) = r.Le16(4);
  TerminalValue(rec, kTerminalQuietTestCount) = r.Le16(6);
  rec.runningFunction = r[8];
  rec.secondFunction = r[9];
  // 255 means no known function. It is stored all the same, but audio failures are then not
  // counted.
  const bool functionKnown = r[9] != 255;

  const RtuTimeStamp stamp{r[10], r[11], r[12], r[13]};
  // Day and month start at 1, so an all-zero stamp is refused.
  const bool stampValid =
      stamp.minute < 60 && stamp.hour < 24 && stamp.day >= 1 && stamp.day <= 31 && stamp.month >= 1 && stamp.month <= 12;
  if (stampValid) {
    rec.unitClock = stamp;
    RtuUtcToLocal(&rec.unitClock, nullptr);
  } else if (rec.unitClock.month == 0) {
    // A stored stamp is kept; an empty one becomes now.
    rec.unitClock = {static_cast<uint8_t>(now.wMinute), static_cast<uint8_t>(now.wHour), static_cast<uint8_t>(now.wDay),
                     static_cast<uint8_t>(now.wMonth)};
  }
  for (size_t i = 0; i < 4; ++i) rec.firmwareVersion[i] = r[14 + i];
  TerminalValue(rec, kTerminalDcInputRaw) = r.Le16(18);

  // One condition per bit: 0 audio current, 1 to 3 the digital inputs, 4 main power, 5 isolated
  // power. For the audio and power bits, set means failed.
  const uint8_t bits = r[20];
  const auto bit = [&](int b) { return (bits >> b & 1) != 0; };
  SYSTEMTIME* const changed = rec.changeTimes;

  // Audio current: the stored condition follows the bit; a failure counts only
  // with a known function and is latched, so that its first report with one is
  // a new event, the later ones repeats, and its end one pass.
  TerminalValue(rec, kTerminalAudioCurrentFlag) = Flag(bit(0));
  // While the function is unknown the latch keeps its value: a failure reported before and after
  // such a reply logs event 6 as new, then as a repeat.
  uint32_t& audioLatch = rec.audioCurrentLatch;
  if (functionKnown && bit(0)) {
    status = 1;
    if (audioLatch == 0) {
      audioLatch = 1;
      event(6, 0);
      rec.furtherChangeTimes[kAudioCurrentChangeTime] = now;
    } else {
      event(6, 1);
    }
  } else if (functionKnown && audioLatch != 0) {
    audioLatch = 0;
    event(5, 0);
    rec.furtherChangeTimes[kAudioCurrentChangeTime] = now;
  }

  for (uint32_t k = 0; k < 3; ++k) {
    uint32_t& input = TerminalValue(rec, kTerminalDigitalInput0, k);
    if (input != Flag(bit(1 + static_cast<int>(k)))) {
      // Inputs only get a new change time; they log no event and do not affect the status.
      input = Flag(bit(1 + static_cast<int>(k)));
      changed[kInputChangeTime0 + k] = now;
    }
  }

  uint32_t& power = TerminalValue(rec, kTerminalPowerFlag);
  // The stored flag tells a new failure from a lasting one: the first logs event 2 with repeat 0,
  // later replies repeat 1. Event 1 marks the recovery.
  if (power != Flag(bit(4))) {
    power = Flag(bit(4));
    changed[kPowerChangeTime] = now;
    if (bit(4)) {
      event(2, 0);
      status = 1;
    } else {
      event(1, 0);
    }
  } else if (bit(4)) {
    event(2, 1);
    status = 1;
  }

  uint32_t& isoPower = TerminalValue(rec, kTerminalIsoPowerFlag);
  if (isoPower != Flag(bit(5))) {
    isoPower = Flag(bit(5));
    changed[kTerminalIsoPowerChangeTime] = now;
    if (bit(5)) {
      event(2, 0);
      status = 1;
    } else if (!bit(4)) {
      // Isolated power recovered: a pass only while the main power is good too.
      event(1, 0);
    }
  } else if (bit(5)) {
    event(2, 1);
    status = 1;
  }

  uint8_t flags = 0;
  // Without a valid stamp unitClock holds an older time or this computer's own, which says nothing
  // about drift.
  if (stampValid && IsRtuClockDrifted(rec, unit) != 0) flags |= 1;
  const uint8_t sent = LastActivatedCode(unit);
  // 255 means there is no sent code to compare.
  if (sent != 255 && sent != r[9]) flags |= 2;
  // The reasons add up: a drifted clock (1) with an audio failure (4) stores 5.
  if (functionKnown && bit(0)) flags |= 4;
  if (flags != 0 && ActiveSettings != nullptr && ActiveSettings->failedToSoundCheck == 1) {
    status = 1;
    // Only the step from no reason to some reason is a new event and sets the change time. If 1
    // later becomes 5, that is a repeat and the time stays.
    if (rec.lastActivationFlags == 0) {
      rec.lastActivationFlags = flags;
      changed[kLastActivationChangeTime] = now;
      event(35, 0);
    } else {
      event(35, 1);
      rec.lastActivationFlags = flags;
    }
  } else if (rec.lastActivationFlags != 0) {
    rec.lastActivationFlags = 0;
    changed[kLastActivationChangeTime] = now;
  }
  SetField(rec.localActivationText, sizeof rec.localActivationText, "Reset");
  // Comes last, as it takes the status gathered above and the finished record.
  UpdateRtuMapState(status, unit, &rec);
}

void HandleSatelliteTerminalIdentify(DecodedLinkFrame* frame, int32_t) {
  if (frame == nullptr) return;
  ParameterReport report;
  std::memset(&report, 0, sizeof report);
  // Another model character leaves the name empty; the report is still shown if it was awaited.
  if (frame->info[1] == '3') SetField(report.unitTypeName, sizeof report.unitTypeName, "DIV-800");
  // The table goes out only after the command is completed; a refused reply leaves the window as
  // it was.
  if (!CompleteAwaitedReplyOfKind(*frame, 5)) {
    LogError("Identify reply that answers no read-parameters command, dropped", __LINE__, kSource);
    return;
  }
  SendReadBackTable(LinkWindow::kConfig, &report);
}

void HandleSatelliteTerminalConfig(DecodedLinkFrame* frame, int32_t infoLength) {
  if (frame == nullptr) return;
  const ReplyBytes r(frame->info, infoLength, sizeof frame->info);
  ControllerProgramEntry table[kControllerProgramEntries];
  // The table is handed over as a block, so no byte may be left unset.
  std::memset(table, 0, sizeof table);
  for (uint32_t i = 0; i < kControllerProgramEntries; ++i) {
    ControllerProgramEntry& e = table[i];
    std::snprintf(e.entryNumber, sizeof e.entryNumber, "%u", i + 1);
    for (uint32_t relay = 0; relay < 4; ++relay) {
      // After four leading bytes each entry takes 32, eight per relay: relay 3 of entry 2 starts
      // at 4 + 32 + 16 = 52.
      const size_t at = 4 + 32 * i + 8 * relay;
      const uint16_t initialOff = r.Le16(at);
      const uint16_t initialOn = r.Le16(at + 2);
      const uint8_t on = r[at + 4];
      const uint8_t off = r[at + 5];
      const uint16_t total = r.Le16(at + 6);
      // The division makes the difference: 5 half seconds give 5 / 2 = 2, shown as "2.0", here,
      // but 5 / 2.0 = 2.5 for relay 4.
      if (relay < 3) {
        // Relays 1 to 3 in whole seconds (the half second dropped).
        Seconds(e.initialOff[relay], initialOff / 2);
        Seconds(e.initialOn[relay], initialOn / 2);
        Seconds(e.on[relay], on / 2);
        Seconds(e.off[relay], off / 2);
        Seconds(e.total[relay], total / 2);
      } else {
        Seconds(e.initialOff[3], initialOff / 2.0);
        Seconds(e.relay4InitialOn, initialOn / 2.0);
        Seconds(e.relay4On, on / 2.0);
        Seconds(e.relay4Off, off / 2.0);
        Seconds(e.relay4Total, total / 2.0);
      }
    }
  }
  // Decoding first is harmless, since the table is local until it is sent.
  if (!CompleteAwaitedReplyOfKind(*frame, 6)) {
    LogError("Configuration reply that answers no read-configuration request, dropped", __LINE__, kSource);
    return;
  }
  SendReadBackTable(LinkWindow::kProgram, table);
}
