/*
 * Starts polls of the RTUs and afterwards reports those that did not answer in full. PollRtus
 * sends one broadcast poll, walks the RTUs one by one, or does both, depending on the polling
 * modes of the channels. A broadcast poll marks RTUs in PollReplyState and starts a cycle;
 * repeated calls of CheckPollCycle evaluate it once its time has run out, and may poll the failed
 * ones again. MarkRtusPending resets the state of RTUs and publishes their numbers, and
 * CountDownFollowUpPolls starts delayed polls.
 */
#include "station/link/polling.h"

#include <cstring>
#include <memory>

#include "platform/clock.h"
#include "station/core/base_record.h"
#include "station/core/channel_settings.h"
#include "station/core/error_log.h"
#include "station/core/event_sounds.h"
#include "station/core/link_command.h"
#include "station/core/main_window_controls.h"
#include "station/core/rtu_map_state.h"
#include "station/core/station_globals.h"
#include "station/core/ui_strings.h"
#include "station/link/link_records.h"
#include "station/link/neighbour_services.h"
#include "station/link/outgoing_queue.h"
#include "station/link/rtu_commands.h"
#include "station/link/rtu_replies.h"
#include "station/logs/system_log.h"

PollRequest StandingPollRequest{};
int64_t PollCycleStart = 0;
// Indexed by RTU number, with entry 0 unused. At the evaluation 0 is passed over, 1 is still
// waiting and counts as a failure, and 2 is a partial answer.
uint8_t PollReplyState[513] = {};
uint8_t ChannelHeard[513][4] = {};
int8_t QuietTestFollowUp = 0;
// Counts the broadcast polls of a cycle including the first, so it starts at 1.
uint8_t RepollCount = 0;

namespace {

constexpr int kTextFail = 441;
constexpr int kTextPollAllStarted = 824;

int32_t g_scan = -1;           // the RTU the evaluation looks at next; -1 none
RtuBitMap g_repollMap{};
int32_t g_cycleResult = 0;     // 1 a failure reported, 2 only partial ones

// The numbers reset since the collection was last emptied; MarkRtusPending changes them under
// CommandLock.
uint32_t g_pending[512];
uint32_t g_pendingCount = 0;

bool DynamicZoning() { return ActiveSettings != nullptr && ActiveSettings->dynamicZoning != 0; }

uint32_t RepollLimit() {
  if (ActiveSettings == nullptr) return 1;
  const int8_t tries = ActiveSettings->broadcastTries;
  // Values outside 1 to 3 count as 1. As the first poll is included, 1 means no repoll and 3 means
  // up to two.
  return tries >= 1 && tries <= 3 ? static_cast<uint32_t>(tries) : 1;
}

int64_t CycleLength() { return ActiveSettings != nullptr ? ActiveSettings->broadcastRetryDelay : 0; }

// Resets one RTU from its record as read: pending until it answers.
void ResetPendingRtu(uint32_t number, RtuRecord& rec) {
  if (number < 1 || number > 512) return;
  // An RTU already cleared (the second and third copy of an all-call) needs no
  // write: a pass over all RTUs must not rewrite rtu.dat once per copy.
  const bool changed = rec.commState != 0 || rec.mapCode != 0;
  rec.commState = 0;
  rec.mapCode = 0;
  if (IsClientStation == 0 && changed) WriteRtuChecked(number, rec, "polling");
  EditRtuMapEntry(number - 1, [](RtuMapEntry& entry) {
    const uint32_t callRequest = entry.callRequest;  // the one field a reset keeps
    entry = RtuMapEntry{};
    entry.callRequest = callRequest;
  });
  if (LinkWindowHandle(LinkWindow::kRtuList) != nullptr) UpdateRtuListRow(number - 1, &rec, 0);
  PostToLinkWindow(LinkWindow::kSiteMap, WM_COMMAND, kMapRedrawCommand, static_cast<LPARAM>(number));
  // A full collection drops the number from what is published; the RTU itself has been reset all
  // the same.
  if (g_pendingCount < 512) g_pending[g_pendingCount++] = number;
}

void ResetPendingRtu(uint32_t number) {
  auto rec = std::make_unique<RtuRecord>();
  if (ReadRtu(number, *rec)) ResetPendingRtu(number, *rec);
}

// The destination RTUs of mode 0, in the order they are reset.
uint32_t PendingDestinations(int32_t number, const RtuBitMap* map, uint32_t* out) {
  const uint32_t count = RtuCount < 512 ? RtuCount : 512;
  const uint32_t n = number > 0 ? static_cast<uint32_t>(number) : 0;
  uint32_t found = 0;
  if (map != nullptr) {
    for (uint32_t rtu = 1; rtu <= count; ++rtu) {
      if (RtuBitMapHas(*map, rtu)) out[found++] = rtu;
    }
  } else if (n == GroupAddressBase) {
    for (uint32_t rtu = 1; rtu <= count; ++rtu) out[found++] = rtu;
  } else if (n > GroupAddressBase && n <= GroupAddressBase + 16) {
    for (uint32_t slot = 0; slot < 256; ++slot) {
      const uint32_t rtu = ZoneMember(n - GroupAddressBase, slot);
      if (rtu == 0) break;
      if (rtu <= RtuCount) out[found++] = rtu;
    }
  } else if (n >= 1 && n <= RtuCount) {
    out[found++] = n;
  }
  return found;
}

void PublishPending() {
  // Zero-filled, so that the entries after the last pending number read as 0.
  uint32_t block[512] = {};
  std::memcpy(block, g_pending, sizeof(uint32_t) * g_pendingCount);
  PublishResetRtus(block);
}

// Whether the sequential walk polls this RTU: some channel neither disabled
// for it nor set to broadcast polling.
bool SequentiallyPolled(const RtuRecord& rec) {
  // Reads ActiveSettings without a test; PollRtus calls this only after checking it. With channel
  // 0 disabled in the mask and channel 1 on broadcast, channel 2 or 3 can still make the answer
  // true.
  for (uint32_t c = 0; c < 4; ++c) {
    const bool disabled = (rec.channelMask & (1u << c)) != 0;
    const bool broadcast = (ActiveSettings->channels[c].flags & kChannelFlagBroadcast) != 0;
    if (!disabled && !broadcast) return true;
  }
  return false;
}

void FailNotice() {
  AppendProgressLine(LinkWindow::kHotKeys, u_strings[kTextFail]);
  AppendProgressLine(LinkWindow::kManualActivation, u_strings[kTextFail]);
  AppendProgressLine(LinkWindow::kSendMessage, u_strings[kTextFail]);
  SetStatusBarText(1, u_strings[kTextFail]);
  PlayEventSound("comm fail");
}

}  // namespace

void EndPollCycle() {
  PollCycleStart = 0;
  // Stops an evaluation that is under way, since CheckPollCycle returns at once while the scan is
  // -1 and no cycle is running.
  g_scan = -1;
  g_cycleResult = 0;  // an abandoned evaluation's failures are not the next cycle's
  std::memset(PollReplyState, 0, sizeof PollReplyState);
}

void MarkRtusPending(int32_t number, uint8_t mode, const RtuBitMap* map) {
  // The commands of the control-station link thread mark RTUs too (holding
  // this lock); the UI thread's poll empties and publishes the same collection.
  platform::CriticalSectionLock lock(CommandLock);
  // Mode 0 does a whole pass in one call: empty, reset the destinations, publish. Modes 1, 2 and 3
  // split it up, so that a caller can empty the collection, add RTUs singly and publish them as
  // one block. Other modes do nothing.
  switch (mode) {
    case 0: {
      g_pendingCount = 0;
      uint32_t numbers[512];
      const uint32_t count = PendingDestinations(number, map, numbers);
      RtuPassReader records(numbers, count);
      for (uint32_t i = 0; i < count; ++i) {
        if (RtuRecord* rec = records.Get(i)) ResetPendingRtu(numbers[i], *rec);
      }
      PublishPending();
      break;
    }
    case 1:
      g_pendingCount = 0;
      break;
    case 2:
      if (number >= 1 && static_cast<uint32_t>(number) <= RtuCount) ResetPendingRtu(static_cast<uint32_t>(number));
      break;
    case 3:
      PublishPending();
      g_pendingCount = 0;
      break;
    default:
      break;
  }
}

void PollRtus(PollRequest* request) {
  if (request == nullptr) return;
  if (IsClientStation != 0) {
    // A client passes the poll on to the server and shows all RTUs as pending. With serverPolls
    // set it does neither, and only the request is cleared.
    if (request->serverPolls == 0) {
      LinkCommand(kLinkPollAll, nullptr);
      MarkRtusPending(static_cast<int32_t>(GroupAddressBase), 0, nullptr);
    }
  } else if (ActiveSettings != nullptr) {
    bool broadcastStarted = false;
    if (HasChannelWithPollingMode(kPollingBroadcast)) {
      if (request->mode == 0) {
        WriteSystemLog(0, 0, u_strings[kTextPollAllStarted]);
        PollRtu(GroupAddressBase, nullptr, 0);
        PollCycleStart = UnixTimeNow();
        std::memset(PollReplyState, 1, sizeof PollReplyState);
        // The memset marked entry 0 as well, but there is no RTU 0 to wait for.
        PollReplyState[0] = 0;
        RepollCount = 1;
        broadcastStarted = true;
      } else if (request->mode == 1 && DynamicZoning()) {
        RtuBitMap map{};
        for (uint32_t i = 0; i < 512 && request->numbers[i] != 0; ++i) {
          const uint32_t rtu = request->numbers[i];
          if (rtu > 512) continue;
          PollReplyState[rtu] = 1;  // an out-of-service one is cleared, unreported, by the evaluation
          if (!IsOutOfServiceOrOneWay(rtu)) RtuBitMapSet(map, rtu);
        }
        PollRtu(GroupAddressBase, &map, 0);
        PollCycleStart = UnixTimeNow();
        RepollCount = 1;
        broadcastStarted = true;
      }
    }
    if (HasChannelWithPollingMode(kPollingSequential)) {
      MarkRtusPending(0, 1, nullptr);
      // With channels of both kinds the broadcast branch has already logged the start, so it is
      // not logged twice.
      if (!broadcastStarted && (request->mode == 0 || request->mode == 2)) {
        WriteSystemLog(0, 0, u_strings[kTextPollAllStarted]);
      }
      uint32_t numbers[512];
      uint32_t count = 0;
      for (uint32_t i = 0; i < 512; ++i) {
        // Mode 1 takes the listed numbers up to the first 0; the other modes take RTUs 1 to
        // RtuCount, at most 512.
        if (request->mode == 1) {
          if (request->numbers[i] == 0) break;
          numbers[count++] = request->numbers[i];
        } else {
          if (i >= RtuCount) break;
          numbers[count++] = i + 1;
        }
      }
      RtuPassReader records(numbers, count);
      for (uint32_t i = 0; i < count; ++i) {
        const uint32_t number = numbers[i];
        const RtuRecord* rec = records.Get(i);
        if (rec == nullptr) {
          LOG_ERROR("read_rtu error");
          // Ends the walk, but the collection is still published and the request cleared below.
          break;
        }
        if (IsGroupAddress(number)) continue;
        if (request->mode == 2 && !UnitTypeContains(*rec, "BASE") && !UnitTypeIs(*rec, "KTW Repeater")) continue;
        if (SequentiallyPolled(*rec)) PollRtu(number, nullptr, 2);
      }
      if (LinkWindowHandle(LinkWindow::kRtuList) != nullptr) SelectRtuListRow(0);
      MarkRtusPending(0, 3, nullptr);
    }
  }
  // The request is used up here, so a standing one does not poll again until it is filled in anew.
  request->mode = 0;
  request->followUpSeconds = 0;
  request->followUpHold = 0;
  request->serverPolls = 0;
  std::memset(request->numbers, 0, sizeof request->numbers);
}

void CheckPollCycle() {
  // The evaluation waits until no frame is queued and the cycle length is exceeded: with 30 s and
  // a start at 1000 it begins at 1031, not at 1030.
  if (PollCycleStart != 0 && g_scan == -1 && OutgoingQueueCount() == 0 &&
      UnixTimeNow() - PollCycleStart > CycleLength()) {
    PollCycleStart = 0;
    g_repollMap = RtuBitMap{};
    g_scan = 1;
  }
  if (g_scan == -1) return;
  const bool broadcast = HasChannelWithPollingMode(kPollingBroadcast);
  for (; g_scan >= 1 && static_cast<uint32_t>(g_scan) <= RtuCount; ++g_scan) {
    const uint32_t rtu = static_cast<uint32_t>(g_scan);
    if (IsGroupAddress(rtu) || rtu > 512 || PollReplyState[rtu] == 0) continue;
    if (IsOutOfServiceOrOneWay(rtu)) {
      PollReplyState[rtu] = 0;
      continue;
    }
    if (PollReplyState[rtu] == 2) {
      UpdateRtuCommStatus(MainWindow, rtu, nullptr, 0);
      // A failure outranks a partial answer, so a later partial one does not lower the result from
      // 1 to 2.
      if (g_cycleResult != 1) g_cycleResult = 2;
    } else {
      MarkRtuCommFail(rtu, 0);
      g_cycleResult = 1;
    }
    PollReplyState[rtu] = 0;
    if (broadcast && DynamicZoning() && RepollCount < RepollLimit()) {
      RtuBitMapSet(g_repollMap, rtu);
      // Marked again so that the cycle after the repoll evaluates this RTU too.
      PollReplyState[rtu] = 1;
    }
    // The return skips the loop's own increment. Without this step an RTU just marked for the
    // repoll would be reported again on the next call.
    ++g_scan;
    return;  // one RTU reported per call
  }
  g_scan = -1;
  if (g_cycleResult == 1) FailNotice();
  if (g_cycleResult > 0 && broadcast && DynamicZoning()) {
    // With a limit of 3, RepollCount goes from 1 to 2 to 3, giving two repolls; after the third
    // evaluation the marks are cleared and the cycle is over.
    if (RepollCount < RepollLimit()) {
      ++RepollCount;
      PollRtu(GroupAddressBase, &g_repollMap, 0);
      PollCycleStart = UnixTimeNow();
    } else {
      std::memset(PollReplyState, 0, sizeof PollReplyState);
    }
  }
  g_cycleResult = 0;
}

void CountDownFollowUpPolls() {
  // Polls once, on the step from 1 to 0: a value of 3 polls on the third call, and 0 stays idle.
  if (StandingPollRequest.followUpSeconds > 0 && --StandingPollRequest.followUpSeconds == 0) {
    PollRtus(&StandingPollRequest);
  }
  if (QuietTestFollowUp > 0 && --QuietTestFollowUp == 0) {
    // The poll after a quiet test covers all RTUs. As PollRtus clears the request it is given, it
    // also cancels a follow-up still counting down in StandingPollRequest.
    StandingPollRequest.mode = 0;
    PollRtus(&StandingPollRequest);
  }
}
