#include "station/speakers/nx400_status.h"

#include <array>
#include <charconv>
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
#include "station/speakers/nx400_record.h"

namespace {

// Per RTU (index RTU number): the last reply carried a valid last-function
// stamp. Kept per RTU so that one unit's reply never decides how another's
// missing stamp is handled. UI thread only.
std::array<uint8_t, kMaxRtus + 1> g_clockSeen{};

// Events of this decoder.
constexpr int32_t kEventPowerPass = 1, kEventIsoPowerFail = 2, kEventAudioCurrentPass = 5, kEventAudioCurrentFail = 6,
                  kEventTimeSyncPass = 17, kEventTimeSyncFail = 18, kEventLocalActivationReset = 30,
                  kEventLocalActivationOccurred = 31, kEventLastActivationFail = 35, kEventSdCardPass = 50,
                  kEventSdCardFail = 51;

bool ValidStamp(const RtuTimeStamp& s) {
  return s.minute < 60 && s.hour < 24 && s.day >= 1 && s.day <= 31 && s.month >= 1 && s.month <= 12;
}
RtuTimeStamp StampAt(const ReplyBytes& r, size_t at) { return {r[at], r[at + 1], r[at + 2], r[at + 3]}; }

template <size_t N>
bool Is(const char (&field)[N], std::string_view text) {
  return FieldIs(field, N, text);
}
template <size_t N>
void Set(char (&field)[N], std::string_view text) {
  SetField(field, N, text);
}

struct Decode {
  RtuRecord& rec;
  uint32_t unit;
  SYSTEMTIME now{};
  uint8_t status = 2;

  void Event(int32_t code, uint32_t repeat, uint8_t sub = 0) {
    LogSystemEvent(code, unit, sub, &rec, repeat, 0, nullptr);
  }
  void Red() { status = 1; }
};

}  // namespace

uint8_t Nx400ClockSeen(uint32_t unit) { return unit <= kMaxRtus ? g_clockSeen[unit] : 0; }
void ResetNx400ClockSeen() { g_clockSeen.fill(0); }

std::string Nx400AmplifierText(uint16_t thousandths) {
  char text[16] = {};
  const auto result =
      std::to_chars(text, text + sizeof text - 1, thousandths / 1000.0, std::chars_format::fixed, 2);
  std::string out(text, result.ptr);
  while (out.size() < 4) out.insert(out.begin(), '0');
  return out;
}

int32_t Nx400Thousandths(std::string_view text) {
  int64_t whole = 0;
  size_t i = 0;
  bool digits = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && whole < 1000000; ++i, digits = true) {
    whole = whole * 10 + (text[i] - '0');
  }
  int64_t fraction = 0;
  if (i < text.size() && text[i] == '.') {
    int64_t scale = 100;
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, digits = true) {
      fraction += (text[i] - '0') * scale;
      scale /= 10;
    }
  }
  return digits ? static_cast<int32_t>(whole * 1000 + fraction) : 0;
}

void DecodeNx400Status(HWND, DecodedLinkFrame* frame, uint32_t unit, uint8_t, uint8_t, uint8_t, RtuRecord* record) {
  if (frame == nullptr || record == nullptr || unit < 1 || unit > kMaxRtus) return;
  RtuRecord& rec = *record;
  // Bytes 1..30 are read as the buffer holds them: it is cleared before each frame.
  const ReplyBytes r(frame->info, 31, sizeof frame->info);
  Decode d{rec, unit};
  GetLocalTime(&d.now);
  const uint8_t options = r[1];
  const uint8_t last = r[8];
  const uint8_t inputEvent = r[9];
  const uint8_t bits = r[10];
  const uint8_t checks = r[11];
  const bool localActivation = (bits & 0x80) != 0;
  const bool suspended = (checks & 0x02) != 0;

  // 1. The acknowledgement lines.
  ShowAckedLines();

  // 2. The model that answered.
  Set(rec.unitTypeCopy, r[6] == '7' ? "Orvalent-NX35" : r[6] == '8' ? "LN300" : "Orvalent-NX400");

  // 3. Unit time.
  const RtuTimeStamp unitTime = StampAt(r, 12);
  if (ValidStamp(unitTime)) {
    rec.lastReportStamp = unitTime;
    RtuUtcToLocal(&rec.lastReportStamp, nullptr);
  } else {
    rec.unitClock = RtuTimeStamp{};
  }

  // 4. Time of the unit's last function.
  uint8_t& seen = g_clockSeen[unit];
  const RtuTimeStamp lastTime = StampAt(r, 16);
  if (ValidStamp(lastTime)) {
    rec.unitClock = lastTime;
    RtuUtcToLocal(&rec.unitClock, nullptr);
    seen = 1;
  } else if (seen == 1 || rec.unitClock.month == 0) {
    seen = 0;
    rec.unitClock = {static_cast<uint8_t>(d.now.wMinute), static_cast<uint8_t>(d.now.wHour),
                     static_cast<uint8_t>(d.now.wDay), static_cast<uint8_t>(d.now.wMonth)};
  }

  // 5. Local activation.
  if (localActivation) {
    if (!Is(rec.localActivationText, "Pass")) {
      Set(rec.localActivationText, "Pass");
      d.Event(kEventLocalActivationOccurred, 0);
      nx400::LocalActivationChangeTime(rec) = d.now;
    } else {
      d.Event(kEventLocalActivationOccurred, 1);
    }
  } else if (!Is(rec.localActivationText, "Reset")) {
    Set(rec.localActivationText, "Reset");
    d.Event(kEventLocalActivationReset, 0);
    nx400::LocalActivationChangeTime(rec) = d.now;
  }

  // 6. Time synchronisation, while the time check is on.
  if (Is(rec.timeCheckEnable, "ENABLED")) {
    if ((checks & 0x01) != 0) {
      d.Red();
      if (!Is(rec.timeSyncText, "Fail")) {
        Set(rec.timeSyncText, "Fail");
        nx400::TimeSyncChangeTime(rec) = d.now;
        d.Event(kEventTimeSyncFail, 0);
      } else {
        d.Event(kEventTimeSyncFail, 1);
      }
    } else if (!Is(rec.timeSyncText, "Pass")) {
      Set(rec.timeSyncText, "Pass");
      nx400::TimeSyncChangeTime(rec) = d.now;
      d.Event(kEventTimeSyncPass, 0);
    }
  }

  // 7. Audio current.
  if (nx400::NoAudioCurrentSensing(rec)) {
    Set(rec.audioCurrentText, "Reset");
  } else if (!suspended) {
    if ((bits & 0x40) != 0) {
      Set(rec.audioCurrentText, "Pass");
      if (last != 255 && rec.audioCurrentLatch != 0) {
        d.Event(kEventAudioCurrentPass, 0);
        rec.audioCurrentLatch = 0;
        nx400::AudioCurrentChangeTime(rec) = d.now;
      }
    } else if (last != 255) {
      Set(rec.audioCurrentText, "Fail");
      d.Red();
      if (rec.audioCurrentLatch == 0) {
        rec.audioCurrentLatch = 1;
        d.Event(kEventAudioCurrentFail, 0);
        nx400::AudioCurrentChangeTime(rec) = d.now;
      } else {
        d.Event(kEventAudioCurrentFail, 1);
      }
    } else if (!Is(rec.audioCurrentText, "Reset")) {
      Set(rec.audioCurrentText, "Reset");
      nx400::AudioCurrentChangeTime(rec) = d.now;
    }
  }

  // 8. SD memory card.
  uint8_t& sdLatch = nx400::SdCardFailLatch(rec);
  if (nx400::SdCardMonitor(rec) == 0) {
    sdLatch = 0;
  } else if (r[24] == 1) {
    d.Red();
    if (sdLatch == 0) {
      sdLatch = 1;
      nx400::SdCardChangeTime(rec) = d.now;
      d.Event(kEventSdCardFail, 0);
    } else {
      d.Event(kEventSdCardFail, 1);
    }
  } else if (sdLatch == 1) {
    sdLatch = 0;
    nx400::SdCardChangeTime(rec) = d.now;
    d.Event(kEventSdCardPass, 0);
  }

  // 9. Isolated power: event 2 new on failure and a repeat on every later
  // report while failed. The return is a power pass (event 1, which clears the
  // failures it ends): the reply reports no main power of its own, so nothing
  // else can hold the power failed.
  const bool isoFailed = (bits & 0x10) != 0;
  uint8_t& iso = nx400::IsoPowerFail(rec);
  if (isoFailed != (iso != 0)) {
    iso = isoFailed ? 1 : 0;
    nx400::IsoPowerChangeTime(rec) = d.now;
    if (isoFailed) {
      d.Event(kEventIsoPowerFail, 0);
      d.Red();
    } else {
      d.Event(kEventPowerPass, 0);
    }
  } else if (isoFailed) {
    d.Event(kEventIsoPowerFail, 1);
    d.Red();
  }

  // 10. Input states: no event, no action.
  for (uint32_t i = 1; i <= nx400::kInputs; ++i) {
    const uint8_t state = (bits >> (i - 1) & 1) != 0 ? 1 : 0;
    if (state != nx400::InputState(rec, i)) {
      nx400::InputState(rec, i) = state;
      nx400::InputChangeTime(rec, i) = d.now;
    }
  }

  // 11. The input that fired: event 82 and, for inputs 1..4, the change time,
  // the sound and the call request; the template message and the activation
  // template for any input, on every report that carries it.
  RunInputActions(unit, rec, inputEvent, d.now, kNx400InputRules);

  // 12. Firmware, saved messages, options, functions and counters.
  std::memcpy(rec.firmwareVersion, frame->info + 20, 4);
  nx400::SavedVoiceCount(rec) = r[24];
  SetField(nx400::OptionBit7Text(rec), nx400::kOptionBit7TextSize, (options & 0x80) != 0 ? "ENABLED" : "DISABLED");
  Set(rec.timeEncryptionFlag, (options & 0x20) != 0 ? "ENABLED" : "DISABLED");
  rec.runningFunction = r[7];
  rec.secondFunction = last;
  rec.statusValue2 = r.Le16(2);  // alert count
  rec.statusValue1 = r.Le16(4);  // cancel count

  // 13. Last activation, unless this report suspends the check.
  if (!suspended) {
    uint8_t mask = 0;
    if (last != 255) {
      if (seen == 1 && IsRtuClockDrifted(rec, unit) != 0) mask |= 1;
      if (Is(rec.audioCurrentText, "Fail")) mask |= 4;
    }
    const uint8_t sent = LastActivatedCode(unit);
    if (sent != 255 && last != sent && !localActivation && !(sent == 0 && last == 245 && HasRtuDataChannel())) {
      mask |= 2;
    }
    const bool failedToSoundOn = ActiveSettings != nullptr && ActiveSettings->failedToSoundCheck == 1;
    if (mask != 0 && failedToSoundOn) {
      d.Red();
      if (rec.lastActivationFlags == 0) {
        rec.lastActivationFlags = mask;
        nx400::LastActivationChangeTime(rec) = d.now;
        d.Event(kEventLastActivationFail, 0);
      } else {
        d.Event(kEventLastActivationFail, 1);
        rec.lastActivationFlags = mask;
      }
    } else if (rec.lastActivationFlags != 0) {
      rec.lastActivationFlags = 0;
      nx400::LastActivationChangeTime(rec) = d.now;
    }
  }

  // 14. Ambient level, spare byte, amplifier 1's voltage and current.
  nx400::AmbientSoundLevel(rec) = r[30];
  nx400::SpareStatusByte(rec) = r[29];
  RtuStatusEntry& amp = AmplifierEntry(rec, 1);
  SetField(AmplifierVoltageText(amp), kAmplifierValueText, Nx400AmplifierText(r.Le16(25)));
  SetField(AmplifierCurrentText(amp), kAmplifierValueText, Nx400AmplifierText(r.Le16(27)));

  // 15. Map state.
  UpdateRtuMapState(d.status, unit, &rec);
}
