// The transmit dispatcher: one built frame onto every channel that should
// carry it (serial radio channels through a transmit thread each, TCP, UDP,
// TETRA, the satellite gateway and the IP link to the message servers),
// enciphered between its markers, with a relay-free copy for the channels
// that reach RTUs directly.
#pragma once

#include <cstdint>

struct OutgoingQueueEntry;
struct RtuRecord;

// UI thread. Marks the entry done ('3') when no channel carries it, and
// failed ('4') when it is refused: a frame that cannot be enciphered (no or
// a malformed key, AES mode without its library) goes out on no channel.
void TransmitFrame(int32_t pauseTicks, OutgoingQueueEntry& entry);

// 0 or 1: which of the RTU's two peer stations takes a one-way frame; -1 none.
int32_t SelectRtuPeer(const RtuRecord& rec);

// Waits until every serial transmit thread has ended (shutdown, tests).
void JoinSerialTransmitThreads();
// The time the last serial transmission ended (seconds since 1970).
int64_t LastTransmitEndTime();
