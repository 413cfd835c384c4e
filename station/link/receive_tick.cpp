/*
 * Takes frames from the channel rings and turns them into changes of RTU records. The timer enters
 * ReceiveTick, which moves to the next channel, finds frames and hands them one by one to
 * HandleReceivedFrame; there a chain of early returns (cipher, CRC, decoding, numbering, record
 * read, duplicate) narrows down what reaches Dispatch. The record is read once, changed in memory
 * by each step and written near the end, on the duplicate path as well as on the full one.
 * baseReport, the previous frame and the pending acknowledgements are plain globals without a
 * lock, so the code relies on one thread; the outgoing queue is reached under QueueLock and map
 * entries through EditRtuMapEntry.
 */
#include "station/link/receive_tick.h"

#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "station/core/base_record.h"
#include "station/core/channel_settings.h"
#include "station/core/error_log.h"
#include "station/core/event_sounds.h"
#include "station/core/main_window_controls.h"
#include "station/core/rtu_map_state.h"
#include "station/core/station_globals.h"
#include "station/core/ui_strings.h"
#include "station/link/channel_gateway_table.h"
#include "station/link/command_log.h"
#include "station/link/link_encryption.h"
#include "station/link/link_records.h"
#include "station/link/neighbour_services.h"
#include "station/link/start_stop_link.h"
#include "station/link/station_frames.h"
#include "station/link/outgoing_queue.h"
#include "station/link/polling.h"
#include "station/link/receive_rings.h"
#include "station/link/rtu_commands.h"
#include "station/link/rtu_config_handlers.h"
#include "station/link/rtu_replies.h"
#include "station/link/status_family_table.h"
#include "station/logs/csv_logs.h"
#include "station/logs/system_alarm_evaluation.h"
#include "station/logs/system_log.h"

// ReceiveTick advances this before using it, so the first tick after start serves channel 1 and
// channel 0 comes fourth.
int8_t ReceiveChannelCursor = 0;
// HandleReceivedFrame clears this for each frame that decodes and sets it when a station-numbered
// sender maps to an RTU. Dispatch then needs it to accept kind 11. It keeps its value after the
// frame is done.
uint8_t baseReport = 0;

namespace {

constexpr int kTextAcked = 421;

// The filter remembers one frame for the four channels together, so a copy heard on another
// channel counts as a repeat, while a different frame in between ends the match: of A, B, A the
// last is handled again.
struct PreviousFrame {
  bool valid = false;
  DecodedLinkFrame frame{};
  int64_t timeMs = 0;
};
PreviousFrame g_previous;

// Without settings each channel reads as mode 0. The index is not checked here, so callers must
// pass 0..3.
uint8_t ModeOf(uint32_t c) { return ActiveSettings != nullptr ? ActiveSettings->channels[c].mode : 0; }
bool IsIpServerMode(uint8_t mode) {
  return mode == kChannelIpLink || mode == kChannelNq4100Ip || mode == kChannelNq4100IpRouted;
}

// Taken from the station's clock, which can be set back; IsDuplicateFrame therefore has to cope
// with a negative elapsed time.
int64_t NowMs() { return platform::CurrentClock().UtcMicros() / 1000; }

void Acked() { SetStatusBarText(1, u_strings[kTextAcked]); }

// The head's reply timer starts again (a multi-block upload goes on).
void RestartHeadTimer() {
  // The queue is shared with other code under this lock. An empty queue is left alone, since entry
  // 0 has meaning only when count is above zero.
  platform::CriticalSectionLock lock(QueueLock);
  if (OutgoingQueue.count > 0) OutgoingQueue.entries[0].sendTime = UnixTimeNow();
}

// The acknowledgement of a configuration block goes out 500 ms after the
// block, from a one-shot timer, so that a long upload never holds the UI
// thread (and the 25 ms sequencer) in a wait. Acks leave in the order their
// blocks came.
constexpr uint32_t kBlockAckDelayMs = 500;
// Owns a copy of the frame, because the decoded frame in HandleReceivedFrame is gone long before
// the acknowledgement is due.
struct PendingAck {
  std::unique_ptr<DecodedLinkFrame> frame;
  uint32_t unit = 0;
  uint8_t relayCount = 0;
  uint16_t code = 0;
  uint64_t dueMs = 0;
};
std::deque<PendingAck> g_pendingAcks;
// Zero means that no timer runs; AckBlockLater decides by this whether it has to start one.
UINT_PTR g_ackTimer = 0;

void AckTimerProc(HWND, UINT, UINT_PTR, DWORD);

// The queue must not be empty. Looking at the front entry is enough: every entry gets the same
// delay, so due times never decrease towards the back.
void ArmAckTimer(uint64_t now) {
  const uint64_t due = g_pendingAcks.front().dueMs;
  // The comparison keeps the unsigned subtraction from wrapping when the entry is already overdue.
  // Due at 1500 with now at 1300 gives 200 ms; due at 1200 gives 1 ms.
  const UINT wait = due > now ? static_cast<UINT>(due - now) : 1;
  // With no window, passing the id of a running timer replaces that timer and 0 creates a new one,
  // so at most one timer serves the queue.
  g_ackTimer = SetTimer(nullptr, g_ackTimer, wait, &AckTimerProc);
}

void AckTimerProc(HWND, UINT, UINT_PTR, DWORD) {
  const uint64_t now = GetTickCount64();
  // Sends each acknowledgement that is due, not just the first, so a late timer message catches up
  // in one call.
  while (!g_pendingAcks.empty() && g_pendingAcks.front().dueMs <= now) {
    PendingAck ack = std::move(g_pendingAcks.front());
    g_pendingAcks.pop_front();
    SendLinkAck(*ack.frame, ack.unit, 0, ack.relayCount, ack.code);
    // The command at the queue's head gets a fresh waiting time with each block, so an upload
    // longer than one reply time does not run into its timeout.
    RestartHeadTimer();
  }
  if (g_pendingAcks.empty()) {
    // A Win32 timer repeats until it is killed; this is what makes it one-shot.
    if (g_ackTimer != 0) KillTimer(nullptr, g_ackTimer);
    g_ackTimer = 0;
  } else {
    ArmAckTimer(now);
  }
}

void AckBlockLater(const DecodedLinkFrame& d, uint32_t unit, uint8_t relayCount, uint16_t code) {
  PendingAck ack;
  ack.frame = std::make_unique<DecodedLinkFrame>(d);
  ack.unit = unit;
  ack.relayCount = relayCount;
  ack.code = code;
  const uint64_t now = GetTickCount64();
  ack.dueMs = now + kBlockAckDelayMs;
  g_pendingAcks.push_back(std::move(ack));
  // A running timer belongs to an earlier block, and AckTimerProc arms it again for this one.
  // Blocks at 0 and 200 ms: it fires at 500, sends the first, then waits another 200 ms for the
  // second.
  if (g_ackTimer == 0) ArmAckTimer(now);
}

// The stored unit type selects the decoder by exact text; a type not named here is decoded as a
// siren status. The decoders receive rec itself, so what they change is saved by the caller's
// final write.
void DecodeStatus(HWND window, DecodedLinkFrame& d, uint32_t unit, uint8_t relayCount, int32_t length, RtuRecord& rec) {
  const std::string type = platform::FieldText(rec.unitType, sizeof rec.unitType);
  const uint8_t low = static_cast<uint8_t>(length & 0xFF);
  if (type == "Orvalent-NX" || type == "Orvalent-PA") {
    FamilyDecoders().orvalentStatus(window, &d, unit, baseReport, relayCount, length, &rec);
  } else if (type == "Orvalent-NX400" || type == "Orvalent-NX35" || type == "LN300") {
    FamilyDecoders().nx400Status(window, &d, unit, baseReport, relayCount, low, &rec);
  } else if (type == "DIV-800") {
    FamilyDecoders().satelliteTerminalStatus(d.info, length, unit, &rec);
  } else if (type == "Orvalent-NXBRU") {
    FamilyDecoders().nxbruStatus(window, &d, unit, baseReport, relayCount, low, &rec);
  } else {
    FamilyDecoders().sirenStatusReply(window, &d, unit, low, &rec);
  }
}

// Shared by kinds 13 and 14. Decoding must come before the alarm check and the status log, because
// both work on the values the decoder has just put into rec.
void StatusReply(HWND window, int8_t channel, DecodedLinkFrame& d, uint32_t unit, uint8_t relayCount, int32_t length,
                 RtuRecord& rec) {
  LogSystemEvent(37, unit, 0, &rec, 0, 0, nullptr);
  DecodeStatus(window, d, unit, relayCount, length, rec);
  InitRtuTimestamps(&rec);
  if (ModeOf(static_cast<uint32_t>(channel)) == kChannelSkyWaveIdp &&
      LinkWindowHandle(LinkWindow::kRtuList) != nullptr) {
    UpdateRtuListSignal(unit, &rec);
  }
  // The status is passed on to each kChannelAthoc channel, whichever channel it was received on.
  for (uint8_t c = 0; c < 4; ++c) {
    if (ModeOf(c) == kChannelAthoc) {
      WriteStartStopFrame(&d, static_cast<uint8_t>(length & 0xFF), static_cast<uint8_t>(unit & 0xFF), c);
    }
  }
  NoteRtuActivity(window, unit, &rec);
  CheckSystemAlarms(&rec, kAlarmEventRtuStatus);
  LogRtuStatus(rec);
}

// Expects an information field of at least one byte, or a base report, whose kind has been set to
// 11. Changes to rec stay in memory until the caller writes it.
void Dispatch(HWND window, int8_t channel, DecodedLinkFrame& d, uint32_t unit, uint8_t relayCount, int32_t length,
              bool toThisStation, RtuRecord& rec) {
  switch (d.info[0]) {
    case 0:
      HandleAckReply(d);
      PollReplyState[unit] = 0;
      break;
    case 11:
      // A kind 11 frame from an ordinary RTU does nothing more here; its record has still been
      // stamped.
      if (baseReport == 0) break;
      LogSystemEvent(37, unit, 0, &rec, 0, 0, nullptr);
      FamilyDecoders().baseClock(&d, unit, static_cast<uint8_t>(length & 0xFF), &rec);
      NoteRtuActivity(window, unit, &rec);
      if (length > 0) {
        CheckSystemAlarms(&rec, kAlarmEventRtuStatus);
        LogRtuStatus(rec);
      }
      Acked();
      break;
    case 14:
      // The acknowledgement leaves before the status is decoded, and not at all for units with
      // "Orvalent" in their type or for frames addressed to another station.
      if (toThisStation && !UnitTypeContains(rec, "Orvalent")) SendLinkAck(d, unit, baseReport, relayCount, 0);
      StatusReply(window, channel, d, unit, relayCount, length, rec);
      break;
    case 13:
      StatusReply(window, channel, d, unit, relayCount, length, rec);
      break;
    case 15:
      RtuConfigReplies().recordFirmwareVersion(unit, d.info, &rec);
      break;
    case 16:
      FamilyDecoders().orvalentConfig(&d, length, unit);
      if (UnitTypeIs(rec, "LN300") && toThisStation) {
        // The block's number is stored low byte first in bytes 2 and 3: 0x02, 0x01 gives 2 + 256 =
        // 258. Kind 32 has it one byte earlier.
        AckBlockLater(d, unit, relayCount, static_cast<uint16_t>(d.info[2] + 256 * d.info[3]));
      }
      break;
    case 17:
      // The upload's answer shows its own text in pane 1.
      HandleDigitalVoiceList(&d, unit, &rec);
      break;
    case 18:
      FamilyDecoders().parameterReport(&d, length);
      Acked();
      break;
    case 19:
      FamilyDecoders().configBlockQuiet(&d, length, &rec);
      Acked();
      break;
    case 20:
      FamilyDecoders().controllerConfig(&d, length, 0);
      Acked();
      break;
    case 21:
      RtuConfigReplies().levelTestReply(&d);
      Acked();
      break;
    case 22:
      FamilyDecoders().satelliteTerminalIdentify(&d, length);
      Acked();
      break;
    case 23:
      FamilyDecoders().satelliteTerminalConfig(&d, length);
      Acked();
      break;
    case 32:
      // Unlike kind 16, which is decoded whoever it is addressed to, a kind 32 block for another
      // station is neither stored nor acknowledged.
      if (toThisStation) {
        FamilyDecoders().configBlock(&d, length, &rec);
        AckBlockLater(d, unit, relayCount, static_cast<uint16_t>(d.info[1] + 256 * d.info[2]));
      }
      break;
    case 33:
      FamilyDecoders().controllerConfig(&d, length, 1);
      Acked();
      break;
    case 85:
      // Only the station addressed asks the restarted unit for its status; the event and the alarm
      // check follow for any station that hears the notice.
      if (toThisStation) PollRtu(unit, nullptr, 0);
      LogSystemEvent(19, unit, 0, &rec, 0, 0, nullptr);
      CheckSystemAlarms(&rec, kAlarmEventPowerUp);
      break;
    default:
      break;  // other kinds: the record is still stamped and written
  }
}

}  // namespace

void ClearDuplicateFilter() { g_previous.valid = false; }

// Queue and timer id are reset together. An id left over would make the next AckBlockLater believe
// a timer is running, and its acknowledgement would not leave.
void DropPendingLinkAcks() {
  g_pendingAcks.clear();
  if (g_ackTimer != 0) KillTimer(nullptr, g_ackTimer);
  g_ackTimer = 0;
}

// Stores the frame on every call, repeat or not, so the window runs from the latest copy. With 500
// ms, copies at 0, 400 and 800 ms are handled once, though the last is 800 ms after the first.
int32_t IsDuplicateFrame(const DecodedLinkFrame& frame, uint32_t windowMs, const RtuRecord& rec) {
  const int64_t now = NowMs();
  const uint8_t kind = frame.info[0];
  int32_t duplicate = 0;
  if (g_previous.valid && !((kind == 13 || kind == 14) && rec.mapCode == 0)) {
    const int64_t elapsed = now - g_previous.timeMs;
    // Frames stamped in the same millisecond, or after the clock was set back, are not repeats.
    // The comparison covers the whole structure, relay addresses and unused bytes included.
    if (elapsed >= 1 && elapsed < static_cast<int64_t>(windowMs) &&
        std::memcmp(&frame, &g_previous.frame, sizeof frame) == 0) {
      duplicate = 1;
    }
  }
  g_previous.frame = frame;
  g_previous.timeMs = now;
  g_previous.valid = true;
  return duplicate;
}

int32_t DecodeLinkFrame(uint8_t* relayCount, uint32_t* finalLeg, const uint8_t* bytes, DecodedLinkFrame* out,
                        int32_t* infoLength, int32_t length) {
  // The zeroed tail matters: IsDuplicateFrame compares complete structures, so bytes left from
  // elsewhere would make equal frames differ.
  std::memset(out, 0, sizeof *out);
  *finalLeg = 1;
  if (bytes == nullptr || length <= 0) return 0;
  int32_t i = 0;
  uint32_t stored = 0;
  bool ended = false;
  // Address characters arrive shifted left by one, with bit 0 set on the last byte alone: 0x60
  // becomes 0x30, the digit '0'. The last byte is stored unshifted, because its top bit carries
  // the relay state tested below.
  while (i < length) {
    const uint8_t b = bytes[i++];
    if (stored >= LinkFrame::kMaxReceiveAddressBytes) return 0;  // never past the address field
    if ((b & 1) == 0) {
      out->address[stored++] = static_cast<uint8_t>(b >> 1);
      continue;
    }
    // Only a frame with relays can be unfinished. With two callsigns the last byte has index 13,
    // below 14, so finalLeg stays 1.
    if ((b & 0x80) == 0 && stored >= 14) *finalLeg = 0;
    out->address[stored++] = b;
    ended = true;
    break;
  }
  // Callsigns take 7 bytes each, and destination and source are required; 21 bytes therefore mean
  // one relay.
  if (!ended || stored % 7 != 0 || stored < 14) return 0;
  *relayCount = static_cast<uint8_t>(stored / 7 - 2);
  if (length - i < 4) return 0;
  out->securityCode[0] = bytes[i];
  out->securityCode[1] = bytes[i + 1];
  // A first byte of 'q' or 0 passes without comparison. Otherwise both bytes must equal the
  // configured code, high byte first.
  if (bytes[i] != 'q' && bytes[i] != 0) {
    const uint16_t code = ActiveSettings != nullptr ? ActiveSettings->securityCode : 0;
    if (bytes[i] != (code >> 8) || bytes[i + 1] != (code & 0xFF)) return 0;
  }
  i += 2;
  // What remains after the address, two security bytes and two CRC bytes: a 23-byte frame with 14
  // address bytes leaves 5. The limit below accepts at most 1599.
  const int32_t n = length - static_cast<int32_t>(stored) - 4;
  if (n < 0 || n >= 1600) return 0;
  std::memcpy(out->info, bytes + i, static_cast<size_t>(n));
  i += n;
  out->crc = static_cast<uint16_t>((bytes[i] << 8) | bytes[i + 1]);
  out->infoLength = n;
  *infoLength = n;
  return 1;
}

void IncomingTimerProc(HWND hwnd, UINT, UINT_PTR, DWORD) { ReceiveTick(hwnd != nullptr ? hwnd : MainWindow); }

void ReceiveTick(HWND mainWindow) {
  // The tick's last-activation stores reach the file once, when it ends.
  const LastActivationWriteBatch lastActivationWrites;
  // The order is 1, 2, 3, 0, so a channel is served on every fourth tick, 100 ms apart at 25 ms a
  // tick.
  ReceiveChannelCursor = ReceiveChannelCursor >= 3 ? 0 : static_cast<int8_t>(ReceiveChannelCursor + 1);
  const int8_t channel = ReceiveChannelCursor;
  ReadSerialPort(channel);
  const uint8_t mode = ModeOf(static_cast<uint32_t>(channel));
  if (mode == kChannelAthoc) {
    ReadStartStopFrame(channel);
    return;
  }
  for (uint32_t taken = 0; taken < kFramesPerVisit; ++taken) {
    uint32_t length = 0;
    int32_t found;
    // Both readers report a missing frame by a negative result and leave a found one in
    // ChannelFrameBuffer, so the rest of the loop need not know which was used.
    if (mode == kChannelTetra1 || mode == kChannelTetra2) {
      found = ChannelGateways().readTetraFrame(&length, channel);
    } else {
      found = ScanLinkFrame(&length, channel);
    }
    if (found < 0) return;
    if (length > kFrameBufferSize) length = kFrameBufferSize;
    HandleReceivedFrame(mainWindow, channel, ChannelFrameBuffer[channel], length);
  }
}

void HandleReceivedFrame(HWND mainWindow, int8_t channel, uint8_t* bytes, uint32_t frameLength) {
  // Two bytes are the least that can hold the CRC read below; a shorter frame would index before
  // the buffer.
  if (channel < 0 || channel > 3 || bytes == nullptr || frameLength < 2 || frameLength > kFrameBufferSize ||
      ActiveSettings == nullptr) {
    return;
  }
  // The settings files (varnett.ini above all: the key, forward_incoming, the
  // logs' settings) are looked at once for the frame; a change is in force
  // from the next frame on.
  const platform::IniReadScope settingsOfThisFrame;
  const int32_t length = static_cast<int32_t>(frameLength);
  const uint8_t mode = ModeOf(static_cast<uint32_t>(channel));
  // Deciphers in place, so the CRC, the decoder and the forwarding below work on plain bytes.
  // Satellite frames arrive plain and skip this.
  if (mode != kChannelSkyWaveIdp && DecryptLinkFrame(bytes, length) == 0) return;
  const uint16_t crc = static_cast<uint16_t>((bytes[length - 2] << 8) | bytes[length - 1]);
  if (Crc16(bytes, static_cast<uint32_t>(length - 2)) != crc) return;
  auto decoded = std::make_unique<DecodedLinkFrame>();
  DecodedLinkFrame& d = *decoded;
  uint8_t relayCount = 0;
  uint32_t finalLeg = 1;
  int32_t infoLength = 0;
  if (DecodeLinkFrame(&relayCount, &finalLeg, bytes, &d, &infoLength, length) == 0) return;

  // Cleared before anything can log, so an RTU's event is not credited to the station of an
  // earlier frame.
  EventSourceStation = 0;
  baseReport = 0;
  SYSTEMTIME now;
  GetLocalTime(&now);
  std::snprintf(ReceiveTimeText, sizeof ReceiveTimeText, "%02u:%02u:%02u", now.wHour % 100u, now.wMinute % 100u,
                now.wSecond % 100u);
  std::snprintf(ReceiveDateText, sizeof ReceiveDateText, "%02u/%02u/%02u", now.wMonth % 100u, now.wDay % 100u,
                now.wYear % 100u);

  const int32_t destination = FrameDestinationNumber(d);
  const int32_t source = FrameSourceNumber(d);
  if (source < 0) return;  // not a number: no unit sent it
  const bool toThisStation = destination >= 0 && static_cast<uint32_t>(destination) == OwnStationNumberValue() &&
                             OwnStationNumber[0] != '\0';
  // The length is held twice, and handlers and the duplicate filter read the copy inside d; change
  // both through this.
  const auto setLength = [&](int32_t n) {
    infoLength = n;
    d.infoLength = n;
  };
  if (AesModeFlag != 0 && d.info[0] == 0) setLength(0);
  // Comes before the finalLeg test below, so station frames are passed on even when a relay is
  // still to repeat them; the handler receives finalLeg and decides.
  if (source >= 900 && infoLength != 0) HandleStationFrame(channel, &d, infoLength, relayCount, finalLeg, bytes, frameLength);
  if (source > 999 || finalLeg == 0) return;

  uint32_t unit = static_cast<uint32_t>(source);
  // A station number that belongs to a base unit is exchanged for that unit's RTU number, and the
  // frame becomes kind 11. If no RTU matches, unit stays at 900 or above and the range check below
  // drops it.
  if (source >= 900 && destination >= 900 && (d.info[0] == 11 || infoLength == 0)) {
    const char digits[4] = {static_cast<char>(d.address[10]), static_cast<char>(d.address[11]),
                            static_cast<char>(d.address[12]), 0};
    const uint32_t base = FindBaseRtu(digits);
    if (base >= 1 && base <= RtuCount) {
      unit = base;
      baseReport = 1;
      d.info[0] = 11;
      if (infoLength == 0) setLength(1);
    }
  }
  // The group range of the numbering in use: with the extended range 300..316
  // are RTUs that are polled like any other, so their replies must count.
  if (unit < 1 || unit > RtuCount || unit > 512 || IsGroupAddress(unit)) return;
  if (mode != kChannelIpLink && mode != kChannelNq4100Ip) ForwardIncomingFrame(1, bytes, frameLength, 0);

  // Not zeroed first: the read fills the whole record or the frame ends here.
  auto record = std::make_unique_for_overwrite<RtuRecord>();
  RtuRecord& rec = *record;
  if (!ReadRtu(unit, rec)) {
    LogError("File error", __LINE__, "incoming");
    return;
  }
  // An empty field becomes kind 0 with length 1; with length 0 the call to Dispatch would be
  // skipped and the waiting command not acknowledged.
  if (infoLength == 0 && baseReport == 0) {
    d.info[0] = 0;
    setLength(1);
  }

  // Stamp the reception.
  const uint32_t c = static_cast<uint32_t>(channel);
  SetRtuLastCommTime(rec, now);
  rec.channelStates[c].changed = now;
  SetRtuChannelTime(rec, c, now);
  ChannelHeard[unit][c] = 1;
  // Starts as answered; the loop sets it to 2 if a used channel has not heard the RTU yet. Such a
  // channel also holds the poll open unless it polls by broadcast.
  PollReplyState[unit] = 0;
  uint32_t used = 0;
  bool pollComplete = true;
  for (uint32_t other = 0; other < 4; ++other) {
    const uint8_t otherMode = ModeOf(other);
    if (otherMode == kChannelDisabled || otherMode == kChannelAthoc) continue;
    if ((rec.channelStates[other].flags & kChannelUsed) == 0) continue;
    ++used;
    if (other != c && IsIpServerMode(mode) && IsIpServerMode(otherMode)) {
      rec.channelStates[other].changed = now;
      SetRtuChannelTime(rec, other, now);
      ChannelHeard[unit][other] = 1;  // one reply over the IP server counts for every IP server channel
    }
    if (ChannelHeard[unit][other] == 0) {
      PollReplyState[unit] = 2;
      if ((ActiveSettings->channels[other].flags & kChannelFlagBroadcast) == 0) pollComplete = false;
    }
  }

  // A poll reply completes the waiting poll.
  const uint8_t kind = d.info[0];
  // The queue's head is completed only if it is a poll (kind 12) whose destination digits equal
  // this frame's source digits. AckQueueHead is called after the lock's block has ended.
  if (pollComplete && (kind == 13 || kind == 14)) {
    bool complete = false;
    {
      platform::CriticalSectionLock lock(QueueLock);
      if (OutgoingQueue.count > 0) {
        OutgoingQueueEntry& head = OutgoingQueue.entries[0];
        if (head.kind == 12 && std::memcmp(head.address + 3, d.address + 10, 3) == 0) {
          std::memcpy(head.completionTime, ReceiveTimeText, sizeof ReceiveTimeText);
          head.state = QueueEntryState::kDone;
          complete = true;
        }
      }
    }
    if (complete) AckQueueHead('Y');
  }

  UpdateRtuCommStatus(mainWindow, unit, &rec, 1);

  // How long a repeat is recognised depends on the kind. A status allows 3 s when the RTU uses
  // several channels, since the same reply can arrive over each of them.
  uint32_t window = 500;
  if (kind == 0 || kind == 32) {
    window = 2000;
  } else if (kind == 13 || kind == 14) {
    window = used <= 1 ? 500 : 3000;
  } else if (kind == 16) {
    window = 30000;
  } else if (kind == 17) {
    window = 6000;
  }
  // The stamps and the poll's completion above hold for a repeat too, so its record is still
  // written; just the handling below is skipped.
  if (IsDuplicateFrame(d, window, rec) != 0) {
    WriteRtuChecked(unit, rec, "incoming");
    NotifyRtuUpdated(&rec, unit);
    return;
  }

  if (platform::FieldText(rec.overallStatusText, sizeof rec.overallStatusText) != "Normal") {
    platform::CopyToField(rec.overallStatusText, sizeof rec.overallStatusText, "Normal");
    LogSystemEvent(13, unit, 0, &rec, 0, 0, nullptr);
    NoteRtuActivity(mainWindow, unit, &rec);
    // Map entries count from 0 and RTUs from 1: RTU 5 is entry 4.
    EditRtuMapEntry(unit - 1, [](RtuMapEntry& entry) {
      entry.colourClass = kMapBlue;
      entry.commFail = 0;
    });
    PostToLinkWindow(LinkWindow::kSiteMap, WM_COMMAND, kMapRedrawCommand, static_cast<LPARAM>(unit));
    if (LinkWindowHandle(LinkWindow::kRtuList) != nullptr) UpdateRtuListRow(unit - 1, &rec, 0);
  }
  EditRtuMapEntry(unit - 1, [](RtuMapEntry& entry) { entry.commFail = 0; });
  if (ActiveSettings->beepOnReceive != 0) PlayEventSound("incoming");
  if (infoLength > 0 || baseReport != 0) Dispatch(mainWindow, channel, d, unit, relayCount, infoLength, toThisStation, rec);
  WriteRtuChecked(unit, rec, "incoming");
  NotifyRtuUpdated(&rec, unit);
  // Follows the write, because it is given just the RTU's number and not the changed record.
  if (kind == 11 || kind == 13 || kind == 14) PublishRtuStatus(unit);
}
