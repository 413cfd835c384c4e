// The audio timers of the IP server links, as the shell arms them. The links
// themselves are in station/network/ip_link.h.
#pragma once

#include "platform/messages.h"
#include "station/network/ip_link.h"

// Stand-in: the IP server links' audio replaces these. Timers 3 (60 ms) and 15 (50 ms).
void AudioStreamTimerProc(HWND hwnd, UINT msg, UINT_PTR id, DWORD time);
void AudioPortTimerProc(HWND hwnd, UINT msg, UINT_PTR id, DWORD time);
