/*
 * Carries RTU frames over TCP in both directions and supplies the log, address, wait and
 * frame-reading helpers for the IP channels. An outgoing frame is copied into a shared block and
 * given to a one-shot thread that connects, writes it, reads one reply and appends that to the
 * channel's receive ring. An accepted connection gets a thread of its own that puts one frame into
 * the same ring. Socket waits also watch a wake signal, so a close sets the signal, joins the
 * threads and only then closes the listening socket and clears the signal.
 */
#include "station/link/tcp_channel.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "platform/ui_services.h"
#include "station/core/base_record.h"
#include "station/core/record_files.h"
#include "station/core/station_globals.h"
#include "station/core/stored_secrets.h"
#include "station/link/receive_rings.h"
#include "station/core/rtu_ini.h"

// ---- Shared by the TCP and UDP channels ------------------------------------

constinit std::atomic<bool> IpChannelsExiting{false};

// The date is read on each call, so the first entry of a new day starts a new file. With prefix
// "tcp_", 7 March 2025 gives "tcp_030725.log".
std::string TrafficLogPath(const char* prefix) {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  char name[32];
  std::snprintf(name, sizeof name, "%s%02i%02i%02i.log", prefix, now.wMonth, now.wDay, (now.wYear - 2000) % 100);
  return platform::JoinPath(LogFolder, name);
}

void WriteTrafficLog(const char* prefix, platform::CriticalSection& lock, const void* bytes, uint32_t length,
                     int32_t kind) {
  static constexpr const char* kHeads[] = {"RX", "TX", "ERROR", "INFO"};
  // The kind indexes kHeads, so it must be 0 to 3. The exit flag is tested before LogFolder is
  // touched.
  if (kind < 0 || kind > 3 || IpChannelsExiting.load() || LogFolder.empty()) return;
  SYSTEMTIME now{};
  GetLocalTime(&now);
  char head[64];
  const int headLength = std::snprintf(head, sizeof head, "\r\n[%s %02u/%02u/%02u  %02u:%02u:%02u] ", kHeads[kind],
                                       now.wMonth, now.wDay, (now.wYear - 2000) % 100, now.wHour, now.wMinute,
                                       now.wSecond);
  // Head and bytes are joined before the lock is taken and written in one call, so entries of
  // threads that share the lock do not mix. Null bytes give an entry with the head alone.
  std::string entry(head, static_cast<size_t>(headLength));
  if (bytes != nullptr) entry.append(static_cast<const char*>(bytes), length);
  platform::CriticalSectionLock hold(lock);
  platform::AppendOrCreate(TrafficLogPath(prefix), entry.data(), entry.size());
}

// The RTU index counts from 0 for read_rtu, but the ini lookup takes the number, index + 1.
// Channel 2 reads kKeys[1], "IPAddress3". The result is empty for a record not read whole and for
// a channel above 3.
std::string RtuChannelAddress(uint32_t rtuIndex, uint32_t channel) {
  if (channel == 0) {
    auto record = std::make_unique<RtuRecord>();
    RtuRecord* rec = record.get();
    if (read_rtu(&rec, rtuIndex) != sizeof(RtuRecord)) return {};
    return platform::FieldText(rec->channel1IpAddress, sizeof rec->channel1IpAddress);
  }
  if (channel > 3) return {};
  static constexpr const char16_t* kKeys[] = {u"IPAddress2", u"IPAddress3", u"IPAddress4"};
  // Zeroed first, so a lookup that writes nothing ends as an empty address.
  char16_t value[256] = {};
  AccessRtuIni(0, rtuIndex + 1, kKeys[channel - 1], value, sizeof value);
  const std::u16string_view text(value, platform::U16Length(value, 256));
  // Texts of 3 characters or fewer are no address.
  return text.size() > 3 ? platform::U16ToCp1252(text) : std::string();
}

// "rtu7:4001:9" gives host "rtu7" and port text "4001:9", from which ParsePortNumber takes 4001.
// Without a colon both outputs stay untouched.
bool SplitHostPort(std::string_view text, std::string& host, std::string& portText) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  host.assign(text.substr(0, colon));
  portText.assign(text.substr(colon + 1));
  return true;
}

// Skips leading spaces and stops at the first character that is not a digit: " 4001x" gives 4001,
// "x4001" and "-1" give 0. A number too large for int32_t also gives 0; the limit of 65535 is left
// to the caller.
int32_t ParsePortNumber(std::string_view text) {
  size_t start = 0;
  while (start < text.size() && text[start] == ' ') ++start;
  size_t end = start;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  int32_t value = 0;
  const auto [ptr, ec] = std::from_chars(text.data() + start, text.data() + end, value);
  if (ec != std::errc() || ptr == text.data() + start) return 0;
  return value;
}

std::string SocketErrorText(const char* operation, int code) {
  char text[128];
  if (code != 0) {
    std::snprintf(text, sizeof text, "%s error #%d", operation, code);
  } else {
    std::snprintf(text, sizeof text, "%s error", operation);
  }
  return text;
}

bool ResolveIpv4(const std::string& host, uint16_t port, sockaddr_in& out, std::string& error) {
  addrinfo hints{};
  // IPv4 results only, so each address found is a sockaddr_in and the copy below has the right
  // size. The first result is taken.
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (rc != 0 || found == nullptr) {
    // getaddrinfo returns its own error codes; errno holds the cause only with EAI_SYSTEM.
    error = SocketErrorText("GetHostByName", rc == EAI_SYSTEM ? errno : rc);
    return false;
  }
  std::memcpy(&out, found->ai_addr, sizeof out);
  out.sin_family = AF_INET;
  out.sin_port = htons(port);
  ::freeaddrinfo(found);
  return true;
}

// An eventfd counter that polls as readable while it is above zero, so one Set reaches each thread
// waiting on it. It is non-blocking so that Reset returns at once when nothing was set.
WakeSignal::WakeSignal() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WakeSignal::~WakeSignal() {
  if (fd_ >= 0) ::close(fd_);
}

void WakeSignal::Set() {
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(fd_, &one, sizeof one);
}

// One read takes the whole counter back to 0, however many times Set was called.
void WakeSignal::Reset() {
  uint64_t value = 0;
  [[maybe_unused]] const ssize_t n = ::read(fd_, &value, sizeof value);
}

// Polls with no wait and does not read, so asking leaves the signal set for the other threads.
bool WakeSignal::IsSet() const {
  pollfd p{fd_, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

// The wake signal wins when both descriptors are ready, so a busy socket cannot delay a close. A
// timeoutMs of -1 waits without limit. Poll ignores a negative descriptor, so fd -1 makes this a
// sleep that the wake signal can cut short. An interrupted poll starts again with the full time.
SocketWait WaitSocket(int fd, short events, const WakeSignal* wake, int timeoutMs) {
  pollfd fds[2] = {{fd, events, 0}, {wake != nullptr ? wake->fd() : -1, POLLIN, 0}};
  for (;;) {
    const int n = ::poll(fds, wake != nullptr ? 2 : 1, timeoutMs);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) return SocketWait::kTimeout;
    if (wake != nullptr && (fds[1].revents & POLLIN) != 0) return SocketWait::kWoken;
    return SocketWait::kReady;  // ready, or an error the next call reports
  }
}

void FrameStream::SetDeadline(uint64_t startTick, uint32_t seconds) {
  // Widened to 64 bits before the multiplication. Start tick 5,000 with 20 seconds gives deadline
  // 25,000.
  deadline_ = startTick + static_cast<uint64_t>(seconds) * 1000;
  deadlineSeconds_ = seconds;
}

// Searches the bytes already held before it waits, so a frame left from an earlier receive comes
// back without touching the socket. The whole buffer is searched again after each receive, which
// also finds an "END" split over two of them.
int32_t FrameStream::ReadFX25(uint8_t* buffer, uint32_t size, uint32_t timeoutSeconds, std::string& error) {
  static constexpr uint8_t kEnd[3] = {'E', 'N', 'D'};
  for (;;) {
    const uint8_t* end = std::search(buffer_, buffer_ + count_, kEnd, kEnd + 3);
    if (end != buffer_ + count_) {
      // With 12 bytes held and 'E' at offset 6 the frame is 9 bytes long, and the 3 bytes behind
      // it move to the front. If size is smaller than the frame, the rest stays for the next call.
      const uint32_t frameLength = static_cast<uint32_t>(end - buffer_) + 3;
      const uint32_t given = std::min(frameLength, size);
      std::memcpy(buffer, buffer_, given);
      std::memmove(buffer_, buffer_ + given, count_ - given);
      count_ -= given;
      return static_cast<int32_t>(given);
    }
    // Must come before the receive: with no room left recv would be asked for 0 bytes, and its
    // result 0 would look like a closed connection. A frame can thus have at most 1,000 bytes,
    // "END" included.
    if (count_ == kBufferSize) {  // no room left: the frame cannot end in this buffer
      error = SocketErrorText("ReadFX25", 0);
      return -1;
    }
    int waitMs = static_cast<int>(timeoutSeconds * 1000);
    bool untilDeadline = false;
    if (deadline_ != 0) {
      const uint64_t now = GetTickCount64();
      if (now >= deadline_) {
        char text[64];
        std::snprintf(text, sizeof text, "Receive error: no whole frame within %u s", deadlineSeconds_);
        error = text;
        return -1;
      }
      // Waits for the shorter of the two limits. With 3 s left to the deadline and a time-out of
      // 10 s it waits 3,000 ms; the time-out then only repeats the loop, where the deadline test
      // above writes its own error text.
      if (deadline_ - now < static_cast<uint64_t>(waitMs)) {
        waitMs = static_cast<int>(deadline_ - now);
        untilDeadline = true;
      }
    }
    switch (WaitSocket(fd_, POLLIN, wake_, waitMs)) {
      case SocketWait::kTimeout:
        if (untilDeadline) continue;  // the deadline, not a silent receive
        error = SocketErrorText("Receive", 0);
        return -1;
      case SocketWait::kWoken:
        error = SocketErrorText("Receive", EINTR);
        return -1;
      case SocketWait::kReady:
        break;
    }
    const ssize_t n = ::recv(fd_, buffer_ + count_, kBufferSize - count_, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = SocketErrorText("Receive", errno);
      return -1;
    }
    if (n == 0) {  // closed before "END"
      error = SocketErrorText("ReadFX25", 0);
      return -1;
    }
    count_ += static_cast<uint32_t>(n);
  }
}

// A send may take only part of the bytes: if the first takes 1,000 of 1,500, the next starts at
// offset 1,000 with 500. The time-out applies to each wait, not to the whole frame.
bool FrameStream::Write(const uint8_t* bytes, uint32_t length, uint32_t timeoutSeconds, std::string& error) {
  uint32_t done = 0;
  while (done < length) {
    switch (WaitSocket(fd_, POLLOUT, wake_, static_cast<int>(timeoutSeconds * 1000))) {
      case SocketWait::kTimeout:
        error = SocketErrorText("Send", 0);
        return false;
      case SocketWait::kWoken:
        error = SocketErrorText("Send", EINTR);
        return false;
      case SocketWait::kReady:
        break;
    }
    // Without MSG_NOSIGNAL, sending to a connection the peer has closed would raise SIGPIPE, which
    // by default ends the program; with it the send fails with EPIPE and is reported below.
    const ssize_t n = ::send(fd_, bytes + done, length - done, MSG_NOSIGNAL);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {
      error = SocketErrorText("Send", n < 0 ? errno : 0);
      return false;
    }
    done += static_cast<uint32_t>(n);
  }
  return true;
}

std::shared_ptr<IpChannelSendBlock> MakeSendBlock(const uint8_t* bytes, uint32_t length, uint32_t rtuIndex,
                                                  uint8_t channel, bool keyBroadcast) {
  // A frame of 2,048 bytes still fits the block's array; 2,049 gives null. The bytes are copied,
  // so the caller may reuse its buffer on return.
  if (bytes == nullptr || length > kIpChannelFrameLimit || channel > 3) return nullptr;
  auto block = std::make_shared<IpChannelSendBlock>();
  std::memcpy(block->frame, bytes, length);
  block->length = length;
  block->rtuIndex = rtuIndex;
  block->channel = channel;
  block->keyBroadcast = keyBroadcast;
  return block;
}

void WriteSentFrameLog(void (*write)(const void*, uint32_t, int32_t), const IpChannelSendBlock& block) {
  if (!block.keyBroadcast) return write(block.frame, block.length, kTrafficTx);
  const std::string text = "key broadcast sent (" + std::to_string(block.length) + " bytes, not logged)";
  write(text.data(), static_cast<uint32_t>(text.size()), kTrafficTx);
}

// Call with mutex_ held. A worker sets done as its last step, so joining it here waits only for
// the thread to exit.
void WorkerThreads::JoinFinishedLocked() {
  for (auto it = workers_.begin(); it != workers_.end();) {
    if ((*it)->done) {
      (*it)->thread.join();
      it = workers_.erase(it);
    } else {
      ++it;
    }
  }
}

void WorkerThreads::Start(std::function<void()> work) {
  std::lock_guard<std::mutex> hold(mutex_);
  JoinFinishedLocked();
  auto worker = std::make_unique<Worker>();
  // The Worker lives on the heap, so this pointer stays valid when the unique_ptr moves into the
  // list. The mutex is held until then, so no other call sees the list without a thread that
  // already runs.
  Worker* self = worker.get();
  self->thread = std::thread([self, work = std::move(work)] {
    work();
    self->done = true;
  });
  workers_.push_back(std::move(worker));
}

size_t WorkerThreads::Running() {
  std::lock_guard<std::mutex> hold(mutex_);
  JoinFinishedLocked();
  return workers_.size();
}

// Holds the mutex while it joins, so the work must not call Start or Running on its own
// WorkerThreads; both would wait for each other.
void WorkerThreads::JoinAll() {
  std::lock_guard<std::mutex> hold(mutex_);
  for (auto& worker : workers_) worker->thread.join();
  workers_.clear();
}

void SendHandOver::Init(bool create) {
  std::lock_guard<std::mutex> hold(mutex_);
  taken_ = create ? std::make_shared<platform::Event>(true) : nullptr;
  audioTaken_ = create ? std::make_shared<platform::Event>(true) : nullptr;
}

// The SendHandOver keeps ownership: the pointer is valid only until the next Init replaces or
// drops the event.
platform::Event* SendHandOver::AudioTaken() {
  std::lock_guard<std::mutex> hold(mutex_);
  return audioTaken_.get();
}

void SendHandOver::Start(WorkerThreads& workers, std::function<void()> send) {
  // The local reference keeps the event alive through the wait, even if Init(false) drops it
  // meanwhile. The mutex is released first because Taken needs it.
  std::shared_ptr<platform::Event> taken;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    taken = taken_;
  }
  // Reset before the thread starts; afterwards it could wipe out the signal of a fast thread, and
  // the caller would wait the full second. Without events the thread starts and nobody waits.
  if (taken) taken->Reset();
  workers.Start(std::move(send));
  if (taken) taken->Wait(1000);
}

void SendHandOver::Taken() {
  std::shared_ptr<platform::Event> taken;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    taken = taken_;
  }
  if (taken) taken->Set();
}

// ---- The TCP channel --------------------------------------------------------

namespace {

constexpr const char* kTcpLogPrefix = "tcp_";
constexpr uint32_t kReplyReadSize = 4096;

platform::CriticalSection TcpLogLock;
SendHandOver TcpHandOver;

// One channel's listening side; fd -1 and port 0 mean closed. The accept thread reads fd without
// ListenersMutex, which works because fd is set before that thread starts and changes only after
// it is joined.
struct Listener {
  int fd = -1;
  uint16_t port = 0;
  WakeSignal wake;
  std::thread acceptThread;
  WorkerThreads connections;
};
Listener Listeners[4];
std::mutex ListenersMutex;  // opens and closes of the listeners

// One pool and one signal serve the sends of all four channels. Closing a single channel leaves
// them running; InitTcpChannel(0) ends them.
WorkerThreads Senders;
WakeSignal SendersWake;

void ShowOpenError(HWND mainWindow, const std::string& text) {
  platform::MessageBoxU16(mainWindow, platform::Cp1252ToU16(text), u"Error", MB_OK);
}

// Serves one accepted connection: one frame up to "END" into the ring, or
// nothing once the deadline from its accept has passed.
void ServeConnection(uint32_t channel, int fd, const WakeSignal* wake, uint64_t acceptTick) {
  FrameStream stream(fd, wake);
  stream.SetDeadline(acceptTick, kTcpConnectionDeadlineSeconds);
  // Larger than the stream's 1,000-byte buffer, so ReadFX25 never has to cut a frame here.
  uint8_t frame[kIpChannelFrameLimit];
  std::string error;
  const int32_t length = stream.ReadFX25(frame, sizeof frame, kIpChannelTimeoutSeconds, error);
  if (length < 0) {
    WriteTcpLog(error.data(), static_cast<uint32_t>(error.size()), kTrafficError);
    return;
  }
  // A full ring keeps the frame here until the receive tick has made room.
  const auto closing = [wake] { return wake->IsSet(); };
  if (!AppendToReceiveRingWhenRoom(channel, frame, static_cast<uint32_t>(length), closing)) return;
  WriteTcpLog(frame, static_cast<uint32_t>(length), kTrafficRx);
}

// The listener of a channel: one thread always waits for the next connection,
// each connection is served by a thread of its own, at most the limit at once.
void tcpChannelAcceptThread(uint32_t channel) {
  if (channel > 3) channel = 0;
  Listener& listener = Listeners[channel];
  // Read once per thread, so a changed setting counts from the next opening of the channel.
  const int32_t limit = MaxTcpConnections();
  for (;;) {
    if (WaitSocket(listener.fd, POLLIN, &listener.wake, -1) == SocketWait::kWoken) return;
    sockaddr_in peer{};
    socklen_t peerLength = sizeof peer;
    const int fd = ::accept4(listener.fd, reinterpret_cast<sockaddr*>(&peer), &peerLength, SOCK_CLOEXEC);
    // Taken at the accept, not in the new thread, so a late thread start counts towards the
    // deadline.
    const uint64_t acceptTick = GetTickCount64();
    if (fd < 0) {
      // These errors concern one attempt only, and the listener goes on.
      if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED) continue;
      if (listener.wake.IsSet()) return;
      const std::string error = SocketErrorText("Accept", errno);
      WriteTcpLog(error.data(), static_cast<uint32_t>(error.size()), kTrafficError);
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        // Out of descriptors: give the open connections time to end.
        if (WaitSocket(-1, 0, &listener.wake, 1000) == SocketWait::kWoken) return;
        continue;
      }
      return;
    }
    // Running joins the finished threads before it counts. Only this thread starts connections, so
    // the count cannot rise between the test and the start: with a limit of 16, the 17th open
    // connection is refused.
    if (static_cast<int32_t>(listener.connections.Running()) >= limit) {
      char text[128];
      std::snprintf(text, sizeof text, "Connection from %s refused: %d connections open", inet_ntoa(peer.sin_addr),
                    limit);
      WriteTcpLog(text, static_cast<uint32_t>(std::strlen(text)), kTrafficError);
      ::close(fd);
      continue;
    }
    // The new thread now owns fd and closes it whether or not a frame arrived. The listener may be
    // captured by reference because it is an element of a static array.
    listener.connections.Start([channel, fd, acceptTick, &listener] {
      ServeConnection(channel, fd, &listener.wake, acceptTick);
      ::close(fd);
    });
  }
}

// Opens the listening socket on the port and starts the accept thread; the
// error text, or empty. ListenersMutex held.
std::string ListenLocked(Listener& listener, uint16_t port, uint32_t channel) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return SocketErrorText("Create", errno);
  // Reopening a channel must not wait out the old connections' TIME_WAIT.
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_addr.s_addr = htonl(INADDR_ANY);
  any.sin_port = htons(port);
  const char* failed = nullptr;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) {
    failed = "Bind";
  } else if (::listen(fd, 5) != 0) {
    failed = "Listen";
  }
  if (failed != nullptr) {
    // The text is made before the close, which may change errno.
    const std::string text = SocketErrorText(failed, errno);
    ::close(fd);
    return text;
  }
  // The accept thread uses fd and wake as soon as it runs, so both must be ready before it starts;
  // a signal still set would end it at once.
  listener.fd = fd;
  listener.port = port;
  listener.wake.Reset();
  listener.acceptThread = std::thread(tcpChannelAcceptThread, channel);
  return {};
}

// Sends one frame to the RTU and puts its reply into the channel's ring.
void tcpFrameSendThread(std::shared_ptr<TcpSendBlock> block) {
  // Comes first so that the caller of QueueTcpFrameSend is released before the name lookup and the
  // connect, which can take many seconds.
  TcpHandOver.Taken();
  std::string host;
  std::string portText;
  const std::string address = RtuChannelAddress(block->rtuIndex, block->channel);
  // The length is tested again because RtuChannelAddress returns channel 0's text at any length.
  // An unusable address or port drops the frame without a log entry.
  if (address.size() <= 3 || !SplitHostPort(address, host, portText)) return;
  const int32_t port = ParsePortNumber(portText);
  if (host.empty() || port <= 0 || port > 0xFFFF) return;

  std::string error;
  sockaddr_in to{};
  int fd = -1;
  auto fail = [&](const std::string& text) { WriteTcpLog(text.data(), static_cast<uint32_t>(text.size()), kTrafficError); };
  if (!ResolveIpv4(host, static_cast<uint16_t>(port), to, error)) return fail(error);
  // Non-blocking, so that connect returns at once with EINPROGRESS and SendersWake can cut the
  // wait short.
  fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return fail(SocketErrorText("Create", errno));
  // Closes the socket on each return below.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};

  if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
    if (errno != EINPROGRESS) return fail(SocketErrorText("CONNECT", errno));
    const SocketWait wait = WaitSocket(fd, POLLOUT, &SendersWake, kIpChannelTimeoutSeconds * 1000);
    if (wait != SocketWait::kReady) return fail(SocketErrorText("CONNECT", wait == SocketWait::kWoken ? EINTR : ETIMEDOUT));
    // Writable says only that the connect has ended; SO_ERROR holds its result, 0 for success.
    int code = 0;
    socklen_t codeLength = sizeof code;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &code, &codeLength);
    if (code != 0) return fail(SocketErrorText("CONNECT", code));
  }
  FrameStream stream(fd, &SendersWake);
  if (!stream.Write(block->frame, block->length, kIpChannelTimeoutSeconds, error)) return fail(error);
  WriteSentFrameLog(&WriteTcpLog, *block);

  uint8_t reply[kReplyReadSize];
  const int32_t length = stream.ReadFX25(reply, sizeof reply, kIpChannelTimeoutSeconds, error);
  if (length < 0) return fail(error);
  // Logged before the wait for room, so the entry is there even if a shutdown ends that wait.
  WriteTcpLog(reply, static_cast<uint32_t>(length), kTrafficRx);
  // The replies of an all-call come back at once: a full ring keeps this one
  // here until the receive tick has made room.
  AppendToReceiveRingWhenRoom(block->channel, reply, static_cast<uint32_t>(length), [] { return SendersWake.IsSet(); });
}

}  // namespace

void WriteTcpLog(const void* bytes, uint32_t length, int32_t kind) {
  if (kind < kTrafficRx || kind > kTrafficError) return;
  WriteTrafficLog(kTcpLogPrefix, TcpLogLock, bytes, length, kind);
}

int32_t MaxTcpConnections() {
  const std::string ini = MainIniPath();
  if (ini.empty()) return kDefaultMaxTcpConnections;
  const int value = platform::GetIniInt(kIpChannelSection, kMaxTcpConnectionsKey, kDefaultMaxTcpConnections, ini);
  return value < 1 ? 1 : value;
}

platform::Event* TcpAudioTakenEvent() { return TcpHandOver.AudioTaken(); }

// Stopping follows a fixed order: the listeners close, the send threads are woken and joined, the
// signal is cleared for the next start, and the events go last because the send threads use them.
// Without the wake, the join could last as long as their socket time-outs. A second stop finds
// nothing open and does no harm. Values other than 0 and 1 do nothing.
void InitTcpChannel(int32_t create) {
  if (create == 1) {
    SendersWake.Reset();
    TcpHandOver.Init(true);
    return;
  }
  if (create != 0) return;
  for (int32_t channel = 0; channel < 4; ++channel) CloseTcpChannel(channel);
  SendersWake.Set();
  Senders.JoinAll();
  SendersWake.Reset();
  TcpHandOver.Init(false);
}

void OpenTcpChannel(HWND mainWindow, int32_t channel) {
  if (channel < 0 || channel > 3 || ActiveSettings == nullptr) return;
  const uint16_t port = ActiveSettings->channelPort[channel];
  if (port == 0) return;
  // An open listener has to go first: its port would still be bound, and assigning a new
  // std::thread over one not yet joined ends the program.
  CloseTcpChannel(channel);
  // The error box runs a nested message loop: it is shown only after the
  // listeners' lock is released, so that work running meanwhile (a channel
  // reopened for a remote request) does not find the lock held.
  std::string error;
  {
    std::lock_guard<std::mutex> hold(ListenersMutex);
    error = ListenLocked(Listeners[channel], port, static_cast<uint32_t>(channel));
  }
  if (!error.empty()) ShowOpenError(mainWindow, error);
}

// The accept thread is joined first, so that no connection starts while the others are joined. The
// socket closes only after that, since its number could otherwise be reused while still being
// polled. ListenersMutex is held throughout, so these threads must not call functions that take
// it, such as TcpChannelListenPort.
void CloseTcpChannel(int32_t channel) {
  if (channel < 0 || channel > 3) return;
  std::lock_guard<std::mutex> hold(ListenersMutex);
  Listener& listener = Listeners[channel];
  if (listener.fd < 0) return;
  listener.wake.Set();
  if (listener.acceptThread.joinable()) listener.acceptThread.join();
  listener.connections.JoinAll();
  ::close(listener.fd);
  listener.fd = -1;
  listener.port = 0;
  listener.wake.Reset();
}

namespace {
// A program that ends without the module's stop still ends its threads
// before their objects go.
struct TcpChannelAtExit {
  ~TcpChannelAtExit() {
    // Statics are destroyed in reverse order, so this runs while the listeners, the send threads
    // and the hand-over above still exist. The flag is set before the stop so that threads being
    // joined no longer write to the log.
    IpChannelsExiting = true;
    InitTcpChannel(0);
  }
} tcpChannelAtExit;
}  // namespace

uint16_t TcpChannelListenPort(int32_t channel) {
  if (channel < 0 || channel > 3) return 0;
  std::lock_guard<std::mutex> hold(ListenersMutex);
  return Listeners[channel].port;
}

void QueueTcpFrameSend(const uint8_t* bytes, uint32_t length, uint32_t rtuIndex, uint8_t channel, bool keyBroadcast) {
  std::shared_ptr<TcpSendBlock> block = MakeSendBlock(bytes, length, rtuIndex, channel, keyBroadcast);
  // The lambda holds its own reference, so the block outlives this call even when the hand-over
  // wait runs out after a second. It is freed when the send thread is finished with it.
  if (block) TcpHandOver.Start(Senders, [block]() mutable { tcpFrameSendThread(std::move(block)); });
}
