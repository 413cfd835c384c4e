/*
 * Decodes one status reply from a siren unit into its station record, logs events for what changed
 * and reports a map state. DecodeSirenStatusReply works in numbered steps on a Decode object,
 * which carries the record, the reply bytes, the current time and the map status. Its helper
 * methods compare a new reading with the text or latch kept in the record, so the record doubles
 * as the memory between replies. Order matters: later steps read texts, latches and counts that
 * earlier ones set. Amplifier 1's readings also go to polllog.dat, and the map is updated last,
 * once every check has had its chance to turn the status red.
 */
#include "station/controllers/siren_status_decoder.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/text.h"
#include "station/controllers/decoder_helpers.h"
#include "station/core/base_record.h"
#include "station/core/rtu_record.h"
#include "station/core/station_globals.h"
#include "station/core/time_helpers.h"
#include "station/link/command_log.h"
#include "station/link/neighbour_services.h"
#include "station/link/rtu_replies.h"
#include "station/logs/csv_logs.h"
#include "station/logs/system_log.h"
#include "station/core/rtu_ini.h"

namespace {

// Posted to the staging window with the unit number and reply byte 61.
constexpr UINT kStagingMessage = WM_USER + 4;

bool IsControllerType(uint8_t t) {
  return t <= 3 || t == 12 || t == 13 || t == 14 || t == 16 || t == 17;
}
// Whatever is neither a controller nor type 52 lands here, so a code missing from the type table,
// such as 15, is also handled as an array.
bool IsArrayType(uint8_t t) { return !IsControllerType(t) && t != 52; }
// Checks each field's range on its own, without comparing the day with the month's length. An
// all-zero stamp fails, because day and month start at 1.
bool ValidStamp(const RtuTimeStamp& s) {
  return s.minute < 60 && s.hour < 24 && s.day >= 1 && s.day <= 31 && s.month >= 1 && s.month <= 12;
}

int64_t ConfigInt(uint32_t unit, const char16_t* key) {
  char16_t value[64] = {};
  AccessRtuConfigIni(0, unit, key, value, sizeof value);
  return platform::ParseInt(std::u16string_view(value));
}

// One decode: the record, the reply, the time of every change and the map code.
struct Decode {
  RtuRecord& rec;
  uint32_t unit;
  ReplyBytes r;
  SYSTEMTIME now{};
  // Starts at 2 and drops to 1 on the first Red(). No step raises it again, so one failing check
  // is enough to decide the map state.
  uint8_t status = 2;
  // True when the reply's last-function byte is not 255. Checks that mean something only after an
  // activation depend on it.
  bool functionRan = false;

  // A repeat of 0 marks a change and 1 a fault that is still present. The amplifier checks pass
  // the zero-based amplifier index as sub.
  void Event(int32_t code, uint32_t repeat, uint8_t sub = 0) {
    LogSystemEvent(code, unit, sub, &rec, repeat, 0, nullptr);
  }
  void Red() { status = 1; }

  // Two-state text: the bad text once with an event, then a repeat each reply.
  template <size_t N>
  void TwoState(char (&text)[N], SYSTEMTIME& changed, bool good, const char* goodText, const char* badText,
                int32_t goodEvent, int32_t badEvent, bool redWhenBad = true) {
    // The stored text is the previous state. A text that matches neither word, such as "Reset",
    // therefore counts as a change whichever way the reading goes. Red() runs on every bad reply
    // because the status starts afresh with each decode, while the change time stays at the moment
    // the fault began.
    if (!good) {
      if (redWhenBad) Red();
      if (!FieldIs(text, N, badText)) {
        SetField(text, N, badText);
        changed = now;
        Event(badEvent, 0);
      } else {
        Event(badEvent, 1);
      }
    } else if (!FieldIs(text, N, goodText)) {
      SetField(text, N, goodText);
      changed = now;
      Event(goodEvent, 0);
    }
  }
  template <size_t N>
  void PassFail(char (&text)[N], SYSTEMTIME& changed, bool good, int32_t goodEvent, int32_t badEvent,
                bool redWhenBad = true) {
    TwoState(text, changed, good, "Pass", "Fail", goodEvent, badEvent, redWhenBad);
  }

  // A text that fails only while the unit ran a function, with its latch.
  template <size_t N>
  void FunctionDependent(char (&text)[N], uint32_t& latch, SYSTEMTIME& changed, bool good, int32_t goodEvent,
                         int32_t badEvent, uint32_t badLatch = 1) {
    // The text is rewritten on every reply, so the latch, not the text, remembers a reported
    // fault. A good reading without a function run shows "Pass" but leaves the latch set; the
    // restore event waits for a reply in which a function ran.
    if (good) {
      SetField(text, N, "Pass");
      if (functionRan && latch != 0) {
        Event(goodEvent, 0);
        latch = 0;
        changed = now;
      }
      return;
    }
    // A bad reading without a function run proves nothing, so it shows "Reset" with no event and
    // no red status. The latch is left alone.
    SetField(text, N, "Reset");
    if (!functionRan) return;
    SetField(text, N, "Fail");
    Red();
    if (latch == 0) {
      // badLatch lets a caller record which kind of failure it was. The value is stored on the
      // first failure only; repeats keep it.
      latch = badLatch;
      Event(badEvent, 0);
      changed = now;
    } else {
      Event(badEvent, 1);
    }
  }

  // A latch alone.
  void LatchOnly(uint8_t& latch, SYSTEMTIME& changed, bool good, int32_t goodEvent, int32_t badEvent) {
    // For checks with no text in the record: the latch alone tells a new fault from a repeated
    // one, and a good reading logs an event only if it ends a fault.
    if (!good) {
      Red();
      if (latch == 0) {
        latch = 1;
        changed = now;
        Event(badEvent, 0);
      } else {
        Event(badEvent, 1);
      }
    } else if (latch != 0) {
      latch = 0;
      changed = now;
      Event(goodEvent, 0);
    }
  }
};

// Reads four consecutive bytes in the order minute, hour, day, month. Nothing is checked here;
// callers pass the result to ValidStamp before using it.
void ReadStamp(const ReplyBytes& r, size_t at, RtuTimeStamp* out) {
  out->minute = r[at];
  out->hour = r[at + 1];
  out->day = r[at + 2];
  out->month = r[at + 3];
}

// Voltage and current texts of amplifier k from raw bytes, single precision.
void Measure(RtuStatusEntry& e, uint8_t type, bool scaled, uint8_t lastFunction, uint8_t rv, uint8_t rc, bool high) {
  const float v = static_cast<float>(rv);
  const float c = static_cast<float>(rc);
  float volts = 0.0f;
  float amps = 0.0f;
  // A raw zero stays 0.0. Without this test the last formula would show its 1.6 V offset for an
  // amplifier that reports nothing. Raw 120 gives 120 / 3.6429 = 32.94 V when scaled, and 120 /
  // 8.5 + 1.6 = 15.72 V otherwise.
  if (rv != 0) {
    if (!high && type == 47) {
      volts = v / 17.0f;
    } else if (!high && type == 48) {
      const float x = v * 30.0f;
      volts = x / 255.0f;
    } else if (scaled) {
      volts = v / 3.6429f;
    } else {
      const float x = v / 8.5f;
      volts = x + 1.6f;
    }
  }
  if (rc != 0) {
    // For type 48 a raw 255 means 1 A when the last function was 254 and 4 A after any other. The
    // scaled branch makes a similar distinction: 255 gives 1 A or about 7 A.
    if (!high && type == 48) {
      const float x = c * (lastFunction == 254 ? 1.0f : 4.0f);
      amps = x / 255.0f;
    } else if (scaled) {
      amps = lastFunction == 254 ? c / 255.0f : c / 36.43f;
    } else {
      amps = c / 26.8f;
    }
  }
  // Zero padding keeps the width fixed below 100: 5.5 becomes "05.50", or "05.5" for the high
  // amplifiers. WritePollLog relies on this when it cuts the text to four characters.
  const char* format = high ? "%04.1f" : "%05.2f";
  std::snprintf(AmplifierVoltageText(e), kAmplifierValueText, format, static_cast<double>(volts));
  std::snprintf(AmplifierCurrentText(e), kAmplifierValueText, format, static_cast<double>(amps));
}

// Opens polllog.dat to be written over: the regular file there as it is
// (no change to the folder), or, when that cannot be (a link, a folder or
// another kind of file holds the name), whatever holds the name removed and a
// new file created. -1 on failure.
int OpenPollLog(const std::string& path) {
  // O_NOFOLLOW makes the open fail on a symbolic link, and O_NONBLOCK keeps it from waiting on a
  // pipe that has no reader. Both cases then go on to the replacement below.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  // With O_CREAT, ENOENT means that part of the path is missing, which removing the name could not
  // cure.
  if (fd >= 0 || errno == ENOENT) return fd;
  std::remove(path.c_str());
  // O_EXCL accepts nothing but a newly created file. If the removal failed, as it does for a
  // folder with contents, this open fails too and the caller gets -1.
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}

// polllog.dat: amplifier 1's voltage and current (4 characters each) and the
// two function codes, 17 bytes without a line end, in place of what it held:
// written over from its start and cut to their length. Not emptied first:
// ext4 flushes a file emptied and written again at its closing, a disk wait at
// every reply. It is not flushed; a crash leaves the last bytes the disk got.
void WritePollLog(RtuRecord& rec, uint8_t running, uint8_t last) {
  RtuStatusEntry& amp1 = rec.statusEntries[0];
  // Four characters drop the last decimal without rounding: "15.72" becomes "15.7".
  const std::string volts = platform::FieldText(AmplifierVoltageText(amp1), kAmplifierValueText).substr(0, 4);
  const std::string amps = platform::FieldText(AmplifierCurrentText(amp1), kAmplifierValueText).substr(0, 4);
  char line[32];
  const int n = std::snprintf(line, sizeof line, "%s,%s,%03u,%03u", volts.c_str(), amps.c_str(),
                              static_cast<unsigned>(running), static_cast<unsigned>(last));
  // snprintf returns the length it wanted to write, which can exceed the buffer, so the size is
  // capped at the 31 characters that can be there. An error gives 0, which leaves the file empty.
  const size_t size = n > 0 ? std::min(static_cast<size_t>(n), sizeof line - 1) : 0;
  const int fd = OpenPollLog(platform::JoinPath(DataFolder, "polllog.dat"));
  if (fd < 0) return;
  size_t done = 0;
  while (done < size) {
    // The explicit offset resumes after a short write and makes the first write start at byte 0.
    const ssize_t put = ::pwrite(fd, line + done, size - done, static_cast<off_t>(done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) break;
    done += static_cast<size_t>(put);
  }
  // Cuts to what was really written, so after a failed write no tail of the older line remains
  // behind the new bytes. An interrupted call is tried again.
  while (::ftruncate(fd, static_cast<off_t>(done)) != 0 && errno == EINTR) {
  }
  ::close(fd);
}

}  // namespace

SirenUnitType LookUpSirenUnitType(uint8_t code) {
  // Indexed by code - 29. "YD-3R" sits between "YD-3" and "YD-4", so from there on the index runs
  // one ahead of the amplifier count.
  static const char* const kYd[] = {"YD-0",  "YD-1",  "YD-2",  "YD-3",  "YD-3R", "YD-4",  "YD-5",
                                    "YD-6",  "YD-7",  "YD-8",  "YD-9",  "YD-10", "YD-11", "YD-12",
                                    "YD-13", "YD-14", "YD-15", "YD-16"};
  switch (code) {
    case 0: return {"KTW Electronic", 0};
    case 1: return {"KTW Single Motor", 0};
    case 2: return {"KTW 3 Motor", 0};
    case 3: return {"KTW 3917", 0};
    case 4: return {"TQ1106S", 2};
    case 5: return {"TQ2112S", 4};
    case 6: return {"TQ3118S", 6};
    case 7: return {"HAXL*408N", 6};
    case 8: return {"TQ4124S", 8};
    case 9: return {"TQ5130S", 10};
    case 10: return {"TQ6136S", 12};
    case 11: return {"HUXL", 12};
    case 12: return {"KTW 3917 24vdc", 0};
    // The space after \xAE ends the hex escape; a hex digit placed directly after it would be
    // taken as part of the number. The byte is the registered sign in Windows-1252, not UTF-8.
    case 13: return {"YLT Whelen\xAE Omni", 0};
    case 14: return {"YLT Whelen\xAE Rot", 0};
    case 16: return {"KTW 3917 AC", 0};
    case 17: return {"KTW Brevane", 0};
    case 26: return {"TQ6172S", 12};
    case 47: return {"YDNT", 0};
    // The count of 0 is a placeholder for the decoder, which derives type 48's amplifiers from the
    // unit's settings.
    case 48: return {"YDNT-B", 0};
    case 50: return {"Orvalent-NX", 0};
    case 51: return {"DIV-800", 0};
    case 52: return {"KTW Repeater", 0};
    case 53: return {"Orvalent-NX400", 0};
    case 54: return {"Orvalent-NXBRU", 0};
    case 55: return {"Orvalent-NX35", 0};
    case 56: return {"LN300", 0};
    default: break;
  }
  // Code 29 gives "YD-0" with 0 amplifiers and 32 gives "YD-3" with 3. Code 33 is the extra
  // "YD-3R", also with 3, so codes from 34 subtract 30 for the count: 34 is "YD-4" with 4 and 46
  // is "YD-16" with 16.
  if (code >= 29 && code <= 32) return {kYd[code - 29], code - 29u};
  if (code == 33) return {kYd[4], 3};
  if (code >= 34 && code <= 46) return {kYd[code - 29], code - 30u};
  // An unknown code gets 12 amplifiers, so a long reply still has its first twelve failure flags
  // checked.
  return {"Not Valid", 12};
}

void DecodeSirenStatusReply(HWND, DecodedLinkFrame* frame, uint32_t unit, uint8_t infoLength, RtuRecord* record) {
  if (frame == nullptr || record == nullptr || unit < 1 || unit > kMaxRtus) return;
  RtuRecord& rec = *record;
  Decode d{rec, unit, ReplyBytes(frame->info, infoLength, sizeof frame->info)};
  const ReplyBytes& r = d.r;
  const uint32_t L = infoLength;

  // 1. Communication mode, the time of every change.
  const bool mode3 = ConfigInt(unit, u"CommunicationMode") == 3;
  // Taken once, before the first check, so that all changes found in one reply carry the same
  // time.
  GetLocalTime(&d.now);
  const uint8_t kind = r[0];
  const uint8_t type = r[1];
  const uint8_t running = r[2];
  const uint8_t last = r[3];
  const uint8_t bitsA = r[4];
  const uint8_t bitsB = r[5];
  const uint8_t options = r[6];
  // Bits count from 0 at the low end: A(5) tests 0x20 of byte 4.
  const auto A = [&](int bit) { return (bitsA >> bit & 1) != 0; };
  const auto B = [&](int bit) { return (bitsB >> bit & 1) != 0; };
  d.functionRan = last != 255;
  // Saved before step 7 overwrites the version. The firmware conditions in step 6 therefore judge
  // by the version the previous decode stored.
  const uint8_t storedFirmwareMajor = rec.firmwareVersion[0];

  // 2. The acknowledgement lines.
  ShowAckedLines();

  // 3. Unit type and amplifier count.
  rec.reportBytes[0] = type;
  const SirenUnitType unitType = LookUpSirenUnitType(type);
  SetField(rec.unitTypeCopy, sizeof rec.unitTypeCopy, unitType.name);
  uint32_t n = unitType.amplifiers;
  int64_t ampSetting[2] = {0, 0};
  int64_t firePanel = 0;
  if (type == 48) {
    ampSetting[0] = ConfigInt(unit, u"amp1");
    ampSetting[1] = ConfigInt(unit, u"amp2");
    firePanel = ConfigInt(unit, u"firepanel");
    // A setting for amp2 means two amplifiers even if amp1 is 0; amp1 alone means one.
    n = ampSetting[1] != 0 ? 2 : ampSetting[0] != 0 ? 1 : 0;
  }

  // 4. Status stamp and the year bytes.
  size_t stampAt = L >= 41 ? 37 : L >= 15 ? 11 : 0;
  if (stampAt != 0) {
    RtuTimeStamp stamp;
    ReadStamp(r, stampAt, &stamp);
    if (ValidStamp(stamp)) {
      rec.lastReportStamp = stamp;
      size_t yearsAt = 0;
      if (stampAt == 37) {
        yearsAt = type >= 48 ? 82 : L >= 64 ? 62 : 0;
      } else if (L >= 25) {
        yearsAt = 23;
      }
      // The status year comes first and the clock year follows it. Both are stored before the
      // conversion to local time, which takes the year by address along with the stamp; step 5
      // uses the clock year in the same way.
      rec.statusStampYear = yearsAt != 0 ? r[yearsAt] : 0;
      rec.rtuClockYear = yearsAt != 0 ? r[yearsAt + 1] : 0;
      RtuUtcToLocal(&rec.lastReportStamp, &rec.statusStampYear);
    } else {
      rec.lastReportStamp = RtuTimeStamp{};
      rec.statusStampYear = 0;
    }
  }

  // 5. Time of the unit's last function.
  rec.unitClock = RtuTimeStamp{};
  bool clockReported = false;
  const size_t clockAt = L >= 40 ? 49 : (L >= 19 && L <= 36) ? 15 : 0;
  if (clockAt != 0) {
    RtuTimeStamp clock;
    ReadStamp(r, clockAt, &clock);
    if (ValidStamp(clock)) {
      rec.unitClock = clock;
      RtuUtcToLocal(&rec.unitClock, &rec.rtuClockYear);
      clockReported = true;
    } else {
      // An invalid clock is replaced by the station's own time. clockReported stays false, so step
      // 10 does not test this substitute for drift.
      rec.unitClock = {static_cast<uint8_t>(d.now.wMinute), static_cast<uint8_t>(d.now.wHour),
                       static_cast<uint8_t>(d.now.wDay), static_cast<uint8_t>(d.now.wMonth)};
    }
  }

  // 6. Sensor checks.
  SYSTEMTIME* const changed = rec.changeTimes;
  SYSTEMTIME* const further = rec.furtherChangeTimes;
  // Polarity differs from bit to bit: a set A(5) means power is good, while a set A(3) below means
  // the battery is bad.
  if (!mode3) d.PassFail(rec.powerText, changed[kPowerChangeTime], A(5), 1, 2);
  const bool lithium = (RecordBytes(rec)[kBatteryFlagsAt] & 1) != 0;
  const bool solar = (RecordBytes(rec)[kChargerFlagsAt] & 1) != 0;
  // Lithium units get their battery verdict from the extension blocks further down. Judging them
  // here as well would give the same text two writers.
  if (!mode3 && !lithium) d.PassFail(rec.batteryText, changed[kBatteryChangeTime], !A(3), 3, 4);

  const bool rotating = type == 2 || type == 3 || type == 7 || type == 12 || type == 14 || type == 16 || type == 33 ||
                        FieldIs(rec.unitType, sizeof rec.unitType, "YD-4R");
  // Other types show "Reset", which also keeps the rotation test in step 10 from counting an old
  // "Fail".
  if (rotating && !mode3) {
    d.FunctionDependent(rec.rotationText, rec.rotationLatch, further[kRotationChangeTime], B(1), 9, 10);
  } else {
    SetField(rec.rotationText, sizeof rec.rotationText, "Reset");
  }

  if (rec.hasSdCard != 0) {
    d.LatchOnly(rec.sdCardFault, changed[kSdCardChangeTime], !B(5), 50, 51);
  } else {
    rec.sdCardFault = 0;
  }

  if (type != 11 && type != 29 && type != 52 && !mode3) {
    // A partial failure logs event 95 and latches 2 instead of 1. Step 10 asks for a latch of
    // exactly 1, so a partial failure does not count as failed to sound.
    const bool partial = (type == 13 || type == 14) && B(3);
    d.FunctionDependent(rec.audioCurrentText, rec.audioCurrentLatch, further[kAudioCurrentChangeTime], A(2), 5,
                        partial ? 95 : 6, partial ? 2 : 1);
    // Must follow the call above, which needs the latch still set to log event 5 when a function
    // ran.
    if (A(2)) rec.audioCurrentLatch = 0;  // cleared on every good reading, a function run or not
  } else {
    SetField(rec.audioCurrentText, sizeof rec.audioCurrentText, "Reset");
  }

  if (!mode3) d.TwoState(rec.doorText, changed[kIntrusionChangeTime], A(7), "Closed", "Open", 14, 15);

  if (rec.motorPowerReporting != 0 && type != 52 && !mode3) {
    d.LatchOnly(rec.familyStatusFlag, changed[kMotorFuseChangeTime], B(3), 52, 53);
  } else {
    rec.familyStatusFlag = 0;
  }

  if (type == 52 && !mode3) d.PassFail(rec.chargerText, changed[kChargerChangeTime], B(3), 28, 29);
  if ((type == 1 || type == 2 || type == 3 || type == 16 || type == 17) && (rec.optionBits & 2) != 0 && !mode3) {
    d.PassFail(rec.chargerText, changed[kChargerChangeTime], A(4), 28, 29);
  }

  if (type == 2 && !mode3) {
    // Type 16 is left out of the reset below because it keeps its rectifier result in the same
    // text. Resetting it would make that check see a change and log an event on every reply.
    d.FunctionDependent(rec.pressureText, rec.pressureLatch, further[kPressureChangeTime], B(3), 7, 8);
  } else if (type != 16) {
    SetField(rec.pressureText, sizeof rec.pressureText, "Reset");
  }

  if (type >= 29 && type <= 46 && storedFirmwareMajor >= 5 && rec.lineFaultReporting != 0 && !mode3) {
    d.LatchOnly(rec.state27800.flags, rec.state27800.changed, B(6), 85, 86);
  } else {
    rec.state27800.flags = 0;
    rec.state27800.changed = d.now;
  }

  if (type == 16 && !mode3) d.PassFail(rec.pressureText, changed[kRectifierChangeTime], B(2), 33, 34);

  if (type != 52) {
    // With the time check not enabled, a failure still changes the text and logs events but does
    // not turn the map red.
    const bool redWhenBad = FieldIs(rec.timeCheckEnable, sizeof rec.timeCheckEnable, "ENABLED");
    d.PassFail(rec.timeSyncText, changed[kTimeSyncChangeTime], !B(4), 17, 18, redWhenBad);
    SYSTEMTIME& localChanged = further[kLocalActivationChangeTime];
    // "Pass" here means that a local activation is reported, which is not a fault and leaves the
    // status alone. Step 10 reads this text to excuse a function the station did not send.
    if (B(0)) {
      if (!FieldIs(rec.localActivationText, sizeof rec.localActivationText, "Pass")) {
        SetField(rec.localActivationText, sizeof rec.localActivationText, "Pass");
        d.Event(31, 0);
        localChanged = d.now;
      } else {
        d.Event(31, 1);
      }
    } else if (!FieldIs(rec.localActivationText, sizeof rec.localActivationText, "Reset")) {
      SetField(rec.localActivationText, sizeof rec.localActivationText, "Reset");
      d.Event(30, 0);
      localChanged = d.now;
    }
  } else {
    SetField(rec.localActivationText, sizeof rec.localActivationText, "Reset");
  }

  if (IsArrayType(type)) {
    // Battery and charger extension of a kind-13 reply. A kind-14 report
    // carries none, so it leaves the verdict-based texts as they are.
    uint8_t* const bytes = RecordBytes(rec);
    const bool extensionRead = kind == 13;
    bool chargerBad = false;
    bool batteryBad = false;
    if (extensionRead) {
      if (L >= 66 && type != 48 && storedFirmwareMajor >= 6) {
        // The low four bits give the number of battery blocks and 0x10 announces a charger block.
        // A value of 0x12 means one charger block followed by two battery blocks.
        const uint8_t ext = r[64];
        size_t at = 65;
        if (solar) {
          if ((ext & 0x10) != 0) {
            for (size_t i = 0; i < kChargerBlockSize; ++i) bytes[kChargerBlockAt + i] = r[at + i];
            bytes[kChargerFlagsAt] |= 2;
            StoreRecordTime(rec, kChargerPassTimeAt, d.now);
            // The cursor moves only when a charger block was read, so battery blocks start at 65
            // or directly behind that block.
            at += kChargerBlockSize;
            chargerBad = bytes[kChargerBlockAt + 19] != 0 || bytes[kChargerBlockAt + 20] != 0;
          } else {
            chargerBad = true;
            // Clears only the bit that marks charger data as received. Bit 0 says that the unit
            // has this charger and must survive for the next reply.
            bytes[kChargerFlagsAt] &= static_cast<uint8_t>(~2);
            StoreRecordTime(rec, kChargerFailTimeAt, d.now);
          }
          LogCharger(rec);
        }
        if (lithium) {
          const uint32_t count = ext & 0x0F;
          if (count > 0) {
            // The record holds four blocks; those beyond are skipped.
            const uint32_t kept = std::min<uint32_t>(count, kBatteryBlocks);
            bytes[kBatteryCountAt] = static_cast<uint8_t>(kept);
            bytes[kBatteryFlagsAt] |= 2;
            StoreRecordTime(rec, kBatteryPassTimeAt, d.now);
            for (uint32_t i = 0; i < kept; ++i) {
              uint8_t* block = bytes + kBatteryBlockAt + kBatteryBlockSize * i;
              for (size_t j = 0; j < kBatteryBlockSize; ++j) block[j] = r[at + j];
              at += kBatteryBlockSize;
              LogBattery(rec, i);
              if (block[0] != 0 || block[1] != 0) batteryBad = true;
            }
          } else {
            batteryBad = true;
            bytes[kBatteryFlagsAt] &= static_cast<uint8_t>(~2);
            StoreRecordTime(rec, kBatteryFailTimeAt, d.now);
            LogBattery(rec, 0);
          }
        } else {
          bytes[kBatteryCountAt] = 0;
        }
      } else {
        bytes[kBatteryCountAt] = 0;
        std::memset(bytes + kChargerBlockAt, 0, kChargerBlockSize);
        std::memset(bytes + kBatteryBlockAt, 0, kBatteryBlockSize * kBatteryBlocks);
        bytes[kChargerFlagsAt] &= static_cast<uint8_t>(~2);
        bytes[kBatteryFlagsAt] &= static_cast<uint8_t>(~2);
        // Without a usable extension, both verdicts are bad. They take effect below only for units
        // flagged as solar or lithium, so other units are not affected.
        chargerBad = true;
        batteryBad = true;
      }
    }
    if (!mode3) {
      if (!solar) {
        d.PassFail(rec.chargerText, changed[kChargerChangeTime], A(4), 28, 29);
      } else if (extensionRead) {
        d.PassFail(rec.chargerText, changed[kChargerChangeTime], !chargerBad, 28, 29);
      }
      if (lithium && extensionRead) d.PassFail(rec.batteryText, changed[kBatteryChangeTime], !batteryBad, 3, 4);

      SYSTEMTIME& spareChanged = further[kSpare1ChangeTime];
      if (type == 47) {
        if (!FieldIs(rec.spare1Text, sizeof rec.spare1Text, "Pass")) {
          SetField(rec.spare1Text, sizeof rec.spare1Text, "Pass");
          spareChanged = d.now;
        }
      } else {
        const bool input = type == 48 ? A(6) : B(2);
        const bool sense = rec.spareOption1 != 0;
        // spareOption1 sets the level that counts as good. With the option at 0, a set input bit
        // gives "Fail" and event 23.
        d.PassFail(rec.spare1Text, spareChanged, input == sense, 22, 23);
      }
      if (type == 48 && firePanel != 0) {
        d.LatchOnly(rec.state27308.flags, rec.state27308.changed, B(2), 79, 80);
      }
      d.FunctionDependent(rec.audioAText, rec.audioALatch, further[kAudioAChangeTime], A(0), 24, 25);
      d.FunctionDependent(rec.audioBText, rec.audioBLatch, further[kAudioBChangeTime], A(1), 26, 27);
    }
  }

  // 7. Firmware.
  for (size_t i = 0; i < 4; ++i) rec.firmwareVersion[i] = L >= 20 ? r[19 + i] : 0;
  // The long form carries the version at 53, so the bytes taken from 19 above are replaced, or
  // zeroed if the reply ends before 54 bytes.
  if (L >= 37) {
    for (size_t i = 0; i < 4; ++i) rec.firmwareVersion[i] = L >= 54 ? r[53 + i] : 0;
  }

  // 8. The long form: staging, amplifiers, measurements, counters.
  uint32_t failed = 0;
  if (L >= 37) {
    if (L >= 62) {
      rec.stagingState = r[61];
      PostToLinkWindow(LinkWindow::kStaging, kStagingMessage, unit, r[61]);
    } else {
      rec.stagingState = 0;
    }
    if (!mode3) {
      // The two flag bytes hold 16 bits, one for each amplifier.
      const uint32_t count = std::min<uint32_t>(n, 16);
      for (uint32_t k = 1; k <= count; ++k) {
        // A set bit means failed. Amplifier 10 is bit 1 of byte 12.
        const bool bad = k <= 8 ? (r[11] >> (k - 1) & 1) != 0 : (r[12] >> (k - 9) & 1) != 0;
        RtuStatusEntry& e = AmplifierEntry(rec, k);
        char* text = reinterpret_cast<char*>(e.text);
        const uint32_t latch = AmplifierFailLatch(e);
        if (!bad) {
          SetField(text, kAmplifierStatusText, "Pass");
          // Follows the same rule as FunctionDependent: the restore event waits for a reply in
          // which a function ran.
          if (d.functionRan && latch != 0) {
            d.Event(20, 0, static_cast<uint8_t>(k - 1));
            SetAmplifierFailLatch(e, 0);
          }
          continue;
        }
        SetField(text, kAmplifierStatusText, "Reset");
        // A setting of 5 makes a failure count even when no function ran. The k <= 2 test also
        // keeps the index inside the two settings.
        const bool forced = type == 48 && k <= 2 && ampSetting[k - 1] == 5;
        if (d.functionRan || forced) {
          SetField(text, kAmplifierStatusText, "Fail");
          d.Red();
          ++failed;
          d.Event(21, latch == 0 ? 0 : 1, static_cast<uint8_t>(k - 1));
          SetAmplifierFailLatch(e, 1);
        }
      }
    }
    const bool scaled = (options & 0x08) != 0;
    // All twelve are measured whatever n is. Voltages take bytes 13 to 24 and currents 25 to 36,
    // which is why the long form needs at least 37 bytes.
    for (uint32_t k = 1; k <= 12; ++k) {
      Measure(AmplifierEntry(rec, k), type, scaled, last, r[13 + k - 1], r[25 + k - 1], false);
    }
    if (type >= 30) {
      for (uint32_t k = 13; k <= 16; ++k) {
        Measure(AmplifierEntry(rec, k), type, scaled, last, r[41 + k - 13], r[45 + k - 13], true);
      }
    }
    if (L >= 59) {
      rec.familyStatusWord = r.Le16(57);  // battery voltage, signed
      rec.familyStatusValue = r.Be16(59);  // quiet test count
    } else {
      rec.familyStatusWord = 0xFFFF;  // -1: not reported
    }
    std::memset(rec.entryFlags, 0, sizeof rec.entryFlags);
    std::memset(rec.entryFlags2, 0, sizeof rec.entryFlags2);
    rec.familyStatusFlag27001 = 0;
    if (type == 48) {
      rec.familyStatusByte26028 = r[80];
      rec.statusBytes[0] = r[81];
    }
  }

  // 9. Functions.
  rec.runningFunction = running;
  rec.secondFunction = last;
  // Must come before step 10, which compares this value with the code sent. The measurements and
  // polllog.dat use the unchanged byte.
  if (IsControllerType(type) && (rec.optionBits & 1) != 0 && last == 14) rec.secondFunction = 254;

  // 10. Verdict on the last activation.
  uint8_t v = 0;
  if (clockReported && IsRtuClockDrifted(rec, unit) != 0) v |= 1;
  if (d.functionRan && !mode3) {
    bool failedToSound;
    if (n > 0) {
      // More than half must fail: 3 of 4, or 3 of 5 because 5 / 2 is 2. A single amplifier fails
      // the unit by itself.
      failedToSound = failed > n / 2;
    } else {
      failedToSound = FieldIs(rec.audioCurrentText, sizeof rec.audioCurrentText, "Fail") && rec.audioCurrentLatch == 1;
    }
    if (FieldIs(rec.rotationText, sizeof rec.rotationText, "Fail")) failedToSound = true;
    if (type == 2 && FieldIs(rec.pressureText, sizeof rec.pressureText, "Fail")) failedToSound = true;
    if (failedToSound) v |= 4;
  }
  const uint8_t sent = LastActivatedCode(unit);
  // Codes 245 and 255 are not compared, and a local activation explains a function the station did
  // not send.
  if (sent < 255 && sent != 245 && !FieldIs(rec.localActivationText, sizeof rec.localActivationText, "Pass") &&
      rec.secondFunction != sent) {
    v |= 2;
  }
  const bool failedToSoundOn = ActiveSettings != nullptr && ActiveSettings->failedToSoundCheck == 1;
  if (v != 0 && failedToSoundOn && type != 52) {
    d.Red();
    // Read before the flags are overwritten. Any earlier reason makes this a repeat, so going from
    // 1 to 4 stores the new bits but keeps the first change time.
    const bool repeat = rec.lastActivationFlags != 0;
    rec.lastActivationFlags = v;
    d.Event(35, repeat ? 1 : 0);
    if (!repeat) changed[kLastActivationChangeTime] = d.now;
  } else if (rec.lastActivationFlags > 0) {
    rec.lastActivationFlags = 0;
    changed[kLastActivationChangeTime] = d.now;
  }
  // Integer percent: 2 failed of 6 gives 33. The divisor of 1 avoids dividing by zero for units
  // without amplifiers, where failed is 0.
  rec.ampFailPercent = static_cast<uint8_t>(failed * 100 / (n != 0 ? n : 1));

  // 11. polllog.dat.
  WritePollLog(rec, running, last);

  // 12. Option texts and counters.
  SetField(rec.familyStatusTexts + 9, 9, (options & 0x40) != 0 ? "ENABLED" : "DISABLED");
  SetField(rec.familyStatusTexts, 9, (options & 0x80) != 0 ? "ENABLED" : "DISABLED");
  SetField(rec.timeEncryptionFlag, sizeof rec.timeEncryptionFlag, (options & 0x20) != 0 ? "ENABLED" : "DISABLED");
  rec.statusValue1 = r.Be16(7);
  rec.statusValue2 = r.Be16(9);

  // 13. Map state.
  UpdateRtuMapState(d.status, unit, &rec);
}
