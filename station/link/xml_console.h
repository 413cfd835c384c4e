// The XML console and the link pings: short "<xml>...</xml>" messages that
// share the channels with link frames. The station pings the serial
// controller (mode-2 channels), the cell modem (mode 13) and its peer
// stations over the IP links (modes 14 and 15), keeps each link's state from
// the answers, tells the controller of an RTU communication failure and takes
// the controller's hot-key requests.
//
// Link states: 4 up (answered the last ping), 3 and 2 one or two pings
// unanswered, 1 down, 0 never heard; the cell modem 1 disconnected,
// 2 connected, 0 not yet known. UI thread, except CopyXmlConsoleStates.
#pragma once

#include <cstdint>

#include "platform/messages.h"
#include "platform/sync.h"

inline constexpr uint32_t kPeerPingEntries = 100;  // stations 900 .. 999
inline constexpr uint32_t kXmlStationStateBytes = 800;
inline constexpr uint32_t kXmlConsoleChannels = 4;
inline constexpr uint32_t kXmlMessageBufferSize = 1024;

// The peer table, station 900 + i: the ping-sent flag (1 while the last ping
// is unanswered) and the state. Written under XmlStationStatesLock; the UI
// thread reads it without the lock.
extern uint8_t PeerPingSent[kPeerPingEntries];
extern uint8_t PeerPingState[kPeerPingEntries];
extern platform::CriticalSection XmlStationStatesLock;
// Sets one peer entry under the lock (a client station takes its server's).
void SetPeerPingEntry(uint32_t index, uint8_t pingSent, uint8_t state);
// The peer table as link command 69 carries it: 100 entries of {u32 ping
// sent, u32 state}, little-endian, taken together under the lock. Any thread.
void CopyXmlConsoleStates(uint8_t out[kXmlStationStateBytes]);

// The serial controller: one state for all mode-2 channels and a ping-sent
// bit per channel (bit c). The cell modem: its state and bits alike.
extern uint8_t SerialControllerState;
extern uint8_t SerialControllerPingBits;
extern uint8_t CellModemState;
extern uint8_t CellModemPingBits;

// The messages the station sends.
inline constexpr char kXmlPing[] = "<xml><ping/></xml>";     // 18 bytes
inline constexpr char kXmlCfail[] = "<xml><cfail/></xml>";   // 19 bytes

// Timer 14 of the main window: armed with 5,000 ms at start-up, re-armed with
// 30,000 ms by every run that finds the outgoing queue empty.
inline constexpr UINT_PTR kXmlConsoleTimerId = 14;
inline constexpr UINT kXmlConsoleFirstMs = 5000, kXmlConsolePeriodMs = 30000;
void XmlConsoleTimerProc(HWND hwnd, UINT msg, UINT_PTR id, DWORD time);

// Feeds one received byte of a channel (0..3; others are ignored). Every byte
// of every channel passes through here. A hot-key request is taken only on a
// mode-2 channel: it is logged at once and carried out by a one-shot timer
// kHotKeyDelayMs later, after the receive tick has returned.
inline constexpr UINT kHotKeyDelayMs = 300;
void ParseXmlConsoleByte(uint8_t byte, uint8_t channel);

// Sends "<xml><cfail/></xml>" to every mode-2 channel whose keying lock is free.
void SendXmlConsoleFail();

// Finds openTag in text and closeTag after it and copies what lies between
// them into out (cut to size - 1 bytes, always terminated). 1 when both tags
// are found, else 0 with out empty.
uint32_t ExtractXmlValue(const char* text, const char* openTag, const char* closeTag, char* out, uint32_t size);

// Every link state, bit and the audio flag back to 0 (start, and a Save of
// System Setup).
void ResetXmlConsolePings();
// Empties the parsers and drops the hot-key requests still waiting (a
// channel change, and tests).
void ResetXmlConsoleParsers();
