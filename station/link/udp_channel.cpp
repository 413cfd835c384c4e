#include "station/link/udp_channel.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/ini.h"
#include "platform/text.h"
#include "platform/ui_services.h"
#include "station/core/base_record.h"
#include "station/core/station_globals.h"
#include "station/core/stored_secrets.h"
#include "station/link/receive_rings.h"
#include "station/link/route_watcher.h"

namespace {

constexpr const char* kUdpLogPrefix = "udp_";
constexpr int kReceiveBufferBytes = 4 * 1024 * 1024;
constexpr int kDatagramsPerWait = 256;

platform::CriticalSection UdpLogLock;
SendHandOver UdpHandOver;

// A channel's socket; closed when the channel and the last send thread using it let go.
struct UdpSocket {
  int fd = -1;
  ~UdpSocket() {
    if (fd >= 0) ::close(fd);
  }
};

struct UdpChannel {
  std::shared_ptr<UdpSocket> socket;
  uint16_t port = 0;
  WakeSignal wake;
  std::thread receiveThread;
};
UdpChannel Channels[4];
std::mutex ChannelsMutex;

WorkerThreads Senders;
WakeSignal SendersWake;

std::shared_ptr<UdpSocket> ChannelSocket(uint32_t channel) {
  std::lock_guard<std::mutex> hold(ChannelsMutex);
  return channel < 4 ? Channels[channel].socket : nullptr;
}

// Receives the channel's datagrams until the channel closes.
void udpChannelReceiveThread(uint32_t channel, std::shared_ptr<UdpSocket> socket, const WakeSignal* wake) {
  if (channel > 3) channel = 0;
  WriteUdpLogText("UDP listening", kTrafficRx);
  uint8_t datagram[kIpChannelFrameLimit];
  for (;;) {
    const SocketWait wait = WaitSocket(socket->fd, POLLIN, wake, static_cast<int>(kIpChannelTimeoutSeconds * 1000));
    if (wait == SocketWait::kTimeout) continue;
    if (wait == SocketWait::kWoken) {
      // The channel was closed under the receive: its one error entry, then the end.
      WriteUdpLogText(SocketErrorText("Receive Datagram", EINTR), kTrafficError);
      return;
    }
    // Take the datagrams that are waiting (a bounded number, so that a close
    // is seen soon even under a flood) before the next wait.
    for (int taken = 0; taken < kDatagramsPerWait; ++taken) {
      sockaddr_in from{};
      socklen_t fromLength = sizeof from;
      const ssize_t n = ::recvfrom(socket->fd, datagram, sizeof datagram, MSG_DONTWAIT,
                                   reinterpret_cast<sockaddr*>(&from), &fromLength);
      if (n < 0) {
        if (errno == EAGAIN || errno == EINTR) break;
        WriteUdpLogText(SocketErrorText("Receive Datagram", errno), kTrafficError);
        if (wake->IsSet()) return;
        WriteUdpLogText("UDP listening", kTrafficRx);  // the socket is still open: receive again
        break;
      }
      if (n == 0) continue;
      // A full ring keeps the datagram here until the receive tick has made
      // room; the datagrams behind it wait in the socket's buffer.
      if (!AppendToReceiveRingWhenRoom(channel, datagram, static_cast<uint32_t>(n), [wake] { return wake->IsSet(); })) {
        WriteUdpLogText(SocketErrorText("Receive Datagram", EINTR), kTrafficError);  // closed while it waited
        return;
      }
      WriteUdpLog(datagram, static_cast<uint32_t>(n), kTrafficRx);
    }
  }
}

// Sends one datagram from the channel's socket.
void udpFrameSendThread(std::shared_ptr<UdpSendBlock> block) {
  UdpHandOver.Taken();
  const std::string address = block->rtuIndex == GroupAddressBase ? ChannelBroadcastAddress(block->channel)
                                                                   : RtuChannelAddress(block->rtuIndex, block->channel);
  std::string host;
  std::string portText;
  if (!SplitHostPort(address, host, portText) || host.empty() || portText.empty()) {
    WriteUdpLogText("Invalid IP:Port", kTrafficError);
    return;
  }
  const int32_t port = ParsePortNumber(portText);
  std::string error;
  sockaddr_in to{};
  if (port < 0 || port > 0xFFFF) {
    WriteUdpLogText("Invalid IP:Port", kTrafficError);
    return;
  }
  if (!ResolveIpv4(host, static_cast<uint16_t>(port), to, error)) return WriteUdpLogText(error, kTrafficError);
  const std::shared_ptr<UdpSocket> socket = ChannelSocket(block->channel);
  if (!socket) return WriteUdpLogText(SocketErrorText("Send Datagram", EBADF), kTrafficError);
  const SocketWait wait = WaitSocket(socket->fd, POLLOUT, &SendersWake, static_cast<int>(kIpChannelTimeoutSeconds * 1000));
  if (wait != SocketWait::kReady) {
    return WriteUdpLogText(SocketErrorText("Send Datagram", wait == SocketWait::kWoken ? EINTR : 0), kTrafficError);
  }
  const ssize_t sent = ::sendto(socket->fd, block->frame, block->length, MSG_NOSIGNAL,
                                reinterpret_cast<const sockaddr*>(&to), sizeof to);
  if (sent < 0) return WriteUdpLogText(SocketErrorText("Send Datagram", errno), kTrafficError);
  WriteSentFrameLog(&WriteUdpLog, *block);
}

void ReportOpenError(HWND mainWindow, const std::string& text) {
  WriteUdpLogText(text, kTrafficError);
  platform::MessageBoxU16(mainWindow, platform::Cp1252ToU16(text), u"Error", MB_OK);
}

}  // namespace

void WriteUdpLog(const void* bytes, uint32_t length, int32_t kind) {
  WriteTrafficLog(kUdpLogPrefix, UdpLogLock, bytes, length, kind);
}

void WriteUdpLogText(const std::string& text, int32_t kind) {
  WriteUdpLog(text.data(), static_cast<uint32_t>(text.size()), kind);
}

platform::Event* UdpAudioTakenEvent() { return UdpHandOver.AudioTaken(); }

std::string ChannelBroadcastAddress(uint32_t channel) {
  const std::string ini = MainIniPath();
  if (ini.empty()) return {};
  char key[32];
  std::snprintf(key, sizeof key, "%s%u", kBroadcastIpKey, channel + 1);
  char value[256] = {};
  platform::GetIniString("system", key, "", value, sizeof value, ini);
  return value;
}

namespace {
// Closes every channel and joins the send threads.
void CloseUdpChannels() {
  for (int32_t channel = 0; channel < 4; ++channel) CloseUdpChannel(channel);
  SendersWake.Set();
  Senders.JoinAll();
  SendersWake.Reset();
  UdpHandOver.Init(false);
}
}  // namespace

void InitUdpChannel(int32_t create) {
  if (create == 1) {
    SendersWake.Reset();
    UdpHandOver.Init(true);
    return;
  }
  if (create != 0) return;
  CloseUdpChannels();
  StopRouteWatcher();
}

void OpenUdpChannel(HWND mainWindow, int32_t channel) {
  if (channel < 0 || channel > 3 || ActiveSettings == nullptr) return;
  const uint16_t port = ActiveSettings->channelPort[channel];
  if (port == 0) return;
  CloseUdpChannel(channel);
  FixRadioAdapterRoute();
  auto socket = std::make_shared<UdpSocket>();
  socket->fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (socket->fd < 0) return ReportOpenError(mainWindow, SocketErrorText("Create", errno));
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_addr.s_addr = htonl(INADDR_ANY);
  any.sin_port = htons(port);
  if (::bind(socket->fd, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) {
    return ReportOpenError(mainWindow, SocketErrorText("Bind", errno));
  }
  const int on = 1;
  if (::setsockopt(socket->fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
    return ReportOpenError(mainWindow, SocketErrorText("setsockopt", errno));
  }
  // Room for a burst of replies from every RTU at once (the system may give less).
  const int room = kReceiveBufferBytes;
  ::setsockopt(socket->fd, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
  // ICMP port-unreachable answers are not receive errors here: an unconnected
  // Linux UDP socket reports them only with IP_RECVERR, which stays off.
  {
    std::lock_guard<std::mutex> hold(ChannelsMutex);
    UdpChannel& state = Channels[channel];
    state.socket = socket;
    state.port = port;
    state.wake.Reset();
    state.receiveThread = std::thread(udpChannelReceiveThread, static_cast<uint32_t>(channel), socket, &state.wake);
  }
  StartRouteWatcher();
}

void CloseUdpChannel(int32_t channel) {
  if (channel < 0 || channel > 3) return;
  std::thread receiver;
  {
    std::lock_guard<std::mutex> hold(ChannelsMutex);
    UdpChannel& state = Channels[channel];
    if (!state.socket) return;
    state.wake.Set();
    receiver = std::move(state.receiveThread);
    state.socket.reset();
    state.port = 0;
  }
  if (receiver.joinable()) receiver.join();
  std::lock_guard<std::mutex> hold(ChannelsMutex);
  if (!Channels[channel].socket) Channels[channel].wake.Reset();
}

namespace {
// A program that ends without the module's stop still ends its threads
// before their objects go.
// (The route watcher has its own.)
struct UdpChannelAtExit {
  ~UdpChannelAtExit() {
    IpChannelsExiting = true;
    CloseUdpChannels();
  }
} udpChannelAtExit;
}  // namespace

uint16_t UdpChannelPort(int32_t channel) {
  if (channel < 0 || channel > 3) return 0;
  std::lock_guard<std::mutex> hold(ChannelsMutex);
  return Channels[channel].port;
}

void QueueUdpFrameSend(const uint8_t* bytes, uint32_t length, uint32_t rtuIndex, uint8_t channel, bool keyBroadcast) {
  std::shared_ptr<UdpSendBlock> block = MakeSendBlock(bytes, length, rtuIndex, channel, keyBroadcast);
  if (block) UdpHandOver.Start(Senders, [block]() mutable { udpFrameSendThread(std::move(block)); });
}
