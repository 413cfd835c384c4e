/*
 * Streams a private copy of recorded audio to a network address, each request on a worker thread.
 * The public start functions pass through StartClient, which waits briefly for the thread; the
 * thread routine goes through TakeOver, resolves its address and lets Stream pace the packets.
 * AudioClientRunning is a single flag shared by both kinds of client: TakeOver sets it, Stream
 * polls it, and a cancel or the end of a routine clears it. g_refused, guarded by g_mutex, settles
 * the race between a shutdown and a client that is just starting.
 */
#include "station/network/audio_clients.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "platform/clock.h"
#include "platform/messages.h"
#include "station/audio/audio_samples.h"
#include "station/audio/audio_stream_hooks.h"
#include "station/core/station_globals.h"
#include "station/link/receive_rings.h"
#include "station/link/tcp_channel.h"
#include "station/link/udp_channel.h"
#include "station/ssl/blocking_socket.h"

std::atomic<uint8_t> AudioClientRunning{0};

namespace {

constexpr uint32_t kTcpTakeWaitMs = 2000;
constexpr uint32_t kUdpTakeWaitMs = 1000;
constexpr int32_t kSocketTimeoutSeconds = 10;
constexpr size_t kErrorTextLimit = 255;

std::mutex g_mutex;
bool g_refused = false;
// Created on first use and never destroyed, so no destructor touches the thread list while the
// program exits.
WorkerThreads& Clients() {
  static WorkerThreads* clients = new WorkerThreads;  // joined by StopAudioClients
  return *clients;
}

std::mutex g_observerMutex;
AudioClientPacketObserver g_observer;

// Copies the observer under the lock and calls it outside, so an observer may take locks of its
// own or even replace itself without blocking on g_observerMutex.
void ObservePacket(uint32_t position) {
  AudioClientPacketObserver observer;
  {
    std::lock_guard<std::mutex> lock(g_observerMutex);
    observer = g_observer;
  }
  if (observer) observer(position);
}

// The log of each client. The TCP log takes no INFO entries, so the TCP
// client's closing lines are TX.
struct ClientLog {
  bool tcp;
  void operator()(const std::string& text, int32_t kind) const {
    if (tcp) WriteTcpLog(text.data(), static_cast<uint32_t>(text.size()), kind == kTrafficInfo ? kTrafficTx : kind);
    else WriteUdpLogText(text, kind);
  }
};

// Posted so that the client never waits for the window's thread. With a sent message the two could
// block each other while that thread is joining the clients.
void PostProgress(uint32_t position) {
  if (HWND window = AudioProgressWindow.load(); window != nullptr) {
    PostMessage(window, kAudioProgressMessage, kAudioProgressBar, static_cast<LPARAM>(position));
  }
}

// The host and port of an audio address; false (logged) when either is missing.
bool AudioAddress(const std::string& text, const ClientLog& log, std::string* host, uint16_t* port) {
  std::string portText;
  if (!SplitHostPort(text, *host, portText) || host->empty() || portText.empty() || host->size() > 256) {
    log("Invalid IP:Port", kTrafficError);
    return false;
  }
  const int32_t number = ParsePortNumber(portText);
  // The range is checked before the cast to 16 bits; 65536 would otherwise turn into port 0.
  if (number <= 0 || number > 0xFFFF) {
    log("Invalid IP:Port", kTrafficError);
    return false;
  }
  *port = static_cast<uint16_t>(number);
  return true;
}

void LogException(const CBlockingSocketException& e, const ClientLog& log) {
  char text[kErrorTextLimit + 1] = {};
  e.GetErrorMessage(text, sizeof text);
  log(text, kTrafficError);
}

// Sends the request's audio in packets while AudioClientRunning stays set;
// send writes one packet and returns the bytes it took.
template <typename Send>
void Stream(const AudioClientRequest& request, const ClientLog& log, Send send) {
  uint32_t remaining = request.length;
  uint32_t position = 0;
  uint8_t packet[kAudioClientPacket];
  while (remaining > 0 && AudioClientRunning.load() != 0) {
    // The wait comes before the first packet too, so 1,200 bytes in three packets take at least 3
    // * 63 = 189 ms.
    Sleep(kAudioClientPacketMs);
    // Checked again because a cancel may have come during the sleep; without this one more packet
    // would go out.
    if (AudioClientRunning.load() == 0) break;
    const uint32_t n = std::min(kAudioClientPacket, remaining);
    MapAudioSamples(request.buffer.get() + position, packet, n);
    const int32_t written = send(packet, n);
    log("audio packet sent", kTrafficTx);
    if (written <= 0) break;
    // A short write moves on only by the bytes taken, so the next packet starts at the first
    // unsent byte. The limit keeps remaining from wrapping below zero.
    const uint32_t taken = std::min(static_cast<uint32_t>(written), remaining);
    remaining -= taken;
    position += taken;
    PostProgress(position);
    ObservePacket(position);
  }
}

// Starts the thread routine on its own request and waits for its hand-over.
void StartClient(const uint8_t* buffer, uint32_t length, uint32_t rtuIndex, uint8_t channel, platform::Event* taken,
                 uint32_t waitMs, void (*routine)(AudioClientRequest*)) {
  auto request = std::make_unique<AudioClientRequest>();
  request->length = length;
  request->rtuIndex = rtuIndex;
  request->channel = channel;
  // Asks for at least one byte, so an empty recording still has a buffer. A null buffer then means
  // that the allocation failed, which TakeOver reports on the client's thread.
  request->buffer.reset(new (std::nothrow) uint8_t[std::max<uint32_t>(length, 1)]);
  if (request->buffer && length != 0) std::memcpy(request->buffer.get(), buffer, length);
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_refused) return;
  }
  // Must come before the thread starts; a later reset could wipe out the client's signal and make
  // the wait below run its full time.
  if (taken != nullptr) taken->Reset();
  // From here the thread routine owns the request and wraps it in a unique_ptr. Only when no
  // thread could be started is it deleted here.
  AudioClientRequest* owned = request.release();
  try {
    Clients().Start([owned, routine] { routine(owned); });
  } catch (const std::system_error&) {
    delete owned;
    return;
  }
  // Running out of time loses nothing, since the client works on its own copy and not on the
  // caller's buffer.
  if (taken != nullptr) taken->Wait(waitMs);
}

// Steps 1 to 3 of both clients: false when the audio could not be copied.
bool TakeOver(const AudioClientRequest& request, platform::Event* taken, const ClientLog& log, const char* name) {
  log(std::string(name) + " starting", kTrafficTx);
  // Signalled before the buffer is checked, so the starter is released even when the copy failed.
  if (taken != nullptr) taken->Set();
  if (!request.buffer) {
    log("error malloc", kTrafficError);
    log(std::string(name) + " ending", kTrafficInfo);
    return false;
  }
  // Checking g_refused and setting the flag under one lock leaves two outcomes: the flag is set
  // before StopAudioClients refuses, and is then cleared by it, or the refusal is seen here and
  // the client leaves.
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_refused) return false;  // the shutdown has begun: it must not find the flag set again
  AudioClientRunning = 1;
  return true;
}

}  // namespace

void tcpClientThreadAudio(AudioClientRequest* given) {
  const std::unique_ptr<AudioClientRequest> request(given);
  const ClientLog log{true};
  if (!TakeOver(*request, TcpAudioTakenEvent(), log, "tcpClientThreadAudio")) return;
  std::string host;
  uint16_t port = 0;
  if (!AudioAddress(RtuChannelAddress(request->rtuIndex, 0), log, &host, &port)) {
    log("tcpClientThreadAudio ending", kTrafficInfo);
    AudioClientRunning = 0;
    return;
  }
  // Declared outside the try block so that it can still be closed after an exception.
  CHttpSocket socket;
  try {
    CSocketAddress address;
    CBlockingSocket::GetHostByName(&address, host.c_str(), port);
    socket.Create(SOCK_STREAM);
    socket.Connect(address, kSocketTimeoutSeconds);
    Stream(*request, log, [&](const uint8_t* packet, uint32_t n) {
      return socket.Write(packet, static_cast<int32_t>(n), kSocketTimeoutSeconds);
    });
    char answer[kAudioClientAnswerLimit];
    // Also reached after a cancel or a write that took nothing, because Stream simply returns in
    // those cases.
    const int32_t n = socket.ReadFX25(answer, sizeof answer, kSocketTimeoutSeconds);
    if (n > 0) {
      WriteTcpLog(answer, static_cast<uint32_t>(n), kTrafficRx);
      if (!AppendToReceiveRing(request->channel, reinterpret_cast<const uint8_t*>(answer), static_cast<uint32_t>(n))) {
        log("answer not stored: the receive ring is full", kTrafficError);
      }
    }
  } catch (const CBlockingSocketException& e) {
    LogException(e, log);
  }
  // An exception falls through to this line as well, so a failed connection does not leave the
  // flag reporting a running client.
  AudioClientRunning = 0;
  try {
    socket.Close();
  } catch (const CBlockingSocketException&) {
  }
  log("tcpClientThreadAudio ending", kTrafficTx);
}

void udpClientThreadAudio(AudioClientRequest* given) {
  const std::unique_ptr<AudioClientRequest> request(given);
  const ClientLog log{false};
  if (!TakeOver(*request, UdpAudioTakenEvent(), log, "udpClientThreadAudio")) return;
  // A request for the group has no RTU record to take an address from, so the channel's broadcast
  // address is used instead.
  const bool group = request->rtuIndex == GroupAddressBase;
  const std::string text =
      group ? ChannelBroadcastAddress(request->channel) : RtuChannelAddress(request->rtuIndex, 0);
  std::string host;
  uint16_t port = 0;
  if (!AudioAddress(text, log, &host, &port)) {
    AudioClientRunning = 0;
    log("udpClientThreadAudio ending", kTrafficInfo);
    return;
  }
  CBlockingSocket socket;
  try {
    CSocketAddress address;
    CBlockingSocket::GetHostByName(&address, host.c_str(), port);
    socket.Create(SOCK_DGRAM);
    if (group) {
      const int on = 1;  // the group's address is a broadcast address
      socket.SetSockOpt(SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    }
    // Each call sends one datagram, so 1,200 bytes arrive as 500, 500 and 200. Capturing by
    // reference works because Stream finishes before the socket and address go out of scope.
    Stream(*request, log, [&](const uint8_t* packet, uint32_t n) {
      return socket.SendDatagram(packet, static_cast<int32_t>(n), address, kSocketTimeoutSeconds);
    });
  } catch (const CBlockingSocketException& e) {
    LogException(e, log);
  }
  try {
    socket.Close();
  } catch (const CBlockingSocketException&) {
  }
  AudioClientRunning = 0;
  log("udpClientThreadAudio ending", kTrafficInfo);
}

void StartTcpAudioClient(const uint8_t* buffer, uint32_t length, uint32_t rtuIndex, uint8_t channel) {
  StartClient(buffer, length, rtuIndex, channel, TcpAudioTakenEvent(), kTcpTakeWaitMs, &tcpClientThreadAudio);
}

void StartUdpAudioClient(const uint8_t* buffer, uint32_t length, uint32_t rtuIndex, uint8_t channel) {
  StartClient(buffer, length, rtuIndex, channel, UdpAudioTakenEvent(), kUdpTakeWaitMs, &udpClientThreadAudio);
}

// The refusal has to come before the flag is cleared; in the other order a starting client could
// set the flag again and stream on while it is being joined.
void StopAudioClients() {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_refused = true;
  }
  AudioClientRunning = 0;
  // Called without g_mutex, because a client being joined may still need that lock in TakeOver.
  Clients().JoinAll();
}

void AllowAudioClients() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_refused = false;
}

void WaitForAudioClients() { Clients().JoinAll(); }

void SetAudioClientPacketObserverForTest(AudioClientPacketObserver observer) {
  std::lock_guard<std::mutex> lock(g_observerMutex);
  g_observer = std::move(observer);
}
