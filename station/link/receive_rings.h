// Received bytes of the four channels: one receive ring per channel, filled
// by the serial reads, the IP link, the TCP, UDP and satellite receivers, and
// the frame scanner that cuts "BEG".."END" frames out of a ring.
//
// Writers append under ReceiveLock; a ring never overwrites unread bytes: a
// write that does not fit is refused whole and logged, or, for the channel
// receivers on their own threads, waits until the receive tick has made room.
// Only the UI thread reads a ring and moves its read index.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "platform/sync.h"

constexpr uint32_t kReceiveRingSize = 32000;
constexpr uint32_t kFrameBufferSize = 2000;

struct ReceiveRing {
  uint8_t bytes[kReceiveRingSize];
  std::atomic<uint32_t> writeIndex{0};
  std::atomic<uint32_t> readIndex{0};
};
extern ReceiveRing ReceiveRings[4];
extern platform::CriticalSection ReceiveLock;

// The frame scanner's buffer of each channel: the bytes between the markers of
// the frame ScanLinkFrame found.
extern uint8_t ChannelFrameBuffer[4][kFrameBufferSize];

// When the frame being received began, unless it answers the station's own
// transmission (0 once a frame ends), and the end of the last serial
// transmission (seconds since 1970).
extern std::atomic<int64_t> ReceiveActivityTime;
extern std::atomic<int64_t> LastTransmitEnd;
// The time of the last byte read from a serial channel (0 = none).
extern std::atomic<int64_t> SerialLastReceiveTime;

// 1 at start-up creates the transmit-done event; 0 at shutdown ends the
// serial transmit threads; 2 after a Save of System Setup resets the console
// pings and refreshes the remote-station list.
void SetupSerialTransport(uint8_t step);
// The transmit-done event of the serial transmit threads.
platform::Event& TransmitDoneEvent();

// Appends count bytes to the channel's ring under ReceiveLock. False, with
// nothing stored, for a channel outside 0..3 or when the bytes do not fit the
// unread room (logged).
bool AppendToReceiveRing(uint32_t channel, const uint8_t* bytes, uint32_t count);
// Appends count bytes like AppendToReceiveRing, but while the ring has no
// room for them waits until the receive tick has made room, so that nothing a
// receiver has taken in is lost; the bytes waiting behind stay in the socket.
// Asks stop between waits of at most kReceiveRoomWaitMs (real time). False,
// with nothing stored, when stop said so or the bytes can never fit. Never on
// the UI thread: only the UI thread makes room.
constexpr uint32_t kReceiveRoomWaitMs = 100;
bool AppendToReceiveRingWhenRoom(uint32_t channel, const uint8_t* bytes, uint32_t count,
                                 const std::function<bool()>& stop);
// Unread bytes of a ring.
uint32_t ReceiveRingUsed(uint32_t channel);
// Empties every ring and scanner (tests, and a channel change).
void ResetReceiveRings();

void ReadSerialPort(int8_t channel);
void InjectIpLinkBytes(const uint8_t* bytes, uint32_t count);
// The channel when a complete frame is in its frame buffer (its length in
// *length), else -1.
int32_t ScanLinkFrame(uint32_t* length, int8_t channel);
