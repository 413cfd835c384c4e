// The TCP channel (channel mode 5): RTU link frames over TCP, one frame per
// connection. The station connects to an RTU, writes one frame, reads one
// reply frame and closes; a unit with something to say connects to the
// channel's listening port, writes one frame and is disconnected. Whatever
// arrives goes into the channel's receive ring, where the receive tick finds
// it. Every transfer is written to the daily TCP traffic log.
//
// The listener serves at most MaxTcpConnections() connections of a channel at
// once; further connections are refused and logged, so no peer can exhaust
// the station's threads, and a connection without a whole frame
// kTcpConnectionDeadlineSeconds after its accept is closed, so that peers
// trickling bytes cannot hold those places. Closing a channel wakes its accept and connection
// threads at once and joins them; InitTcpChannel(0) ends and joins the send
// threads too.
//
// The second half of this header holds what the TCP and UDP channels share:
// the traffic log writer, the RTU address lookup, the socket waits and the
// frame reader of a stream.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/sync.h"
#include "platform/win_types.h"

// The longest frame the IP channels carry, and the time-out of each socket
// send and receive.
constexpr uint32_t kIpChannelFrameLimit = 2048;
constexpr uint32_t kIpChannelTimeoutSeconds = 10;

// Kinds of a traffic-log entry.
constexpr int32_t kTrafficRx = 0;
constexpr int32_t kTrafficTx = 1;
constexpr int32_t kTrafficError = 2;
constexpr int32_t kTrafficInfo = 3;  // UDP log only

// varnett.ini [ip_channels]: settings of the IP channels.
inline constexpr const char* kIpChannelSection = "ip_channels";
inline constexpr const char* kMaxTcpConnectionsKey = "max_tcp_connections";
constexpr int32_t kDefaultMaxTcpConnections = 16;
// An accepted connection that has not completed a frame this long after it
// was accepted is closed, however its bytes trickle in.
constexpr uint32_t kTcpConnectionDeadlineSeconds = 20;

// One frame handed to a send thread of an IP channel; the thread owns its
// copy. rtuIndex is the RTU number - 1 (on UDP also GroupAddressBase for the
// channel's broadcast address).
struct IpChannelSendBlock {
  uint8_t frame[kIpChannelFrameLimit];
  uint32_t length;
  uint32_t rtuIndex;
  uint8_t channel;
  bool keyBroadcast;  // a link key broadcast: its bytes stay out of the traffic log
};
using TcpSendBlock = IpChannelSendBlock;

// The send block of a frame; null for a frame longer than 2,048 bytes or a
// channel outside 0 to 3 (such frames are not sent).
std::shared_ptr<IpChannelSendBlock> MakeSendBlock(const uint8_t* bytes, uint32_t length, uint32_t rtuIndex,
                                                  uint8_t channel, bool keyBroadcast = false);
// The TX entry of a sent frame through write (WriteTcpLog or WriteUdpLog): its
// bytes, or for a key broadcast (the new key under the previous key set) only
// the words "key broadcast sent" and its length.
void WriteSentFrameLog(void (*write)(const void*, uint32_t, int32_t), const IpChannelSendBlock& block);

// 1 creates the channel's two events and its log lock; 0 closes every TCP
// channel, ends and joins the send threads and releases them.
void InitTcpChannel(int32_t create);
// Listens on the channel's IP port (BaseRecord channelPort; 0: no listener)
// and starts its accept thread. A socket error is shown in a message box
// with the caption "Error"; the channel then has no listener.
void OpenTcpChannel(HWND mainWindow, int32_t channel);
// Closes the channel's listener: wakes and joins its accept and connection threads.
void CloseTcpChannel(int32_t channel);
// Hands one frame to a new send thread, which connects to the RTU's address
// for the channel, writes the frame and puts the reply into the channel's
// ring. A frame longer than 2,048 bytes is dropped. Blocks the caller at most
// 1,000 ms.
// A key broadcast's bytes are not logged (WriteSentFrameLog).
void QueueTcpFrameSend(const uint8_t* bytes, uint32_t length, uint32_t rtuIndex, uint8_t channel,
                       bool keyBroadcast = false);
// One entry of the TCP traffic log (kind kTrafficRx, kTrafficTx or kTrafficError).
void WriteTcpLog(const void* bytes, uint32_t length, int32_t kind);
// The event the TCP audio client sets when it has taken its buffer; null
// outside InitTcpChannel(1) .. InitTcpChannel(0).
platform::Event* TcpAudioTakenEvent();
// The connection limit per channel: [ip_channels] "max_tcp_connections" of
// varnett.ini, default 16 (values below 1 count as 1).
int32_t MaxTcpConnections();
// The port the channel listens on, 0 when it has no listener.
uint16_t TcpChannelListenPort(int32_t channel);

// ---- Shared by the TCP and UDP channels ------------------------------------

// Set while the program ends without the channels' stop functions: their
// threads are woken and joined by the modules themselves, and log nothing more.
extern std::atomic<bool> IpChannelsExiting;

// The log file "<prefix>MMDDYY.log" of today's local date in LogFolder.
std::string TrafficLogPath(const char* prefix);
// Appends "\r\n", the head "[RX|TX|ERROR|INFO <MM/DD/YY>  <hh:mm:ss>] " and
// the raw bytes to today's log of the prefix, under lock; the file is opened
// and closed for each entry.
void WriteTrafficLog(const char* prefix, platform::CriticalSection& lock, const void* bytes, uint32_t length,
                     int32_t kind);
// The RTU's address text ("host:port") for a channel: channel 0 the IP
// address of the RTU record, channels 1 to 3 rtu.ini "IPAddress2" ..
// "IPAddress4" of the RTU. Empty when the record cannot be read.
std::string RtuChannelAddress(uint32_t rtuIndex, uint32_t channel);
// Splits at the first ':' into host and the text after it.
bool SplitHostPort(std::string_view text, std::string& host, std::string& portText);
// The decimal number at the start of a port text, or 0 (locale-free).
int32_t ParsePortNumber(std::string_view text);
// "<operation> error #<code>", or "<operation> error" when code is 0.
std::string SocketErrorText(const char* operation, int code);
// The IPv4 address of a host name or dotted address with the port; false,
// with the error text, when the host cannot be resolved.
bool ResolveIpv4(const std::string& host, uint16_t port, sockaddr_in& out, std::string& error);

// A signal that wakes every wait on it at once, for closing a channel
// while its threads block. It stays set until Reset.
class WakeSignal {
 public:
  WakeSignal();
  ~WakeSignal();
  WakeSignal(const WakeSignal&) = delete;
  WakeSignal& operator=(const WakeSignal&) = delete;
  void Set();
  void Reset();
  bool IsSet() const;
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

enum class SocketWait { kReady, kTimeout, kWoken };
// Waits until fd has one of events (POLLIN, POLLOUT), timeoutMs passes or the
// wake signal (may be null) is set. An error or hang-up of fd counts as ready,
// so that the following call reports it.
SocketWait WaitSocket(int fd, short events, const WakeSignal* wake, int timeoutMs);

// Threads of one kind (send threads, connection threads): each runs once and
// marks itself done; finished ones are joined whenever one starts.
class WorkerThreads {
 public:
  ~WorkerThreads() { JoinAll(); }
  void Start(std::function<void()> work);
  // Threads still running (finished ones are joined first).
  size_t Running();
  // Joins every thread; the caller has woken them first.
  void JoinAll();

 private:
  struct Worker {
    std::thread thread;
    std::atomic<bool> done{false};
  };
  void JoinFinishedLocked();
  std::mutex mutex_;
  std::list<std::unique_ptr<Worker>> workers_;
};

// The hand-over of a frame to a one-shot send thread: the sender waits at
// most 1,000 ms until the thread has taken its block; the second event is the
// audio client's, which waits the same way for its buffer.
class SendHandOver {
 public:
  // true creates both events, false removes them.
  void Init(bool create);
  platform::Event* AudioTaken();
  // Starts send on a new thread of workers and waits for its Taken().
  void Start(WorkerThreads& workers, std::function<void()> send);
  // Called by the send thread once it owns its block.
  void Taken();

 private:
  std::mutex mutex_;
  std::shared_ptr<platform::Event> taken_;
  std::shared_ptr<platform::Event> audioTaken_;
};

// A connected stream socket read through a 1,000-byte buffer.
class FrameStream {
 public:
  static constexpr uint32_t kBufferSize = 1000;
  FrameStream(int fd, const WakeSignal* wake) : fd_(fd), wake_(wake) {}

  // Reads end when the station's tick count (GetTickCount64) has passed
  // startTick by seconds without a whole frame, however the bytes trickle in.
  // No deadline unless set.
  void SetDeadline(uint64_t startTick, uint32_t seconds);
  // The bytes up to and including the first "END" of the stream, at most size
  // of them; exactly the bytes returned leave the buffer. Each receive waits
  // at most timeoutSeconds. -1 with the error text on a time-out, a closed or
  // failed connection, a wake, a buffer full of bytes without "END", or the
  // deadline. A frame whose "END" has arrived is returned even at the deadline.
  int32_t ReadFX25(uint8_t* buffer, uint32_t size, uint32_t timeoutSeconds, std::string& error);
  // Writes every byte, each send waiting at most timeoutSeconds; false with
  // the error text.
  bool Write(const uint8_t* bytes, uint32_t length, uint32_t timeoutSeconds, std::string& error);

 private:
  int fd_;
  const WakeSignal* wake_;
  uint8_t buffer_[kBufferSize];
  uint32_t count_ = 0;
  uint64_t deadline_ = 0;  // tick count; 0: none
  uint32_t deadlineSeconds_ = 0;
};
