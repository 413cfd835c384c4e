// The outgoing queue and its 25 ms sequencer. Every frame the station sends
// to RTUs, except acknowledgements, waits here: the sequencer sends the head,
// spaces frames apart, waits for the reply of a frame that expects one,
// retransmits on time-out, switches an RTU to its second relay route and
// finally declares the RTU in communication failure. The receive side
// completes the head when the expected reply arrives. The audio senders on
// the UI thread wait here for a quiet link before they start (WaitForQuietLink).
//
// UI thread: the sequencer, the removals and the failure handling. The
// command layer appends from the UI thread and from the control-station link
// server thread; QueueLock keeps appends and removals apart.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/messages.h"
#include "platform/sync.h"
#include "station/link/link_frame.h"

enum class QueueEntryState : char {
  kReady = '1',          // ready to send
  kAwaitingReply = '2',  // sent, awaiting the reply
  kDone = '3',           // sent and no reply expected, or the reply arrived
  kFailed = '4',         // no reply after the last try
};

struct OutgoingQueueEntry {
  uint8_t frame[LinkFrame::kCapacity];  // the plaintext frame, "BEG" to "END"
  uint32_t frameLength;
  uint32_t infoOffset;       // 19 + 7 x relays
  int64_t sendTime;          // last transmission, seconds since 1970; 0 = never sent
  uint32_t transmissions;    // 1 when queued; +1 after every transmission
  char completionTime[9];    // "hh:mm:ss" (local) of the completing reply
  uint8_t destinationMode;   // 0 the record's RTU, 1 an explicit group number, 2 with an RTU bit map
  QueueEntryState state;
  uint8_t stateEnd;          // the state is kept as a one-character text
  uint8_t address[43];       // the address field before shifting, last byte 1
  uint8_t kind;              // information byte 0
  uint8_t function;          // information byte 1
  uint32_t destination;      // RTU number, group number or 999
  uint8_t route;             // 1 or 2
  uint8_t oneWay;            // 1: no reply expected
  uint8_t forwarded;         // 1: on behalf of another station (never on the IP link)
  uint8_t repeatIndex;       // copy 0..2 of a repeated group frame
  RtuBitMap rtuMap;          // destination RTUs (mode 2)
  uint32_t infoLength;       // information bytes given to the builder, without padding
  uint8_t securityCode[2];   // high byte first
  uint32_t rtuNumber;        // the RTU record the frame was built from
};

constexpr uint32_t kQueueEntries = 513;
constexpr uint32_t kQueueCapacity = 511;  // live entries at most

struct OutgoingQueueTable {
  OutgoingQueueEntry entries[kQueueEntries];
  uint32_t count;
};
extern OutgoingQueueTable OutgoingQueue;
// Held while entries are appended, removed or moved, and while the count is
// read or changed; never while anything outside the queue is called.
extern platform::CriticalSection QueueLock;

// The number of live entries.
uint32_t OutgoingQueueCount();

// Sequencer counters, in 25 ms ticks.
extern std::atomic<int32_t> SendPauseTicks;  // pause before the head is handled again
extern uint8_t GapTicks;             // while non-zero the sequencer only counts it down
extern uint32_t TransmitSettleTicks;  // 10 after every transmission, counted down

// UI thread: sets TransmitSettleTicks to ticks and runs only the timers (the
// transmit tick sends the queue and counts it down; a transmission sets it
// back to 10) until it is 0 and the queue is empty, or limitMs have passed.
// The queue's head is not held back meanwhile. Returns whether both hold.
bool WaitForQuietLink(uint32_t ticks, uint32_t limitMs);

// Timer 2 (25 ms): OutgoingTick, then CheckPollCycle.
void OutgoingTimerProc(HWND hwnd, UINT msg, UINT_PTR id, DWORD time);
// One sequencer step.
void OutgoingTick();
// Sends one entry (the head).
void TransmitQueueHead(OutgoingQueueEntry& entry);
// 'Y' removes the head; any other code does nothing.
void AckQueueHead(char code);
// Empties the queue and ends the poll cycle (a client station asks its
// server station instead).
void ClearOutgoingQueue();
// Removes every entry that is not an activation (kinds 16, 18, 19, 20) and
// ends the poll cycle (a client station asks its server station instead).
void PurgeNonActivationFrames();
// Declares an RTU (1..RtuCount) in communication failure.
void MarkRtuCommFail(uint32_t number, uint8_t listFlag);
// Removes every entry built for that RTU (a failed programming or voice
// upload of one RTU leaves the activations queued for others).
void RemoveRtuEntries(uint32_t rtuNumber);

// The destination number of an entry from its address digits; a base unit's
// code (above 899) gives its RTU's number, or 0 when it has none.
uint32_t HeadDestinationNumber(const OutgoingQueueEntry& entry);
// Whether an entry goes to a group (no single reply expected).
bool IsBroadcastEntry(const OutgoingQueueEntry& entry);
// "#Trys" and "Retry Delay" of the settings record, as the sequencer reads them.
uint32_t SettingTries();
uint32_t SettingRetryDelay();
// Local time "hh:mm:ss" into out (9 bytes).
void FormatTimeText(char* out);
