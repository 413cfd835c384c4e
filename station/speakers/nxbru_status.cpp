#include "station/speakers/nxbru_status.h"

#include <cstring>

#include "platform/clock.h"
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
#include "station/speakers/nxbru_record.h"

namespace {

bool ValidStamp(const uint8_t* s) { return s[0] < 60 && s[1] < 24 && s[2] >= 1 && s[2] <= 31 && s[3] >= 1 && s[3] <= 12; }

RtuTimeStamp StampOf(const uint8_t* s) { return RtuTimeStamp{s[0], s[1], s[2], s[3]}; }

SYSTEMTIME* NxbruInputTime(RtuRecord& rec, uint8_t n) {
  return n >= 1 && n <= kNxbruInputs ? &NxbruInput(rec, n - 1u).changed : nullptr;
}
// No event for the firing (the input's own change is logged), sixteen inputs,
// any other number runs nothing, the change time of the input's own entry.
constexpr InputActionRules kNxbruInputRules{false, static_cast<uint8_t>(kNxbruInputs), true, NxbruInputTime};

// One decode: the record, the reply, the time of every change and the map code.
struct Decode {
  RtuRecord& rec;
  uint32_t unit;
  const uint8_t* r;  // kNxbruReplyBytes bytes
  SYSTEMTIME now{};
  uint8_t status = 2;

  void Event(int32_t code, uint32_t repeat, uint8_t sub = 0) { LogSystemEvent(code, unit, sub, &rec, repeat, 0, nullptr); }
};

}  // namespace

void DecodeNxbruStatus(HWND, DecodedLinkFrame* frame, uint32_t unit, uint8_t, uint8_t, uint8_t, RtuRecord* record) {
  if (frame == nullptr || record == nullptr) return;
  RtuRecord& rec = *record;
  // The decoder reads the first 42 bytes whatever the length: the work buffer
  // holds zeros past the bytes received.
  static_assert(sizeof frame->info >= kNxbruReplyBytes);
  const uint8_t* r = frame->info;
  Decode d{rec, unit, r};
  GetLocalTime(&d.now);
  const SYSTEMTIME& now = d.now;

  // 1, 2. The "Acked" lines and the reported type.
  ShowAckedLines();
  SetField(rec.unitTypeCopy, sizeof rec.unitTypeCopy, "Orvalent-NXBRU");

  // 3. The unit's time now.
  if (ValidStamp(r + 10)) {
    rec.lastReportStamp = StampOf(r + 10);
    RtuUtcToLocal(&rec.lastReportStamp, nullptr);
  } else {
    rec.unitClock = RtuTimeStamp{};
  }
  // 4. The time of the unit's last function (an invalid one keeps a stored stamp).
  const bool lastStampValid = ValidStamp(r + 14);
  if (lastStampValid) {
    rec.unitClock = StampOf(r + 14);
    RtuUtcToLocal(&rec.unitClock, nullptr);
  } else if (rec.unitClock.month == 0) {
    rec.unitClock = RtuTimeStamp{static_cast<uint8_t>(now.wMinute), static_cast<uint8_t>(now.wHour),
                                 static_cast<uint8_t>(now.wDay), static_cast<uint8_t>(now.wMonth)};
  }

  // 5. Local activation.
  const bool local = (r[1] & 0x02) != 0;
  const bool localPass = FieldIs(rec.localActivationText, sizeof rec.localActivationText, "Pass");
  if (local && !localPass) {
    SetField(rec.localActivationText, sizeof rec.localActivationText, "Pass");
    d.Event(31, 0);
    NxbruLocalActivationChangeTime(rec) = now;
  } else if (local) {
    d.Event(31, 1);
  } else if (!FieldIs(rec.localActivationText, sizeof rec.localActivationText, "Reset")) {
    SetField(rec.localActivationText, sizeof rec.localActivationText, "Reset");
    d.Event(30, 0);
    NxbruLocalActivationChangeTime(rec) = now;
  }

  // 6. Time synchronisation (bit 6 of byte 9), while the check is on.
  if (FieldIs(rec.timeCheckEnable, sizeof rec.timeCheckEnable, "ENABLED")) {
    if ((r[9] & 0x40) != 0) {
      d.status = 1;
      if (!FieldIs(rec.timeSyncText, sizeof rec.timeSyncText, "Fail")) {
        SetField(rec.timeSyncText, sizeof rec.timeSyncText, "Fail");
        NxbruTimeSyncChangeTime(rec) = now;
        d.Event(18, 0);
      } else {
        d.Event(18, 1);
      }
    } else if (!FieldIs(rec.timeSyncText, sizeof rec.timeSyncText, "Pass")) {
      SetField(rec.timeSyncText, sizeof rec.timeSyncText, "Pass");
      NxbruTimeSyncChangeTime(rec) = now;
      d.Event(17, 0);
    }
  }

  // 7. The unit has no audio current supervision.
  SetField(rec.audioCurrentText, sizeof rec.audioCurrentText, "Pass");

  // 8. SD memory card.
  if (rec.hasSdCard == 0) {
    rec.sdCardFault = 0;
  } else if (r[22] == 0) {
    d.status = 1;
    if (rec.sdCardFault == 0) {
      rec.sdCardFault = 1;
      NxbruSdCardChangeTime(rec) = now;
      d.Event(51, 0);
    } else {
      d.Event(51, 1);
    }
  } else if (rec.sdCardFault == 1) {
    rec.sdCardFault = 0;
    NxbruSdCardChangeTime(rec) = now;
    d.Event(50, 0);
  }

  // 9. Inputs: an event on every change of state.
  for (uint32_t i = 0; i < kNxbruInputs; ++i) {
    RtuStateBlock& in = NxbruInput(rec, i);
    const bool open = (r[25 + i] & 0x02) != 0;
    const bool wasOpen = (in.flags & kNxbruOpenBit) != 0;
    if (open && !wasOpen) {
      in.flags |= kNxbruOpenBit;
      in.changed = now;
      d.Event(81, 0, static_cast<uint8_t>(i + 1));
    } else if (!open && wasOpen) {
      in.flags &= static_cast<uint8_t>(~kNxbruOpenBit);
      in.changed = now;
      d.Event(82, 0, static_cast<uint8_t>(i + 1));
    }
    if (in.changed.wMonth == 0) in.changed = now;
  }
  // 10. Outputs: bit k of byte 41 set = closed.
  for (uint32_t k = 0; k < kNxbruOutputs; ++k) {
    RtuStateBlock& out = NxbruOutput(rec, k);
    const bool closed = (r[41] >> k & 1) != 0;
    const bool wasOpen = (out.flags & kNxbruOpenBit) != 0;
    if (closed && wasOpen) {
      out.flags &= static_cast<uint8_t>(~kNxbruOpenBit);
      out.changed = now;
      d.Event(84, 0, static_cast<uint8_t>(k + 1));
    } else if (!closed && !wasOpen) {
      out.flags |= kNxbruOpenBit;
      out.changed = now;
      d.Event(83, 0, static_cast<uint8_t>(k + 1));
    }
    if (out.changed.wMonth == 0) out.changed = now;
  }

  // 11. The input the unit reports as fired (a signed byte, 1..16; a negative
  // one reads as 128 and above, no input): its actions, on every report.
  RunInputActions(unit, rec, r[23], now, kNxbruInputRules);

  // 12. Values as reported.
  std::memcpy(rec.firmwareVersion, r + 18, sizeof rec.firmwareVersion);
  NxbruSavedVoiceCount(rec) = r[22];
  SetField(NxbruOptionBit7Text(rec), kNxbruOptionBit7TextSize, (r[1] & 0x80) != 0 ? "ENABLED" : "DISABLED");
  SetField(rec.timeEncryptionFlag, sizeof rec.timeEncryptionFlag, (r[1] & 0x20) != 0 ? "ENABLED" : "DISABLED");
  rec.runningFunction = r[7];
  rec.secondFunction = r[8];
  rec.statusValue2 = static_cast<uint32_t>(r[2] | r[3] << 8);  // alert count
  rec.statusValue1 = static_cast<uint32_t>(r[4] | r[5] << 8);  // cancel count

  // 13. Did the unit execute what the station last sent it?
  const uint8_t last = r[8];
  const uint8_t sent = LastActivatedCode(unit);
  uint8_t mask = 0;
  if (last != 255 && lastStampValid && IsRtuClockDrifted(rec, unit) != 0) mask |= 1;
  if (sent != 255 && last != sent && !local && !(sent == 0 && last == 245 && HasRtuDataChannel())) mask |= 2;

  // 14. The "Last Activation" fault.
  const bool failedToSoundOn = ActiveSettings != nullptr && ActiveSettings->failedToSoundCheck == 1;
  if (mask != 0 && failedToSoundOn) {
    d.status = 1;
    if (rec.lastActivationFlags == 0) {
      rec.lastActivationFlags = mask;
      NxbruLastActivationChangeTime(rec) = now;
      d.Event(35, 0);
    } else {
      d.Event(35, 1);
      rec.lastActivationFlags = mask;
    }
  } else if (rec.lastActivationFlags != 0) {
    rec.lastActivationFlags = 0;
    NxbruLastActivationChangeTime(rec) = now;
  }

  // 15, 16. Ambient level and the map.
  NxbruAmbientLevel(rec) = r[24];
  UpdateRtuMapState(d.status, unit, &rec);
}
