// What a server station keeps per client station of the control-station link:
// the client's slot (address and time of its last request), its change word,
// its queue of changed RTUs and its position in the system log. The writers of
// the server's data mark changes here; the link server reads and clears them.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/sync.h"

inline constexpr uint32_t kClientSlots = 10;
inline constexpr uint32_t kRtuChangeQueueLength = 512;
// A slot whose last request is older than this is freed by the housekeeping.
inline constexpr int64_t kLinkClientIdleSeconds = 60;

struct LinkClientSlot {
  uint32_t address;     // IPv4, network byte order; 0 = free
  int64_t lastRequest;  // seconds since 1970
};

// Guards the slots, the RTU change queues and the log positions together (the
// change words are atomic and need no lock).
extern platform::CriticalSection LinkClientLock;
extern LinkClientSlot LinkClientSlots[kClientSlots];
// Bits set (in all ten words at once) by the writers of the server's data;
// "Get Delta" takes the asking slot's word with one exchange.
extern std::atomic<uint16_t> ClientChangeWord[kClientSlots];
// Per slot: changed RTU numbers, most recent first, 0 = empty place.
extern uint32_t RtuChangeQueue[kClientSlots][kRtuChangeQueueLength];
// Per slot: system-log records already sent to that client.
extern int32_t AlarmLogPosition[kClientSlots];
// Per slot: the account (UTF-16 user name) of the client's last "Log In",
// empty when none; the link server checks rights against it.
inline constexpr uint32_t kLinkAccountChars = 256;
extern char16_t LinkClientAccount[kClientSlots][kLinkAccountChars];

// Sets the bits of mask in every change word (a server-station writer).
void MarkFileChanged(uint16_t mask);
// Puts RTU number at the front of the queue of every occupied slot (slot 0
// upwards until the first free one) unless that queue holds it already; a full
// queue drops its last entry. Takes LinkClientLock.
void QueueChangedRtu(uint32_t rtuNumber);
// Pops the front of the slot's queue (0 when it is empty). Takes LinkClientLock.
uint32_t PopChangedRtu(uint32_t slot);
// Puts a popped RTU number back at the front of the slot's queue (its record
// could not be sent), unless a newer change queued it again meanwhile; a full
// queue drops its last entry. Takes LinkClientLock.
void ReturnChangedRtu(uint32_t slot, uint32_t rtuNumber);
// The slot of a client address: the first that holds it or is free (taking
// it), else slot 0. A slot taken over by another address starts with an
// empty change word, queue and position. Its time becomes now. Takes LinkClientLock.
uint32_t FindLinkClientSlot(uint32_t address, int64_t now);
// Not 0 while the link server serves a request with a slot index in hand:
// ExpireLinkClients then moves no slot (it tries again on its next call), so
// the request's index keeps naming its own client's state.
extern std::atomic<uint32_t> LinkSlotsInUse;
// Frees every slot idle for more than kLinkClientIdleSeconds; the slots behind
// move down one place with all their state, and the last becomes free (and
// empty). A slot moved down is looked at again only on the next call. Takes LinkClientLock.
void ExpireLinkClients(int64_t now);
// Frees every slot and clears all per-slot state (start-up and tests).
void ResetLinkClients();
