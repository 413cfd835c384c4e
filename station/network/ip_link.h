// The links to the IP message servers: one record and one hidden window
// (dialog 149) per link. Links 0 and 1 are the configured servers; links 2
// and 3 are opened briefly to hand a new server list to servers not yet
// configured.
#pragma once

#include <cstdint>

#include "platform/messages.h"

inline constexpr uint32_t kIpLinkCount = 4;

// One IP link, held for the life of the program.
struct IpLinkRecord {
  uint32_t index = 0;             // 0..3, set again when the window is created
  uint32_t state = 0;             // IpLinkState: 0 never connected, 1 Online, 2 Mismatch, 3 Offline
  void* client = nullptr;         // the library's client handle; null while the link has none
  char serverAddress[256] = {};   // host name or dotted IPv4 address
  HWND window = nullptr;          // the link window; null while the link is closed
  uint32_t reconnectCountdown = 0;
  uint8_t registrationCountdown = 0;
  uint32_t lastKnownToggle = 0;
};
// Stand-in: the IP message-server link replaces this definition.
extern IpLinkRecord IpLinks[kIpLinkCount];

// Messages a link window sends, SendMessage(window, msg, payload, length):
// 'D' to IpDataDestinations, 'A' to IpAudioDestinations, 'F' to
// IpFileDestinations, 'S' (posted, with PendingServerListText) without
// destinations.
inline constexpr UINT kIpLinkSendData = WM_USER + 6;
inline constexpr UINT kIpLinkSendAudio = WM_USER + 7;
inline constexpr UINT kIpLinkSendFile = WM_USER + 8;
inline constexpr UINT kIpLinkSendServerList = WM_USER + 9;

// The destinations of the next 'F' message (station numbers), read up to
// the first 0 or all-call number.
inline constexpr uint32_t kIpFileDestinations = 256;
// Stand-in: the IP message-server link replaces this definition.
extern uint16_t IpFileDestinations[kIpFileDestinations];

// Stand-in: the IP message-server link replaces this. Opens (or reopens) the
// window of the link; 1 when created, 0 for index 4 or more or on a client
// station. UI thread.
int32_t CreateIpLinkWindow(HWND parent, uint32_t link);
