// The links to the IP message servers, as the shell starts, supervises and
// stops them.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/messages.h"

// The loaded IP client library ("VarnettIP.dll" or "FRClientAPI.dll"), or null.
// The main window loads it at creation and frees it at shutdown.
extern HMODULE IpClientLibrary;

// State of the two IP server links; the start-up marks both offline. A link
// whose server list disagrees is connected (Mismatch).
inline constexpr int32_t kIpLinkOnline = 1;
inline constexpr int32_t kIpLinkMismatch = 2;
inline constexpr int32_t kIpLinkOffline = 3;
extern std::atomic<int32_t> IpLinkState[2];

// Stand-in: the IP server links replace this. The server address text of link
// 0 or 1 (empty when none is configured). Any thread.
std::string IpLinkServerAddress(uint32_t link);
void SetIpLinkServerAddress(uint32_t link, const std::string& address);

// Stand-in: the IP server links replace this. Once a second: counts the links
// down and reopens a link window whose count ended.
void SuperviseIpLinks();
// Stand-in: the IP server links' audio replaces these. Timers 3 (60 ms) and 15 (50 ms).
void AudioStreamTimerProc(HWND hwnd, UINT msg, UINT_PTR id, DWORD time);
void AudioPortTimerProc(HWND hwnd, UINT msg, UINT_PTR id, DWORD time);
