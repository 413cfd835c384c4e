// The activation routine: the one road from an activation request to link
// frames and side outputs. Every source fills an ActivationRecord and calls
// ActivateRecord, which validates it, confirms it with the operator, maps
// the special function codes, arms the repeat, and expands each destination
// (one RTU, the all-call, a zone; under Dynamic Zoning the single RTUs
// together as one group frame to 999 with an RTU bit map) into queued frames,
// LED-sign messages, tone and voice audio, the follow-up poll, a
// mass-notification message and the remote API's publications. A client
// station forwards the record to its server station instead. UI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/win_types.h"
#include "station/activation/activation_record.h"
#include "station/link/link_frame.h"

// Flags of ActivateRecord.
inline constexpr uint32_t kActivateResend = 1;       // a repeat resend: the repeat record is left as it is
inline constexpr uint32_t kActivateInDemoMode = 2;   // run even in Demo Mode (client stations, remote API)

#pragma pack(push, 1)
// The armed repeat: all zero when none is armed.
struct RepeatActivationRecord {
  int32_t secondsLeft;     // seconds of repetition left
  uint32_t interval;       // repeat interval in seconds
  uint32_t secondsToNext;  // seconds until the record is sent again
  ActivationRecord record;
};
#pragma pack(pop)
static_assert(sizeof(RepeatActivationRecord) == 74380);
static_assert(offsetof(RepeatActivationRecord, record) == 12);

extern RepeatActivationRecord RepeatActivation;
// The RTUs activated singly under Dynamic Zoning by the last activation,
// kept for the command layer to read after the call.
extern RtuBitMap ActivationRtuMap;

// Carries out the record; returns the function's duration in seconds (at
// least 2) when it was carried out, forwarded or handed to the peer, 0 when
// it was refused or cancelled. With a parent window the operator is asked
// and refusals are shown; without one nothing is shown.
uint32_t ActivateRecord(HWND parent, const ActivationRecord& record, uint32_t flags);

// The confirmation on its own: the operator's password first when the
// current user's rights ask for it, then the coloured question. 1 confirmed.
int32_t ConfirmActivation(HWND parent, std::u16string_view text);
// The operator-code dialog (3000): 0 password accepted, 1 cancelled, 2 wrong.
// demoMode 1 colours its band as Demo Mode. The window that activation/ui
// registers runs it; without one (the logic's tests) the operator is asked
// through the UI services' text prompt.
int32_t RunOperatorCodeDialog(HWND parent, uint32_t demoMode);
using OperatorCodeDialogRunner = int32_t (*)(HWND parent, uint32_t demoMode);
// UI thread, at start-up; null goes back to the prompt.
void SetOperatorCodeDialog(OperatorCodeDialogRunner runner);

// 1 when a destination unit has the function programmed as a dynamic-voice
// function (opcode 10 in its rtu.ini steps), else 0.
int32_t NeedsVoiceMessage(const ActivationRecord& record);
// Adds an RTU number to the follow-up poll list: 1 added, 0 already there or
// the list holds 512 numbers.
int32_t AddActivationTarget(uint32_t number);

// The announcement audio waits until the queue is empty and settled while
// only the timers run (link ticks, housekeeping); at most this long, so that a
// stalled link cannot hold the station's input for ever.
inline constexpr uint32_t kAnnouncementWaitLimitMs = 120000;

// PumpTimersUntil (station/core/timer_wait.h) is that wait.
