/*
 * Acts on frames that come from stations: HandleStationFrame works out who sent a frame and for
 * whom, may pass it on to this station's own channels, and then logs, acknowledges or applies it
 * according to the first information byte. Forwarding and setting the clock both require the
 * sender to be a key peer. ForwardIncomingFrame also has a second mode that enciphers a frame and
 * sends it out through the IP link windows. CheckCommandTimeStamp decides whether a command's time
 * stamp is too old or too far ahead, and is handed over as a callback, not called here.
 */
#include "station/link/station_frames.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/ini.h"
#include "platform/messages.h"
#include "station/core/base_record.h"
#include "station/core/channel_settings.h"
#include "station/core/error_log.h"
#include "station/core/station_globals.h"
#include "station/core/stored_secrets.h"
#include "station/link/command_log.h"
#include "station/link/link_encryption.h"
#include "station/link/link_keys.h"
#include "station/link/link_records.h"
#include "station/link/link_service_hooks.h"
#include "station/link/neighbour_services.h"
#include "station/link/outgoing_queue.h"
#include "station/link/rtu_commands.h"
#include "station/link/rtu_replies.h"
#include "station/logs/command_time_check.h"
#include "station/logs/event_catalogue.h"
#include "station/logs/system_alarm_evaluation.h"
#include "station/logs/system_log.h"

namespace {

// Logged in place of the destination when a frame names its RTUs in a bit map.
constexpr uint32_t kDynamicZoneNumber = 999;
constexpr uint32_t kIpPieceBytes = 500;
// The allowed difference applies both ways. A stamp one hour off, 3600 seconds, passes as local
// time but is stale as UTC.
constexpr int32_t kUtcAllowedSeconds = 600;
constexpr int32_t kLocalAllowedSeconds = 5400;
constexpr int64_t kClockBehindLimitMinutes = 120;

uint8_t ChannelModeOf(uint32_t c) { return ActiveSettings != nullptr ? ActiveSettings->channels[c].mode : 0; }

bool IsIpServerChannel(uint8_t mode) { return mode == kChannelIpLink || mode == kChannelNq4100Ip; }

// With such a channel HandleStationFrame still reloads the watchdog on a time poll but leaves out
// the link acknowledgement.
bool HasControllerSerialChannel() {
  for (uint32_t c = 0; c < kChannelCount; ++c) {
    const uint8_t mode = ChannelModeOf(c);
    if (mode == kChannelNq4100Serial || mode == kChannelNq4100PSerial) return true;
  }
  return false;
}

// Without the hook no station counts as a peer, so nothing is forwarded and no clock is taken from
// a poll.
bool IsKeyPeer(uint32_t station) {
  if (auto f = LinkService(&LinkServiceHooks::isKeyPeer, "isKeyPeer")) return f(station);
  return false;
}

void ShowCommandLog() {
  if (auto f = LinkService(&LinkServiceHooks::showCommandLogWindow, "showCommandLogWindow")) f();
}

void UpdateStaging(const uint8_t* bytes, uint32_t length) {
  if (auto f = LinkService(&LinkServiceHooks::updateStagingStates, "updateStagingStates")) f(bytes, length);
}

void LogDropped(const char* what, uint32_t station) {
  const std::string text = std::string(what) + " from station " + std::to_string(station) + ": not a key peer";
  LogError(text.c_str(), __LINE__, __FILE_NAME__);
}

// Byte i of the information field; 0 beyond its length.
uint8_t InfoByte(const DecodedLinkFrame& frame, int32_t length, uint32_t i) {
  // Limits the length to the array as well, so a length larger than the field cannot lead to a
  // read past its end. A zero or negative length makes every byte read as 0.
  const int32_t n = std::min<int32_t>(length, static_cast<int32_t>(sizeof frame.info));
  return static_cast<int32_t>(i) < n ? frame.info[i] : 0;
}

bool IsLeapYear(uint32_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

bool IsValidTime(const SYSTEMTIME& t) {
  static constexpr uint8_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month has to be checked before it indexes kDays. The year is not limited; it only decides
  // whether February has 29 days.
  if (t.wMonth < 1 || t.wMonth > 12 || t.wDay < 1 || t.wHour > 23 || t.wMinute > 59 || t.wSecond > 59) return false;
  const uint32_t days = kDays[t.wMonth - 1] + (t.wMonth == 2 && IsLeapYear(t.wYear) ? 1u : 0u);
  return t.wDay <= days;
}

// Treats the local wall-clock fields as if they were UTC, so the result may only be compared with
// a value built from local fields in the same way.
int64_t LocalNowMillis() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  return platform::UnixFromSystemTime(now) * 1000 + now.wMilliseconds;
}

std::string TimeText(const SYSTEMTIME& t) {
  char text[40];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                t.wSecond);
  return text;
}

}  // namespace

void HandleStationFrame(int8_t channel, DecodedLinkFrame* frame, int32_t infoLength, uint8_t relayCount,
                        uint32_t finalLeg, const uint8_t* bytes, uint32_t length) {
  // A positive infoLength guarantees that the kind byte read further down exists.
  if (frame == nullptr || channel < 0 || channel > 3 || infoLength <= 0) return;
  DecodedLinkFrame& d = *frame;
  const int32_t sourceNumber = FrameSourceNumber(d);
  const int32_t destinationNumber = FrameDestinationNumber(d);
  if (sourceNumber < 0) return;
  const uint32_t source = static_cast<uint32_t>(sourceNumber);
  const uint32_t destination = destinationNumber < 0 ? 0u : static_cast<uint32_t>(destinationNumber);
  const uint32_t own = OwnStationNumberValue();
  // Without an own station number each sender counts as another station and no frame counts as
  // addressed to this one.
  const bool fromOther = OwnStationNumber[0] == '\0' || source != own;
  const bool toThis = OwnStationNumber[0] != '\0' && destinationNumber >= 0 && destination == own;

  // 1: a command of another station over an IP server channel goes onto this
  // station's own channels, when that station is a key peer.
  if (IsIpServerChannel(ChannelModeOf(static_cast<uint32_t>(channel))) && fromOther) {
    if (IsKeyPeer(source)) {
      ForwardIncomingFrame(0, d.info, static_cast<uint32_t>(infoLength), destination);
    } else {
      LogDropped("command not forwarded", source);
    }
  }
  // 2: the system log attributes the next event to that station.
  EventSourceStation = sourceNumber;

  const uint8_t kind = d.info[0];
  // A one-byte field gives sub 0, the same as an explicit 0.
  const uint8_t sub = InfoByte(d, infoLength, 1);
  switch (kind) {
    case 4:  // public-address talk
      LogSystemEvent(16, destination, 248, nullptr, 0, 0, nullptr);
      StoreLastActivation(static_cast<int32_t>(destination), 245, nullptr);
      if (fromOther) ShowCommandLog();
      break;
    case 9:  // listen
      if (sub == 1 || sub == 0) LogSystemEvent(16, destination, sub == 1 ? 246 : 247, nullptr, 0, 0, nullptr);
      if (fromOther) ShowCommandLog();
      break;
    case 12:  // time poll
      if (destination != 0) LogSystemEvent(32, destination, sub, nullptr, 0, 0, &d);
      // A poll still on its way gets no acknowledgement; only the final leg addressed to this
      // station reloads the watchdog.
      if (toThis && finalLeg != 0) {
        if (auto f = LinkService(&LinkServiceHooks::reloadWatchdog, "reloadWatchdog")) f();
        if (!HasControllerSerialChannel()) SendLinkAck(d, source, 1, relayCount, 0);
        CheckSystemAlarms(nullptr, kAlarmEventWatchdogBack);
      }
      if (fromOther) SyncClockFromStationPoll(&d, UseUtcTime, infoLength);
      break;
    case 13:  // time poll with bit map
      if (fromOther) SyncClockFromStationPoll(&d, UseUtcTime, infoLength);
      if (destination != 0) LogSystemEvent(32, kDynamicZoneNumber, sub, nullptr, 0, 1, &d);
      break;
    case 14:  // key broadcast
      if (fromOther) AcceptLinkKeyUpdate(d.info, static_cast<uint32_t>(infoLength), source);
      break;
    case 16:
    case 19: {  // activation
      // A nonzero result keeps the command from becoming the last activation. The queue purge,
      // command log window and staging update follow either way when another station sent it.
      const uint32_t stale = LogSystemEvent(16, destination, sub, nullptr, 0, 0, &d);
      if (stale == 0) StoreLastActivation(static_cast<int32_t>(destination), sub, nullptr);
      if (fromOther) {
        PurgeNonActivationFrames();
        ShowCommandLog();
        UpdateStaging(bytes, length);
      }
      break;
    }
    case 18:
    case 20: {  // activation with bit map
      const uint32_t stale = LogSystemEvent(16, kDynamicZoneNumber, sub, nullptr, 0, 1, &d);
      if (stale == 0) {
        RtuBitMap map;
        // The map starts at information byte 26, and bytes beyond the field read as 0. A 30-byte
        // field fills the first four map bytes and leaves the others clear, so no RTU is added by
        // a short frame.
        for (uint32_t i = 0; i < sizeof map.bytes; ++i) map.bytes[i] = InfoByte(d, infoLength, 26 + i);
        StoreLastActivation(static_cast<int32_t>(destination), sub, &map);
      }
      if (fromOther) {
        PurgeNonActivationFrames();
        ShowCommandLog();
        UpdateStaging(bytes, length);
      }
      break;
    }
    case 32:  // staging command
      LogSystemEvent(65, destination, sub, nullptr, 0, 0, nullptr);
      // Applies to this station's own staging commands too, unlike the staging update after an
      // activation.
      UpdateStaging(bytes, length);
      break;
    case 33:  // staging command with bit map
      LogSystemEvent(65, kDynamicZoneNumber, sub, nullptr, 0, 1, nullptr);
      UpdateStaging(bytes, length);
      break;
    case 48:  // switch input
      if (toThis) {
        SendLinkAck(d, source, 0, relayCount, 0);
        if (auto f = LinkService(&LinkServiceHooks::handleSwitchInput, "handleSwitchInput")) f(sub, source);
      }
      break;
    default:
      break;
  }
}

// Mode 0 queues the frame for this station's own channels, if the setting for group or individual
// addresses allows it. Mode 1 enciphers it for the IP links, if the ini flag is "1". Other modes
// do nothing.
void ForwardIncomingFrame(uint8_t mode, const uint8_t* bytes, uint32_t length, uint32_t destination) {
  if (bytes == nullptr || length == 0 || ActiveSettings == nullptr) return;
  if (mode == 0) {
    const bool group = IsGroupAddress(destination);
    if (group ? ActiveSettings->forwardAllCallZone == 0 : ActiveSettings->forwardIndividual == 0) return;
    // CurrentRtu is shared, so the lock is held from filling it until the frame is queued.
    platform::CriticalSectionLock lock(CommandLock);
    if (group) {
      MakeSyntheticRtu(destination);
    } else {
      if (destination == 0 || !ReadCurrentRtu(destination)) return;
      bool carried = false;
      for (uint32_t c = 0; c < kChannelCount && !carried; ++c) {
        const uint8_t m = ChannelModeOf(c);
        const bool carries = m != kChannelDisabled && m != kChannelIpLink && m != kChannelAthoc && m != kChannelNq4100Ip;
        // A set bit in channelMask rules that channel out. With mask 1, channel 0 does not count,
        // but an enabled channel 1 of a carrying mode is enough for the frame to be queued.
        carried = carries && (CurrentRtu->channelMask & (1u << c)) == 0;
      }
      if (!carried) return;
    }
    QueueLinkFrame(bytes, length, 1, 0, 0, 0, 1, nullptr);
    return;
  }
  if (mode != 1) return;
  char flag[8] = {};
  platform::GetIniString("system", kForwardIncomingKey, "0", flag, sizeof flag, MainIniPath());
  if (flag[0] != '1') return;
  // Six bytes hold the BEG and END markers, and 16 more let the enciphered text outgrow its input:
  // a length of 100 gives a buffer of 122. The cipher works in place after BEG, so both markers
  // stay readable.
  std::vector<uint8_t> frame(length + 6 + 16, 0);
  std::memcpy(frame.data(), "BEG", 3);
  std::memcpy(frame.data() + 3, bytes, length);
  const int32_t enciphered = EncryptLinkFrame(frame.data() + 3, static_cast<int32_t>(length), 0, 0);
  if (enciphered <= 0) return;  // the cipher logged why; nothing leaves in the clear
  const uint32_t total = static_cast<uint32_t>(enciphered) + 6;
  std::memcpy(frame.data() + 3 + enciphered, "END", 3);

  const uint32_t own = OwnStationNumberValue();
  uint32_t at = 0;
  // Lists every station number from 900 to 998 except this one: 98 entries, or 99 when the own
  // number lies outside the range. The rest is zeroed so that no earlier destination stays in the
  // list.
  for (uint32_t n = 900; n <= 998; ++n) {
    if (n != own) IpLinkDestinationList[at++] = static_cast<uint16_t>(n);
  }
  std::fill(IpLinkDestinationList + at, IpLinkDestinationList + kIpDestinations, uint16_t{0});

  for (LinkWindow link : {LinkWindow::kIpLink1, LinkWindow::kIpLink2}) {
    HWND window = LinkWindowHandle(link);
    if (window == nullptr) continue;
    for (uint32_t off = 0; off < total; off += kIpPieceBytes) {
      const uint32_t piece = std::min(kIpPieceBytes, total - off);
      // SendMessage returns only after the window has handled the piece, so a pointer into the
      // local buffer is valid; a posted message would outlive it. A total of 1122 bytes goes out
      // as 500, 500 and 122.
      SendMessage(window, kIpLinkSendBytes, reinterpret_cast<WPARAM>(frame.data() + off), static_cast<LPARAM>(piece));
    }
  }
}

// Returns 1 for a stale stamp, and 0 for a fresh one, a null frame or a kind without a stamp. When
// stamp is given it receives the local time, or all zeros if there was none to read.
int32_t CheckCommandTimeStamp(const DecodedLinkFrame* frame, uint8_t utc, SYSTEMTIME* stamp) {
  SYSTEMTIME t{};
  if (frame == nullptr) {
    if (stamp != nullptr) *stamp = t;
    return 0;
  }
  const int32_t length = frame->infoLength;
  const auto bcd = [&](uint32_t i) { return static_cast<uint16_t>(BcdToNumber(InfoByte(*frame, length, i))); };
  const auto dayMonth = [&](uint32_t first) {
    t.wMinute = bcd(first);
    t.wHour = bcd(first + 1);
    // The masks drop the upper bits that share the byte with the date: 0x95 & 0x3F is 0x15, which
    // is day 15. The month keeps its lower five bits.
    t.wDay = static_cast<uint16_t>(BcdToNumber(InfoByte(*frame, length, first + 2) & 0x3F));
    t.wMonth = static_cast<uint16_t>(BcdToNumber(InfoByte(*frame, length, first + 3) & 0x1F));
  };
  const auto secondYear = [&](uint32_t first) {
    t.wSecond = bcd(first);
    t.wYear = static_cast<uint16_t>(2000 + bcd(first + 1));
  };
  switch (frame->info[0]) {
    case 12:
      dayMonth(1);
      secondYear(6);
      break;
    case 13:
      dayMonth(1);
      secondYear(70);
      break;
    case 16:
    case 19:
      dayMonth(2);
      // Seconds and year sit at bytes 26 and 27 in the long form, and 28 is the shortest length
      // that contains both. Shorter frames have them at 6 and 7.
      secondYear(length < 28 ? 6 : 26);
      break;
    case 18:
    case 20:
      dayMonth(2);
      secondYear(90);
      break;
    default:
      if (stamp != nullptr) *stamp = t;
      return 0;
  }
  int32_t allowed = kLocalAllowedSeconds;
  if (utc != 0) {
    const int64_t unix = platform::UnixFromSystemTime(t);
    // Converted to local time because the comparison below uses the local clock. The offset is the
    // one in force at the stamp's own time, not at the present moment.
    t = platform::SystemTimeFromUnix(unix + platform::CurrentClock().LocalOffsetSeconds(unix));
    allowed = kUtcAllowedSeconds;
  }
  if (stamp != nullptr) *stamp = t;
  bool stale = !IsValidTime(t);  // a stamp that is no time cannot be shown to be fresh
  if (!stale) {
    const int64_t diff = LocalNowMillis() - platform::UnixFromSystemTime(t) * 1000;
    // Whole seconds are compared, so a local stamp 5400.9 seconds off still passes and one 5401
    // seconds off is stale.
    stale = (diff < 0 ? -diff : diff) / 1000 > allowed;
  }
  if (!stale) return 0;
  CheckSystemAlarms(nullptr, kAlarmEventOutOfSync);
  return 1;
}

void SyncClockFromStationPoll(const DecodedLinkFrame* frame, uint8_t utc, int32_t infoLength) {
  // Only polls in local time set the clock; with utc set the function does nothing.
  if (frame == nullptr || utc != 0) return;
  const int32_t source = FrameSourceNumber(*frame);
  if (source < 0) return;
  if (!IsKeyPeer(static_cast<uint32_t>(source))) {
    LogDropped("clock not taken", static_cast<uint32_t>(source));
    return;
  }
  const auto bcd = [&](uint32_t i) { return static_cast<uint16_t>(BcdToNumber(InfoByte(*frame, infoLength, i))); };
  SYSTEMTIME now;
  GetLocalTime(&now);
  SYSTEMTIME t{};
  t.wMinute = bcd(1);
  t.wHour = bcd(2);
  t.wDay = static_cast<uint16_t>(BcdToNumber(InfoByte(*frame, infoLength, 3) & 0x3F));
  t.wMonth = static_cast<uint16_t>(BcdToNumber(InfoByte(*frame, infoLength, 4) & 0x1F));
  const uint8_t kind = frame->info[0];
  // Byte 7 holds the year, so kind 12 needs at least 8 bytes. Kind 13 is taken only at exactly 72
  // bytes, with the year in the last one.
  if (kind == 12 && infoLength >= 8) {
    t.wSecond = bcd(6);
    t.wYear = static_cast<uint16_t>(2000 + bcd(7));
  } else if (kind == 13 && infoLength == 72) {
    t.wSecond = bcd(70);
    t.wYear = static_cast<uint16_t>(2000 + bcd(71));
  } else {
    return;  // second and year 0: no valid time
  }
  // The poll carries no fraction of a second, so the station's own is kept.
  t.wMilliseconds = now.wMilliseconds;
  if (!IsValidTime(t)) return;
  const int64_t received = platform::UnixFromSystemTime(t);
  const int64_t local = platform::UnixFromSystemTime(now);
  // Limits only how far the clock may be set back. Minutes are cut to whole numbers, so 7259
  // seconds counts as 120 and passes, while 7260 counts as 121 and is refused.
  if ((local - received) / 60 > kClockBehindLimitMinutes) return;
  const int64_t utcNow = UnixTimeNow();
  // The station's current offset from UTC turns the received local time into UTC. At one hour
  // ahead, local - utcNow is 3600, so a received 12:00 becomes 11:00.
  const int64_t utcSeconds = received - (local - utcNow);
  if (SetSystemClock(platform::SystemTimeFromUnix(utcSeconds, t.wMilliseconds)) == FALSE) return;
  const std::string text =
      "clock set from station " + std::to_string(source) + ": " + TimeText(now) + " -> " + TimeText(t);
  LogError(text.c_str(), __LINE__, __FILE_NAME__);
}

// The check goes over as a function pointer, so its signature must keep matching what
// SetCommandTimeCheck accepts.
void RegisterCommandTimeCheck() { SetCommandTimeCheck(&CheckCommandTimeStamp); }
