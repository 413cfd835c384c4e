// Hot keys forwarded to the peer station over the IP links: a 'D' message
// whose payload is "Hotkey" and its NUL, the activation record compressed,
// then "\0SRC" and the sender's station number (u16), so that the receiver
// runs it only when it comes from a station it knows.
#pragma once

#include <cstdint>

struct ActivationRecord;

inline constexpr uint8_t kHotkeyTag[7] = {'H', 'o', 't', 'k', 'e', 'y', 0};
inline constexpr uint8_t kHotkeySenderTag[4] = {0, 'S', 'R', 'C'};
inline constexpr uint32_t kHotkeySenderTrailer = 6;  // the tag and the u16 station number
inline constexpr uint32_t kHotkeyCopyBytes = 74624;
inline constexpr uint32_t kHotkeyMessageBytes = 78464;

// Sends the record to the forward-to peer (BaseRecord byte + 899) through
// the windows of links 0 and 1; nothing when the peer is this station, and
// nothing (logged) when the record cannot be compressed. UI thread, or any
// thread through SendMessage.
void SendHotkeyToPeer(const ActivationRecord& record);
