/*
 * Compares the clock in a base's reply with the station's clock in UTC and carries the verdict to
 * the unit's record, the system log and the site map. A reply without a valid date counts as a
 * pass with its stamps cleared; any other passes or fails by its distance from the station's time.
 * Both ways meet again in the map update, the redraw message and the completion of the awaited
 * reply. The status text in the record doubles as the memory of the last verdict and decides what
 * is logged.
 */
#include "station/controllers/base_clock_check.h"

#include "platform/clock.h"
#include "station/controllers/decoder_helpers.h"
#include "station/core/rtu_map_state.h"
#include "station/core/rtu_record.h"
#include "station/link/neighbour_services.h"
#include "station/link/rtu_replies.h"
#include "station/logs/system_log.h"

namespace {

// 2000 is a leap year, 2100 is not.
bool IsLeap(uint32_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// A calendar date and time of day (a zero clock is not one).
bool IsDate(const SYSTEMTIME& t) {
  static const uint8_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month has to be checked before it indexes kDays below.
  if (t.wYear < 1970 || t.wYear > 9999 || t.wMonth < 1 || t.wMonth > 12 || t.wDay < 1) return false;
  const uint32_t days = kDays[t.wMonth - 1] + (t.wMonth == 2 && IsLeap(t.wYear) ? 1u : 0u);
  return t.wDay <= days && t.wHour < 24 && t.wMinute < 60 && t.wSecond < 60 && t.wMilliseconds < 1000;
}

// The conversion gives whole seconds, so the milliseconds are added separately.
int64_t UtcMillis(const SYSTEMTIME& t) { return platform::UnixFromSystemTime(t) * 1000 + t.wMilliseconds; }

}  // namespace

void CheckBaseClock(DecodedLinkFrame* frame, uint32_t unit, uint8_t infoLength, RtuRecord* record) {
  if (frame == nullptr || record == nullptr || unit < 1 || unit > kMaxRtus) return;
  RtuRecord& rec = *record;
  const ReplyBytes r(frame->info, infoLength, sizeof frame->info);
  uint8_t colourClass = kMapGreen;
  SYSTEMTIME now;
  GetLocalTime(&now);
  SYSTEMTIME& changed = rec.changeTimes[kTimeSyncChangeTime];

  SYSTEMTIME unitUtc{};
  uint16_t* fields[8] = {&unitUtc.wYear, &unitUtc.wMonth, &unitUtc.wDayOfWeek, &unitUtc.wDay,
                         &unitUtc.wHour, &unitUtc.wMinute, &unitUtc.wSecond, &unitUtc.wMilliseconds};
  // Field i lies at info[1 + 2i], low byte first: the year at 1, the milliseconds at 15. A full
  // reply is therefore 17 bytes long.
  for (size_t i = 0; i < 8; ++i) *fields[i] = r.Le16(1 + 2 * i);

  if (infoLength < 1 || !IsDate(unitUtc)) {
    // A reply without time.
    rec.lastReportStamp = RtuTimeStamp{};
    // Cleared on each reply without time, even when the status was Pass already; the event is
    // logged only when the status changes.
    changed = SYSTEMTIME{};
    if (!FieldIs(rec.timeSyncText, sizeof rec.timeSyncText, "Pass")) {
      SetField(rec.timeSyncText, sizeof rec.timeSyncText, "Pass");
      LogSystemEvent(17, unit, 0, &rec, 0, 0, nullptr);
    }
  } else {
    SYSTEMTIME stationUtc;
    GetSystemTime(&stationUtc);
    const int64_t unitSeconds = platform::UnixFromSystemTime(unitUtc);
    // The local offset is asked for the unit's own instant, not for the station's present time.
    const SYSTEMTIME local = platform::SystemTimeFromUnix(
        unitSeconds + platform::CurrentClock().LocalOffsetSeconds(unitSeconds), unitUtc.wMilliseconds);
    rec.lastReportStamp = {static_cast<uint8_t>(local.wMinute), static_cast<uint8_t>(local.wHour),
                           static_cast<uint8_t>(local.wDay), static_cast<uint8_t>(local.wMonth)};
    int64_t diffMs = UtcMillis(unitUtc) - UtcMillis(stationUtc);
    if (diffMs < 0) diffMs = -diffMs;
    // The division drops the part second: 300,900 ms counts as 300 and passes, 301,000 ms as 301
    // and fails.
    if (diffMs / 1000 <= kBaseClockLimitSeconds) {
      if (!FieldIs(rec.timeSyncText, sizeof rec.timeSyncText, "Pass")) {
        SetField(rec.timeSyncText, sizeof rec.timeSyncText, "Pass");
        changed = now;
        LogSystemEvent(17, unit, 0, &rec, 0, 0, nullptr);
      }
    } else {
      // The time check setting chooses only the colour.
      if (FieldIs(rec.timeCheckEnable, sizeof rec.timeCheckEnable, "ENABLED")) colourClass = kMapRed;
      if (!FieldIs(rec.timeSyncText, sizeof rec.timeSyncText, "Fail")) {
        SetField(rec.timeSyncText, sizeof rec.timeSyncText, "Fail");
        changed = now;
        LogSystemEvent(18, unit, 0, &rec, 0, 0, nullptr);
      } else {
        // A repeated failure is logged again, marked by the 1, but the change time stays that of
        // the first failure.
        LogSystemEvent(18, unit, 0, &rec, 1, 0, nullptr);
      }
    }
  }

  // Unit numbers start at 1, map entries at 0.
  EditRtuMapEntry(unit - 1, [&](RtuMapEntry& entry) {
    entry.blink = 0;
    entry.colourClass = colourClass;
  });
  rec.mapCode = colourClass == kMapGreen ? 2 : 3;
  PostToLinkWindow(LinkWindow::kSiteMap, WM_COMMAND, kMapRedrawCommand, static_cast<LPARAM>(unit));
  // Only the head that awaits a reply from this base: its empty
  // acknowledgements come this road too.
  CompleteAwaitedReply(*frame);
}
