/*
 * Runs the queue of outgoing link frames, one head entry at a time. Each timer tick counts the
 * pauses down, then sends a ready head, checks an awaited reply against its time-out, or removes a
 * finished head. A frame without its reply is repeated up to the set number of tries; after that
 * the RTU may be marked as failed and the frame queued again by route 2. QueueLock guards the
 * table, and it is released before the calls that handle a failure or send a frame. The UI thread
 * alone moves the head, which lets the tick keep a reference to it.
 */
#include "station/link/outgoing_queue.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "station/core/base_record.h"
#include "station/core/channel_settings.h"
#include "station/core/error_log.h"
#include "station/core/link_command.h"
#include "station/core/main_window_controls.h"
#include "station/core/rtu_map_state.h"
#include "station/core/station_globals.h"
#include "station/core/stored_secrets.h"
#include "station/core/timer_wait.h"
#include "station/core/ui_strings.h"
#include "station/link/command_log.h"
#include "station/link/link_records.h"
#include "station/link/neighbour_services.h"
#include "station/link/xml_console.h"
#include "station/link/polling.h"
#include "station/link/rtu_commands.h"
#include "station/link/rtu_config_handlers.h"
#include "station/link/rtu_replies.h"
#include "station/link/transmit_dispatcher.h"
#include "station/logs/system_alarm_evaluation.h"
#include "station/logs/system_log.h"

OutgoingQueueTable OutgoingQueue{};
platform::CriticalSection QueueLock;
std::atomic<int32_t> SendPauseTicks{0};
// While this is above 0 the tick only counts: nothing is sent and no reply times out, though
// SendPauseTicks keeps running down.
uint8_t GapTicks = 0;
uint32_t TransmitSettleTicks = 0;

namespace {

constexpr int kTextFail = 441;

// These kinds survive PurgeNonActivationFrames, and Restamp renews their time only under a short
// repeat interval.
bool IsActivationKind(uint8_t kind) { return kind == 16 || kind == 18 || kind == 19 || kind == 20; }

// Removes entry i; the entries behind it move up and the freed last slot is
// cleared. QueueLock held.
void RemoveAt(uint32_t i) {
  OutgoingQueueTable& q = OutgoingQueue;
  if (i >= q.count) return;
  // With 4 entries and i = 1, two entries move up and slot 3 is cleared. A reference to a slot at
  // or behind i then shows a different entry, so callers must not go on using one.
  if (i + 1 < q.count) std::memmove(&q.entries[i], &q.entries[i + 1], sizeof(OutgoingQueueEntry) * (q.count - i - 1));
  --q.count;
  std::memset(&q.entries[q.count], 0, sizeof(OutgoingQueueEntry));
}

uint32_t RepeatInterval() {
  const std::string text = platform::IniString("system", "repeat_interval", "5", MainIniPath());
  // Only the low byte counts, so a setting of 300 acts as 44.
  return static_cast<uint32_t>(static_cast<uint64_t>(platform::ParseInt(text)) & 0xFF);
}

void PutBcd(OutgoingQueueEntry& e, uint32_t index, uint32_t value) {
  // index counts from the start of the info part. A place beyond its end is skipped, so a short
  // frame never has its trailer overwritten.
  if (index < e.infoLength) e.frame[e.infoOffset + index] = ToBcd(value);
}

// Writes the current time into a frame that is already built, so that a frame that waited or is
// repeated does not carry an old time. Polls (kinds 12 and 13) are always renewed, activations
// only with a repeat interval of 12 or less; other kinds go out as they were built.
void Restamp(OutgoingQueueEntry& e, uint32_t repeatInterval) {
  const uint8_t kind = e.kind;
  const bool poll = kind == 12 || kind == 13;
  const bool activation = IsActivationKind(kind);
  if (!poll && !(activation && repeatInterval <= 12)) return;
  const SYSTEMTIME t = FrameTime();
  const uint32_t base = poll ? 1 : 2;
  PutBcd(e, base, t.wMinute);
  PutBcd(e, base + 1, t.wHour);
  PutBcd(e, base + 2, t.wDay);
  if (poll && base + 2 < e.infoLength) {
    // A BCD day needs six bits at most (31 is 0x31), so polls carry the year modulo 4 in the top
    // two. Day 31 in 2027 gives 0x31 with 3 << 6, which is 0xF1.
    e.frame[e.infoOffset + base + 2] = static_cast<uint8_t>(e.frame[e.infoOffset + base + 2] | ((t.wYear % 4) << 6));
  }
  PutBcd(e, base + 3, t.wMonth);
  // The place of the second depends on the kind, and the year follows it. Kinds 16 and 19 use 26
  // only when the info has at least 28 bytes, so that both 26 and 27 exist.
  uint32_t second = 6;
  if (kind == 13) {
    second = 70;
  } else if (kind == 18 || kind == 20) {
    second = 90;
  } else if (kind == 16 || kind == 19) {
    second = e.infoLength >= 28 ? 26 : 6;
  }
  PutBcd(e, second, t.wSecond);
  PutBcd(e, second + 1, t.wYear % 100);
  // Computed last, because it covers the bytes just changed. It leaves out 3 bytes in front and 5
  // at the end: in a 40-byte frame it covers 3 to 34 and is stored at 35 and 36, high byte first.
  const uint16_t crc = Crc16(e.frame + 3, e.frameLength - 8);
  e.frame[e.frameLength - 5] = static_cast<uint8_t>(crc >> 8);
  e.frame[e.frameLength - 4] = static_cast<uint8_t>(crc & 0xFF);
}

// What the failure handling needs of the head, copied before anything is
// called that may change the queue.
struct HeadSnapshot {
  bool present = false;
  uint8_t kind = 0;
  uint8_t route = 0;
  uint32_t rtuNumber = 0;
};
HeadSnapshot Head() {
  platform::CriticalSectionLock lock(QueueLock);
  HeadSnapshot s;
  if (OutgoingQueue.count == 0) return s;
  const OutgoingQueueEntry& h = OutgoingQueue.entries[0];
  s.present = true;
  s.kind = h.kind;
  s.route = h.route;
  s.rtuNumber = h.rtuNumber;
  return s;
}

// Time-out of an awaited reply, seconds.
uint16_t ReplyTimeout(uint8_t kind) {
  // With a retry delay of 20, kinds 1 and 5 wait 30 seconds, kind 3 waits 35 and the others 20.
  uint32_t t = SettingRetryDelay();
  if (kind == 1 || kind == 5) t += 10;
  if (kind == 3) t += 15;
  return static_cast<uint16_t>(t);
}

bool HeardOnAnyChannel(uint32_t number) {
  if (number > 512) return false;
  for (uint32_t c = 0; c < 4; ++c) {
    if (ChannelHeard[number][c] != 0) return true;
  }
  return false;
}

// The head has no reply after its last try.
void FailHead(OutgoingQueueEntry& head, uint32_t number) {
  // Set before any return, so that the next free tick drops the head whatever happens below. The
  // check before the rebuild also looks for this state.
  head.state = QueueEntryState::kFailed;
  if (number == 0 || number > RtuCount) return;  // removed on a later tick
  // What the route-2 rebuild needs, before the failure handling runs.
  const uint8_t route = head.route;
  const uint32_t infoOffset = head.infoOffset;
  // The info part is what remains without the header and the 5 trailing bytes: a 40-byte frame
  // with its info at 10 has 25 bytes. Only this part is kept, as the new route needs a new frame
  // around it.
  const uint32_t rebuildLength = head.frameLength - head.infoOffset - 5;
  uint8_t info[LinkFrame::kCapacity];
  std::memcpy(info, head.frame + infoOffset, rebuildLength);
  const uint32_t rtuNumber = head.rtuNumber;

  // Outside a poll cycle the miss changes the RTU's state, but an RTU heard on some channel is not
  // marked as failed. During a cycle only the open RTU list follows along.
  if (PollCycleStart == 0) {
    if (HeardOnAnyChannel(number)) {
      UpdateRtuCommStatus(MainWindow, number, nullptr, 0);
    } else {
      MarkRtuCommFail(number, 1);
    }
  } else if (LinkWindowHandle(LinkWindow::kRtuList) != nullptr) {
    SelectRtuListRow(number - 1);
  }

  // Only a route-1 entry is queued again, so a failed route-2 frame cannot start another round.
  if (route != 1) return;
  auto rec = std::make_unique<RtuRecord>();
  if (!ReadRtu(number, *rec)) return;
  if (platform::ParseInt(platform::FieldText(rec->relayRoute2[0], 4)) < 1) return;
  {
    // The failure handling may have removed the head (a failed programming
    // upload); rebuild only the entry that failed.
    platform::CriticalSectionLock lock(QueueLock);
    if (OutgoingQueue.count == 0 || OutgoingQueue.entries[0].state != QueueEntryState::kFailed ||
        OutgoingQueue.entries[0].rtuNumber != rtuNumber || OutgoingQueue.entries[0].route != 1) {
      return;
    }
  }
  QueueLinkFrameFor(*rec, info, rebuildLength, 2, 0, 0, 0, 0, nullptr);
}

}  // namespace

uint32_t OutgoingQueueCount() {
  platform::CriticalSectionLock lock(QueueLock);
  return OutgoingQueue.count;
}

uint32_t SettingTries() {
  // Without settings the limit is 1 and the retry delay below is 0.
  if (ActiveSettings == nullptr) return 1;
  return static_cast<uint32_t>(platform::ParseInt(platform::FieldText(ActiveSettings->sendTriesText, 2)));
}

uint32_t SettingRetryDelay() {
  if (ActiveSettings == nullptr) return 0;
  return static_cast<uint32_t>(platform::ParseInt(platform::FieldText(ActiveSettings->retryDelayText, 5)));
}

void FormatTimeText(char* out) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  // The remainders hold each part to two digits, so the text and its end mark fit the 9 bytes that
  // out must have.
  std::snprintf(out, 9, "%02u:%02u:%02u", now.wHour % 100u, now.wMinute % 100u, now.wSecond % 100u);
}

// Reads the number from the three digits at address + 3. Numbers above 899 are looked up with
// FindBaseRtu, and an address without a number gives 0, which FailHead takes as no RTU to mark.
uint32_t HeadDestinationNumber(const OutgoingQueueEntry& entry) {
  const int32_t digits = DigitsNumber(entry.address + 3);
  if (digits < 0) return 0;
  if (digits > 899) {
    char text[4] = {static_cast<char>(entry.address[3]), static_cast<char>(entry.address[4]),
                    static_cast<char>(entry.address[5]), 0};
    return FindBaseRtu(text);
  }
  return static_cast<uint32_t>(digits);
}

bool IsBroadcastEntry(const OutgoingQueueEntry& entry) {
  return entry.destinationMode != 0 || entry.destination == 999 || IsGroupAddress(entry.destination);
}

void OutgoingTimerProc(HWND, UINT, UINT_PTR, DWORD) {
  // The queue moves first, so CheckPollCycle sees the result of this tick.
  OutgoingTick();
  CheckPollCycle();
}

void OutgoingTick() {
  // Counted before the returns below, so WaitForQuietLink makes progress during a gap or a pause
  // too.
  if (TransmitSettleTicks != 0) --TransmitSettleTicks;
  // Counted down only while above 0: a frame queued on another thread may
  // clear the pause at any moment, and a decrement after that clear would
  // leave it below 0, where the sequencer waits until the next frame comes.
  int32_t pause = SendPauseTicks.load();
  // A failed exchange loads the current value into pause, and the loop tests it again. It ends
  // after one successful decrement or as soon as another thread has set 0.
  while (pause > 0 && !SendPauseTicks.compare_exchange_weak(pause, pause - 1)) {
  }
  if (GapTicks != 0) {
    --GapTicks;
    return;
  }
  if (SendPauseTicks.load() != 0) return;
  OutgoingQueueEntry* headPtr;
  {
    platform::CriticalSectionLock lock(QueueLock);
    if (OutgoingQueue.count == 0) return;
    headPtr = &OutgoingQueue.entries[0];  // only the UI thread moves the head
  }
  OutgoingQueueEntry& head = *headPtr;
  const uint32_t number = HeadDestinationNumber(head);
  switch (head.state) {
    case QueueEntryState::kReady:
      TransmitQueueHead(head);
      return;
    case QueueEntryState::kAwaitingReply: {
      const uint16_t timeout = ReplyTimeout(head.kind);
      const int64_t now = UnixTimeNow();
      // While the audio stream holds a buffer, the wait of a voice upload starts again on every
      // tick, so it cannot time out before the stream ends.
      if (head.kind == 3 && AudioStreamBuffer.load() != nullptr) head.sendTime = now;
      if (now - head.sendTime <= timeout) return;
      // The first sending already counts as 1, so with 3 tries the frame is repeated at 1, 2 and 3
      // and goes out 4 times at most.
      if (head.transmissions <= SettingTries()) {
        if (head.kind == 3) {
          // A voice upload without its reply: that RTU's entries go, the
          // activations queued for others stay.
          RemoveRtuEntries(head.rtuNumber);
          PostToLinkWindow(LinkWindow::kDigitalVoice, WM_USER + 3, 0, 0);
        } else {
          TransmitQueueHead(head);
        }
        return;
      }
      FailHead(head, number);
      return;
    }
    default:
      // Done or failed (or a state no writer sets): the head leaves the queue.
      AckQueueHead('Y');
      return;
  }
}

void TransmitQueueHead(OutgoingQueueEntry& entry) {
  const bool broadcast = IsBroadcastEntry(entry);
  entry.sendTime = UnixTimeNow();
  // Set before TransmitFrame, which may change it to kFailed; setting it afterwards would hide the
  // refusal. Frames that get no reply are done at once and leave the queue on a later tick.
  entry.state = (entry.kind == 4 || entry.kind == 9 || entry.oneWay != 0 || broadcast) ? QueueEntryState::kDone
                                                                                        : QueueEntryState::kAwaitingReply;
  const uint32_t repeatInterval = RepeatInterval();
  Restamp(entry, repeatInterval);

  bool another;
  uint8_t nextKind = 0;
  {
    platform::CriticalSectionLock lock(QueueLock);
    another = OutgoingQueue.count > 1;
    if (another) nextKind = OutgoingQueue.entries[1].kind;
  }
  // Chooses the quiet time after this frame. On SkyWave only broadcasts leave a gap. Elsewhere it
  // is 40 ticks for kind 4, one-way frames or when kind 8 is next, and 20 for other frames. A
  // broadcast with another entry behind it waits 35 ticks per unit of the repeat interval: 5 gives
  // 175, and 0 gives 5 ticks.
  if (IsChannelModeInUse(kChannelSkyWave)) {
    GapTicks = broadcast ? 20 : 0;
  } else if (entry.kind == 4 || entry.oneWay != 0 || (another && nextKind == 8)) {
    SendPauseTicks = 40;
  } else if (!(broadcast && another)) {
    SendPauseTicks = 20;
  } else {
    SendPauseTicks = repeatInterval == 0 ? 5 : static_cast<int32_t>(repeatInterval * 35);
  }
  TransmitFrame(SendPauseTicks.load(), entry);
  if (entry.state == QueueEntryState::kFailed) {
    // Refused (it could not be enciphered): nothing went out. The entry
    // leaves the queue on a later tick and no RTU is blamed for it.
    LogRefusedCommand(entry);
    return;
  }
  // Logged once it has gone out, so that a refused frame never shows as sent.
  LogOutgoingCommand(entry);
  // Counted only here, so a refused frame uses up no try.
  entry.transmissions += 1;
  // A running follow-up countdown starts again from the hold chosen when the
  // poll was armed, so the poll comes that long after the last frame.
  if (StandingPollRequest.followUpSeconds != 0) {
    StandingPollRequest.followUpSeconds = StandingPollRequest.followUpHold > 0 ? StandingPollRequest.followUpHold : 20;
  }
  TransmitSettleTicks = 10;
}

// Waits until the queue is empty and the settle ticks have run out, for limitMs at most.
// TransmitQueueHead sets the ticks to 10 again after each frame that goes out, so the link has
// been quiet for a while when this succeeds. OutgoingTick does the counting, so timers must keep
// running meanwhile.
bool WaitForQuietLink(uint32_t ticks, uint32_t limitMs) {
  TransmitSettleTicks = ticks;
  return PumpTimersUntil([] { return TransmitSettleTicks == 0 && OutgoingQueueCount() == 0; }, limitMs);
}

void AckQueueHead(char code) {
  // Any other code leaves the head where it is.
  if (code != 'Y') return;
  platform::CriticalSectionLock lock(QueueLock);
  if (OutgoingQueue.count == 0) {
    std::memset(&OutgoingQueue.entries[0], 0, sizeof(OutgoingQueueEntry));
    return;
  }
  RemoveAt(0);
}

void ClearOutgoingQueue() {
  // A client station passes the cancel on as a link command and leaves its own queue as it is.
  if (IsClientStation != 0) {
    LinkCommand(kLinkCancelPoll, nullptr);
    return;
  }
  {
    platform::CriticalSectionLock lock(QueueLock);
    std::memset(&OutgoingQueue.entries[0], 0, sizeof(OutgoingQueueEntry));
    OutgoingQueue.count = 0;
  }
  std::memset(&StandingPollRequest, 0, sizeof StandingPollRequest);
  EndPollCycle();
}

void PurgeNonActivationFrames() {
  if (IsClientStation != 0) {
    LinkCommand(kLinkCancelPoll, nullptr);
    return;
  }
  {
    platform::CriticalSectionLock lock(QueueLock);
    uint32_t i = 0;
    for (uint32_t looked = 0; looked < kQueueEntries && i < OutgoingQueue.count; ++looked) {
      if (IsActivationKind(OutgoingQueue.entries[i].kind)) {
        // i moves on only past a kept entry, because RemoveAt brings the next one to i. Kinds 12,
        // 16, 1 leave just 16, with i at 1.
        ++i;
      } else {
        RemoveAt(i);
        // Any removal holds the next sending back for 100 ticks.
        GapTicks = 100;
      }
    }
  }
  std::memset(&StandingPollRequest, 0, sizeof StandingPollRequest);
  EndPollCycle();
}

void RemoveRtuEntries(uint32_t rtuNumber) {
  platform::CriticalSectionLock lock(QueueLock);
  uint32_t i = 0;
  while (i < OutgoingQueue.count) {
    // Entries with another destination mode stay even when they carry this RTU number, as they are
    // not meant for it alone.
    if (OutgoingQueue.entries[i].rtuNumber == rtuNumber && OutgoingQueue.entries[i].destinationMode == 0) {
      RemoveAt(i);
    } else {
      ++i;
    }
  }
}

void MarkRtuCommFail(uint32_t number, uint8_t listFlag) {
  if (number == 0 || number > RtuCount) return;
  auto rec = std::make_unique<RtuRecord>();
  const bool haveRecord = ReadRtu(number, *rec);
  if (!haveRecord) LogError("File error", __LINE__, "outgoing");
  // Such an RTU is only reported to its listeners: no alarm is stored and no failure text is
  // shown.
  if (haveRecord && IsOutOfServiceOrOneWay(number)) {
    NotifyRtuUpdated(rec.get(), number);
    PublishRtuStatus(number);
    return;
  }
  const HeadSnapshot head = Head();
  const bool noRoute2 = platform::ParseInt(platform::FieldText(rec->relayRoute2[0], 4)) == 0;
  // The alarm is raised only when no route is left: there is no second one, or the head already
  // used it. With a second route and a route-1 head the record stays as it is, and only the
  // failure texts below appear.
  if (haveRecord && (noRoute2 || (head.present && head.route == 2))) {
    SYSTEMTIME now;
    GetLocalTime(&now);
    SetRtuLastCommTime(*rec, now);
    if (platform::FieldText(rec->overallStatusText, sizeof rec->overallStatusText) != "Alarm") {
      platform::CopyToField(rec->overallStatusText, sizeof rec->overallStatusText, "Alarm");
    }
    NoteRtuActivity(MainWindow, number, rec.get());
    rec->commState = 1;
    rec->mapCode = 1;

    // Bit 0x01 stands for a drifted clock, tested only when the RTU's month is set. Bit 0x02
    // stands for a last activated code that differs from the stored second function; code 255 is
    // left out of the comparison.
    uint8_t reasons = 0;
    if (rec->unitClock.month != 0 && IsRtuClockDrifted(*rec, number) != 0) reasons |= 0x01;
    const uint8_t lastCode = LastActivatedCode(number);
    if (lastCode != 255 && lastCode != rec->secondFunction) reasons |= 0x02;
    if (reasons != 0 && ActiveSettings != nullptr && ActiveSettings->failedToSoundCheck == 1) {
      // Time and event 35 are set only for the first reason. A later one is just added, so 0x01
      // followed by 0x02 gives 0x03 and keeps the first time.
      if (RtuReasonFlags(*rec) == 0) {
        SetRtuReasonTime(*rec, now);
        LogSystemEvent(35, number, 0, rec.get(), 0, 0, nullptr);
      }
      RtuReasonFlags(*rec) = static_cast<uint8_t>(RtuReasonFlags(*rec) | reasons);
    }

    UpdateRtuCommStatus(MainWindow, number, rec.get(), 2);
    // Written after the last change to the record, so that status, time and reasons reach the file
    // together.
    WriteRtuChecked(number, *rec, "outgoing");

    // Must come before commFail is set below, because the event takes the old value and so shows
    // whether the RTU had already failed.
    LogSystemEvent(12, number, head.route, rec.get(), ReadRtuMapEntry(number - 1).commFail, 0, nullptr);
    EditRtuMapEntry(number - 1, [](RtuMapEntry& map) {
      map.commFail = 1;
      map.colourClass = kMapViolet;
    });

    PostToLinkWindow(LinkWindow::kSiteMap, WM_COMMAND, kMapRedrawCommand, static_cast<LPARAM>(number));
    NotifyRtuUpdated(rec.get(), number);
    PostToLinkWindow(LinkWindow::kIntercom, WM_USER + 2, number, 0);
    CheckSystemAlarms(rec.get(), kAlarmEventRtuComm);
    // One lost frame makes the rest of a kind-1 upload useless. This removes the head too, which
    // is why FailHead checks the head again before its rebuild.
    if (head.present && head.kind == 1) RemoveRtuEntries(number);  // the rest of its upload goes
    PublishRtuStatus(number);
    SendXmlConsoleFail();
  }

  if (LinkWindowHandle(LinkWindow::kFirmwareUpdate) != nullptr) {
    RtuConfigReplies().addFirmwareProgressLine(number, u_strings[kTextFail]);
  }
  if (listFlag != 0) {
    AppendProgressLine(LinkWindow::kHotKeys, u_strings[kTextFail]);
    AppendProgressLine(LinkWindow::kManualActivation, u_strings[kTextFail]);
    AppendProgressLine(LinkWindow::kSendMessage, u_strings[kTextFail]);
    AppendProgressLine(LinkWindow::kDigitalVoice, u_strings[kTextFail]);
    // SelectedRtu counts from 0: RTU 5 matches the value 4. A failure of another RTU does not end
    // the upload shown in the dialog.
    if (LinkWindowHandle(LinkWindow::kDigitalVoice) != nullptr && number - 1 == SelectedRtu) {
      PostToLinkWindow(LinkWindow::kDigitalVoice, WM_USER + 3, 0, 0);
    }
    SetStatusBarText(1, u_strings[kTextFail]);
  }
}
