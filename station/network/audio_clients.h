// The TCP and UDP audio clients: an RTU on a TCP link channel (mode 5) or a
// UDP link channel (mode 11) takes recorded audio as packets of at most 500
// mu-law bytes, one every 63 ms, sent to its audio address (the IP address
// of its record, "host:port"; for the group address over UDP, varnett.ini
// [system] broadcast_ip<channel + 1>). Each stream runs on a worker thread of
// its own, which owns the request and its copy of the audio from the start.
// The TCP client then reads the RTU's answer (at most 1,024 bytes up to
// "END") into the channel's receive ring. Every step is written to the
// channel module's traffic log; progress is posted to AudioProgressWindow.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

inline constexpr uint32_t kAudioClientPacket = 500;
inline constexpr uint32_t kAudioClientPacketMs = 63;
inline constexpr uint32_t kAudioClientAnswerLimit = 1024;

struct AudioClientRequest {
  std::unique_ptr<uint8_t[]> buffer;  // null when the copy could not be made
  uint32_t length = 0;
  uint32_t rtuIndex = 0;  // RTU number - 1, or GroupAddressBase
  uint8_t channel = 0;
};

// Set while a client streams; clearing it (the Digital Voice dialog's
// cancel) stops the stream before its next packet. Any thread.
extern std::atomic<uint8_t> AudioClientRunning;

// Copy the audio into a new request, start the client's thread with it and
// wait (at most 2,000 ms for TCP, 1,000 ms for UDP) until it has taken it.
// The caller may release its buffer on return.
void StartTcpAudioClient(const uint8_t* buffer, uint32_t length, uint32_t rtuIndex, uint8_t channel);
void StartUdpAudioClient(const uint8_t* buffer, uint32_t length, uint32_t rtuIndex, uint8_t channel);
// The thread routines; each takes ownership of the request.
void tcpClientThreadAudio(AudioClientRequest* request);
void udpClientThreadAudio(AudioClientRequest* request);

// Shutdown, before the channels' sockets and logs close: clears
// AudioClientRunning and joins the running clients; new ones are refused
// until AllowAudioClients.
void StopAudioClients();
void AllowAudioClients();
// Waits until every client thread has ended (tests).
void WaitForAudioClients();

// Tests: called on the client's thread after each packet has been sent, with
// the bytes sent so far.
using AudioClientPacketObserver = std::function<void(uint32_t position)>;
void SetAudioClientPacketObserverForTest(AudioClientPacketObserver observer);
