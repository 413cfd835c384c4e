// The check of a received command's time stamp, which the system log runs
// for the activations and polls of other stations. The check belongs to the
// link, above this folder: the link registers it at start-up
// (SetCommandTimeCheck); without it no frame is judged.
#pragma once

#include <cstdint>

#include "platform/win_types.h"

struct DecodedLinkFrame;

// 1 when the frame's time stamp lies too far from the station clock (the
// stale-command alarms are then raised); fills stamp, when given, with the
// stamp in local time, zeroed when the frame carries none.
using CommandTimeCheck = int32_t (*)(const DecodedLinkFrame* frame, uint8_t utc, SYSTEMTIME* stamp);

// Sets the check (null removes it). Any thread.
void SetCommandTimeCheck(CommandTimeCheck check);

// The registered check's answer; without one 0 and a zeroed stamp.
int32_t CheckReceivedCommandTime(const DecodedLinkFrame* frame, uint8_t utc, SYSTEMTIME* stamp);
