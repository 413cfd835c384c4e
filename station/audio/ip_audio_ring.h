// The ring of audio received from the IP message server: unsigned 8-bit
// samples at 8 kHz. The IP link fills it (station/network) and the voice
// relay and the intercom read it, all on the UI thread.
#pragma once

#include <cstdint>

inline constexpr uint32_t kIpAudioRingBytes = 160000;  // 20 s
struct IpAudioRingBuffer {
  uint8_t samples[kIpAudioRingBytes];
  uint32_t writeIndex;
  uint32_t readIndex;
  uint32_t count;  // never above kIpAudioRingBytes: when full the oldest unread byte goes
};

// The bytes between the read and the write index: write - read when write is
// ahead, else kIpAudioRingBytes - read + write; equal indexes mean empty.
inline uint32_t IpAudioRingLevel(const IpAudioRingBuffer& ring) {
  if (ring.writeIndex == ring.readIndex) return 0;
  if (ring.writeIndex > ring.readIndex) return ring.writeIndex - ring.readIndex;
  return kIpAudioRingBytes - ring.readIndex + ring.writeIndex;
}

// Takes the byte at the read index: the count goes down by one and the read
// index moves on, from the last place back to 0.
inline uint8_t TakeIpAudioByte(IpAudioRingBuffer& ring) {
  const uint8_t sample = ring.samples[ring.readIndex];
  if (ring.count > 0) ring.count -= 1;
  ring.readIndex = ring.readIndex + 1 >= kIpAudioRingBytes ? 0 : ring.readIndex + 1;
  return sample;
}
