/*
 * Turns an accepted RTU frame into its effects on the station: completing the command at the head
 * of OutgoingQueue, sending acknowledgements, and carrying channel reachability into the record,
 * the map and the change notices. Replies are matched against the queue head alone, by its state,
 * its address digits and, where asked, its kind. UpdateRtuCommStatus settles the channel flags
 * first, derives the map state from them, then writes the record and announces the change. The
 * conversions at the end work on their arguments without touching the queue.
 */
#include "station/link/rtu_replies.h"

#include <cstring>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/text.h"
#include "station/core/base_record.h"
#include "station/core/channel_settings.h"
#include "station/core/error_log.h"
#include "station/core/main_window_controls.h"
#include "station/core/rtu_map_state.h"
#include "station/core/station_globals.h"
#include "station/core/time_helpers.h"
#include "station/core/ui_strings.h"
#include "station/link/client_map_state.h"
#include "station/link/command_log.h"
#include "station/link/link_encryption.h"
#include "station/link/link_records.h"
#include "station/link/neighbour_services.h"
#include "station/link/outgoing_queue.h"
#include "station/link/polling.h"
#include "station/link/transmit_dispatcher.h"
#include "station/logs/system_alarm_evaluation.h"
#include "station/logs/system_log.h"

char ReceiveTimeText[9] = "";
char ReceiveDateText[9] = "";
uint8_t LastMapStatusCode = 0;

namespace {

constexpr int kTextAcked = 421;

uint8_t ChannelModeOf(uint32_t c) { return ActiveSettings != nullptr ? ActiveSettings->channels[c].mode : 0; }
bool CountsForRtu(uint32_t c) {
  const uint8_t mode = ChannelModeOf(c);
  return mode != kChannelDisabled && mode != kChannelAthoc;
}

void AckedLines() {
  AppendProgressLine(LinkWindow::kSendMessage, u_strings[kTextAcked]);
  AppendProgressLine(LinkWindow::kHotKeys, u_strings[kTextAcked]);
  AppendProgressLine(LinkWindow::kManualActivation, u_strings[kTextAcked]);
  AppendProgressLine(LinkWindow::kDigitalVoice, u_strings[kTextAcked]);
}

// Removes the head after its reply: completion time, then the removal.
void CompleteHead() {
  {
    // The inner block releases the lock before AckQueueHead runs. The time has to be stored first,
    // while the entry is still the head.
    platform::CriticalSectionLock lock(QueueLock);
    if (OutgoingQueue.count == 0) return;
    std::memcpy(OutgoingQueue.entries[0].completionTime, ReceiveTimeText, sizeof ReceiveTimeText);
  }
  AckQueueHead('Y');
}

// Whether the head awaits a reply and is addressed to the frame's source.
bool HeadAwaits(const DecodedLinkFrame& frame, uint8_t* kind) {
  platform::CriticalSectionLock lock(QueueLock);
  if (OutgoingQueue.count == 0) return false;
  const OutgoingQueueEntry& head = OutgoingQueue.entries[0];
  if (head.state != QueueEntryState::kAwaitingReply) return false;
  *kind = head.kind;
  return true;
}

// Compares the three digits as text: bytes 3..5 of the head's address against the source digits at
// 10..12 of the frame.
bool HeadAddressedTo(const DecodedLinkFrame& frame) {
  platform::CriticalSectionLock lock(QueueLock);
  return OutgoingQueue.count > 0 && std::memcmp(OutgoingQueue.entries[0].address + 3, frame.address + 10, 3) == 0;
}

}  // namespace

// An address slot is 7 bytes: three leading bytes, three digits and a closing byte. The
// destination slot comes first, so its digits start at 3 and those of the source at 7 + 3 = 10.
int32_t FrameSourceNumber(const DecodedLinkFrame& frame) { return DigitsNumber(frame.address + 10); }
int32_t FrameDestinationNumber(const DecodedLinkFrame& frame) { return DigitsNumber(frame.address + 3); }

bool CompleteAwaitedReply(const DecodedLinkFrame& frame) {
  uint8_t kind = 0;
  if (!HeadAwaits(frame, &kind) || !HeadAddressedTo(frame)) return false;
  CompleteHead();
  SetStatusBarText(1, u_strings[kTextAcked]);
  return true;
}

bool CompleteAwaitedReplyOfKind(const DecodedLinkFrame& frame, uint8_t kind) {
  uint8_t headKind = 0;
  if (!HeadAwaits(frame, &headKind) || headKind != kind || !HeadAddressedTo(frame)) return false;
  CompleteHead();
  return true;
}

bool AwaitsReplyOfKind(const DecodedLinkFrame& frame, uint8_t kind) {
  uint8_t headKind = 0;
  return HeadAwaits(frame, &headKind) && headKind == kind && HeadAddressedTo(frame);
}

// The acknowledgement is credited to the awaiting head if the source digits match. With no head
// awaiting, the windows still get their "Acked" lines; an upload or another unit's acknowledgement
// returns before them.
void HandleAckReply(const DecodedLinkFrame& frame) {
  uint8_t kind = 0;
  if (HeadAwaits(frame, &kind)) {
    if (kind == 3) return;                 // an upload is not completed by an acknowledgement
    if (!HeadAddressedTo(frame)) return;   // someone else's acknowledgement
    SetStatusBarText(1, u_strings[kTextAcked]);
    if (kind == 1) SendPauseTicks = 40;
    CompleteHead();
  }
  AckedLines();
}

// Frame order: BEG, destination, own station, relays, two security bytes, information, AES
// padding, CRC, END. More than 9 relays sends nothing.
void SendLinkAck(const DecodedLinkFrame& frame, uint32_t unit, uint8_t withTime, uint8_t relayCount, uint16_t code) {
  if (relayCount > 9) return;
  auto entry = std::make_unique<OutgoingQueueEntry>();
  std::memset(entry.get(), 0, sizeof *entry);
  uint8_t* f = entry->frame;
  std::memcpy(f, "BEG", 3);
  char digits[8];
  std::snprintf(digits, sizeof digits, "%03u", unit % 1000);
  uint32_t at = 3;
  const auto callsign = [&](const char* number) {
    // 0x40 is a space (0x20) shifted left by one, the shift the digits get too: '1' is 0x31 and
    // becomes 0x62. This leaves bit 0 free to mark the end of the address list.
    f[at++] = 0x40;
    f[at++] = 0x40;
    f[at++] = 0x40;
    for (int i = 0; i < 3; ++i) f[at++] = static_cast<uint8_t>(number[i] << 1);
    f[at++] = 0x00;
  };
  callsign(digits);
  const char own[3] = {OwnStationNumber[0], OwnStationNumber[1], OwnStationNumber[2]};
  callsign(own);
  // Relays are written backwards so that the answer retraces the path: 21, 22 in the frame become
  // 22, 21 here. Relay slots start at byte 14, behind the two station slots.
  for (int r = relayCount - 1; r >= 0; --r) {
    const uint8_t* relay = frame.address + 14 + 7 * r;
    for (int i = 0; i < 6; ++i) f[at++] = static_cast<uint8_t>(relay[i] << 1);
    f[at++] = 0x00;
  }
  // at - 1 is the closing byte of the last slot, whichever that is, so this must follow the relay
  // loop and precede the security bytes.
  f[at - 1] |= 1;
  const uint16_t security = ActiveSettings != nullptr ? ActiveSettings->securityCode : 0;
  entry->securityCode[0] = static_cast<uint8_t>(security >> 8);
  entry->securityCode[1] = static_cast<uint8_t>(security & 0xFF);
  f[at++] = entry->securityCode[0];
  f[at++] = entry->securityCode[1];
  entry->infoOffset = at;
  if (withTime != 0) {
    SYSTEMTIME now;
    GetSystemTime(&now);
    // The time takes 17 bytes: the 11, then eight 16-bit UTC fields, low byte first, unlike the
    // security code and CRC, which go high byte first.
    f[at++] = 11;
    const uint16_t fields[8] = {now.wYear, now.wMonth, now.wDayOfWeek, now.wDay,
                                now.wHour, now.wMinute, now.wSecond, now.wMilliseconds};
    for (const uint16_t v : fields) {
      f[at++] = static_cast<uint8_t>(v & 0xFF);
      f[at++] = static_cast<uint8_t>(v >> 8);
    }
  }
  if (AesModeFlag != 0) {
    f[at++] = 0;
    if (code != 0) {
      f[at++] = static_cast<uint8_t>(code & 0xFF);
      f[at++] = static_cast<uint8_t>(code >> 8);
    }
  }
  // Taken before the padding, so the length does not count the filler zeros.
  entry->infoLength = at - entry->infoOffset;
  // Everything between BEG and END, CRC included, must fill 16-byte AES blocks. With no relays, no
  // time and a code, 14 + 2 + 3 = 19 bytes are there; 11 zeros and the 2 CRC bytes make 32.
  if (AesModeFlag != 0) {
    while ((at - 3 + 2) % 16 != 0) f[at++] = 0;
  }
  // The CRC covers the padding but not BEG, so it has to be computed after the padding.
  const uint16_t crc = Crc16(f + 3, at - 3);
  f[at++] = static_cast<uint8_t>(crc >> 8);
  f[at++] = static_cast<uint8_t>(crc & 0xFF);
  std::memcpy(f + at, "END", 3);
  at += 3;
  entry->frameLength = at;
  // The first information byte serves as the kind: 11 with the time, otherwise 0.
  entry->kind = entry->infoLength > 0 ? f[entry->infoOffset] : 0;
  entry->destination = unit;
  entry->rtuNumber = unit;
  entry->route = 1;
  entry->state = QueueEntryState::kDone;
  TransmitFrame(SendPauseTicks.load(), *entry);
}

void NoteRtuActivity(HWND mainWindow, uint32_t unit, const RtuRecord* rec) {
  QueueChangedRtu(unit);
  // Units count from 1 and map entries from 0; unit 0 would wrap in unit - 1.
  if (IsClientStation != 0 && unit >= 1) {
    ApplyRtuMapState(unit - 1);
    NotifyRtuUpdated(rec, unit);
  }
}

// With a null rec the record is read here and written back only if a channel changed. A record
// passed in is changed in place, and saving it stays with the caller.
void UpdateRtuCommStatus(HWND mainWindow, uint32_t unit, RtuRecord* rec, uint8_t mode) {
  if (unit < 1 || unit > 512) return;
  std::unique_ptr<RtuRecord> own;
  if (rec == nullptr) {
    own = std::make_unique<RtuRecord>();
    if (!ReadRtu(unit, *own)) {
      LogError("File error", __LINE__, "incoming");
      return;
    }
    rec = own.get();
  }
  bool changed = false;
  bool failed = false;
  for (uint32_t c = 0; c < 4; ++c) {
    RtuStateBlock& block = rec->channelStates[c];
    if (!CountsForRtu(c) || (block.flags & kChannelUsed) == 0) continue;
    // A heard channel logs event 75 only when it turns good. A silent one, in modes other than 1,
    // counts as a change on each check, so its time is renewed and event 76 logged again.
    if (ChannelHeard[unit][c] != 0) {
      if ((block.flags & kChannelCommGood) == 0) {
        block.flags |= kChannelCommGood;
        changed = true;
        LogSystemEvent(75, unit, static_cast<uint8_t>(c + 1), rec, 0, 0, nullptr);
      }
    } else if (mode != 1) {
      GetLocalTime(&block.changed);
      changed = true;
      failed = true;
      // Read before the flag is cleared: it makes the repeat argument 0 for the first failure and
      // 1 for later ones.
      const bool wasGood = (block.flags & kChannelCommGood) != 0;
      block.flags = static_cast<uint8_t>(block.flags & ~kChannelCommGood);
      LogSystemEvent(76, unit, static_cast<uint8_t>(c + 1), rec, wasGood ? 0 : 1, 0, nullptr);
    }
  }
  if (!changed) return;
  // The map code is the map state's stored form: set it before the record is written.
  if (mode != 2) UpdateRtuMapState(255, unit, rec);
  if (own != nullptr) WriteRtuChecked(unit, *rec, "incoming");
  NoteRtuActivity(mainWindow, unit, rec);
  NotifyRtuUpdated(rec, unit);
  if (failed) CheckSystemAlarms(rec, kAlarmEventRtuComm);
  if (mode != 2) PublishRtuStatus(unit);
}

void UpdateRtuMapState(uint8_t statusCode, uint32_t unit, RtuRecord* rec) {
  // The code is remembered before the unit and record are checked, so even a rejected call sets
  // what a later 255 uses. One value is shared by all units.
  if (statusCode == 255) {
    statusCode = LastMapStatusCode;
  } else {
    LastMapStatusCode = statusCode;
  }
  if (unit < 1 || unit > kMapStateEntries || rec == nullptr) return;
  uint32_t blink = 0;
  uint8_t colourClass = statusCode;
  const bool testPassed = platform::FieldText(rec->localActivationText, sizeof rec->localActivationText) == "Pass";
  if (testPassed && rec->runningFunction != 255) {
    blink = 1;
    colourClass = kMapYellow;
  } else {
    // The yellow case above excludes only 255, while blinking here needs a value below 200: 254
    // blinks yellow after "Pass" but stays steady otherwise.
    if (rec->runningFunction < 200) blink = 1;
    for (uint32_t c = 0; c < 4; ++c) {
      const RtuStateBlock& block = rec->channelStates[c];
      // One failed channel is enough for red, whatever the status code says.
      if (CountsForRtu(c) && (block.flags & kChannelUsed) != 0 && (block.flags & kChannelCommGood) == 0) colourClass = kMapRed;
    }
  }
  EditRtuMapEntry(unit - 1, [&](RtuMapEntry& entry) {
    entry.colourClass = colourClass;
    entry.blink = blink;
  });
  // Posted after the entry is changed, so a window handling the message finds the new state.
  PostToLinkWindow(LinkWindow::kSiteMap, WM_COMMAND, kMapRedrawCommand, static_cast<LPARAM>(unit));
  PostToLinkWindow(LinkWindow::kIntercom, WM_USER + 2, unit, 0);
  rec->mapCode = MapCodeFor(colourClass, blink);
}

uint32_t FindBaseRtu(const char* digits) {
  std::string type = "BASE-";
  // Reads at most three characters, so digits may point into a frame's address, where no
  // terminator follows.
  type.append(digits, strnlen(digits, 3));
  return FindRtuByUnitType(type.c_str());
}

uint8_t IsRtuClockDrifted(const RtuRecord& rec, uint32_t unit) {
  const SYSTEMTIME utc = LastActivationTime(unit);
  if (utc.wMonth < 1 || utc.wMonth > 12 || utc.wDay < 1 || utc.wDay > 31) return 0;
  const int64_t seconds = platform::UnixFromSystemTime(utc);
  // The offset is looked up for the moment of the activation, not for now, so a daylight-saving
  // change in between does not shift the result.
  SYSTEMTIME local = platform::SystemTimeFromUnix(seconds + platform::CurrentClock().LocalOffsetSeconds(seconds),
                                                  utc.wMilliseconds);
  if (ValidateSystemTime(&local) == 0) return 0;
  SYSTEMTIME reported{};
  CompleteRtuDate(rec.unitClock, rec.rtuClockYear, &reported);
  // The division drops the seconds: 90 min 59 s still passes, 91 min counts as drift.
  return SystemTimeDiffMs(local, reported) / 60000 >= 91 ? 1 : 0;
}

// 0x59 gives 5 * 10 + 9 = 59. Digits above 9 are not refused: 0x1F gives 25.
uint8_t BcdToNumber(uint8_t value) { return static_cast<uint8_t>((value >> 4) * 10 + (value & 0x0F)); }

// The registers come in two layouts, told apart by bit 7 of the first byte and a non-zero second
// byte. A zero divisor returns 0.0, with formatFlag already set.
double RadioFrequencyFromPll(const uint8_t b[5], uint8_t* formatFlag) {
  double f;
  if ((b[0] & 0x80) == 0 && b[1] != 0) {
    if (formatFlag != nullptr) *formatFlag = 1;
    const uint32_t r = (static_cast<uint32_t>(b[0]) * 256 + b[1]) >> 1;
    const uint32_t n = static_cast<uint32_t>(b[2]) * 256 + b[3];
    const uint32_t a = b[4] / 2;
    if (r == 0) return 0.0;
    f = (64.0 * n + a) * 20.95 / r;
  } else {
    if (formatFlag != nullptr) *formatFlag = 0;
    // Bit 7 of the first byte lands on bit 20 after the shift; when it is set, the subtraction
    // removes it: 0x80 0x00 0x00 gives 0.
    const uint32_t x =
        ((static_cast<uint32_t>(b[0]) * 65536 + static_cast<uint32_t>(b[1]) * 256 + b[2]) >> 3) - 1048576u;
    // The top 4 bits divide the reference and the low 12 are the fractional modulus: 0x2008 gives
    // 2 and 8.
    const uint32_t y = static_cast<uint32_t>(b[3]) * 256 + b[4];
    if ((y >> 12) == 0) return 0.0;
    // A zero fractional modulus carries no fraction.
    const double fraction = (y % 4096) != 0 ? static_cast<double>(x % 4096) / (y % 4096) : 0.0;
    f = ((x >> 12) + fraction) * static_cast<double>(20950000u / (y >> 12)) / 1000000.0;
  }
  return f >= 78.6 ? f + 21.4 : f - 21.4;
}
