// One client of the older IP client library: a TCP connection (direct or
// through a SOCKS4 proxy), its event queue, its received messages and the
// three threads that serve it (connect-then-receive, send, keep-alive).
//
// Locks, in the order they are taken: the main lock (everything not listed
// below), the receive lock (the frame reader and the messages), the event
// lock (the event queue). The thread handles have a lock of their own that is
// never held while waiting. Every thread is joined before the client is freed.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "libs/ipclient/common/scrambling.h"
#include "libs/ipclient/common/socket.h"
#include "libs/ipclient/common/strict_frame_reader.h"
#include "platform/sync.h"
#include "platform/win_types.h"

namespace fr_client {

// Connection states.
constexpr int32_t kStateIdle = 0;
constexpr int32_t kStateConnecting = 6;
constexpr int32_t kStateConnected = 7;
constexpr int32_t kStateFailed = 9;

class ClientContext {
 public:
  // Sends go out in chunks of at most this many bytes; reads ask for kReadSize.
  static constexpr size_t kChunkSize = 1500;
  static constexpr size_t kReadSize = 8192;

  explicit ClientContext(HWND window);
  ~ClientContext();  // closes and joins every thread
  ClientContext(const ClientContext&) = delete;
  ClientContext& operator=(const ClientContext&) = delete;

  void Connect(const char* host, int port);
  int SendRegistration(const char* deviceType, const void* identity, int identityLength);
  void SendData(const void* data, int length);
  void GetEvent(int* code, int* value1, int* value2);
  int GetDataSize();
  int GetData(void* buffer, int size);
  void SetConnTimeout(int seconds);
  void SetKeepAliveTimeout(int seconds);
  void SetKeepAliveFreq(int seconds);
  void SetTypeOfService(int value);
  void Close();

 private:
  struct Event {
    int32_t code;
    int32_t value1;
    int32_t value2;
  };
  struct SendBlock {
    std::vector<uint8_t> data;
    size_t sent = 0;
  };

  void QueueEvent(int32_t code, int32_t value1);
  // Appends a frame to the send queue when a socket is open; else drops it.
  void QueueFrameLocked(std::vector<uint8_t> frame);
  void QueueKeepAliveConfigLocked();
  bool SocketOpenLocked() const { return socket_ && !socket_->IsClosed(); }

  void ConnectThread(std::shared_ptr<ipclient::SocketHandle> socket);
  bool Socks4Handshake(int fd, const in_addr& server, uint16_t serverPort, const std::string& userId, int* error);
  void ReceiveLoop(const std::shared_ptr<ipclient::SocketHandle>& socket);
  void SendThread(std::shared_ptr<ipclient::SocketHandle> socket);
  // Serves the head of the send queue once; true while work remains.
  bool ServeSendQueueLocked(int fd, bool* failed);
  bool SendCounted(int fd, const uint8_t* data, size_t length, size_t* sent, bool* failed);
  void KeepAliveThread();

  void StartKeepAlive();
  void StopKeepAlive();
  void StopSendThread();
  void JoinConnectThread();

  const HWND window_;

  platform::CriticalSection mainLock_;
  std::shared_ptr<ipclient::SocketHandle> socket_;
  std::string host_;
  uint16_t port_ = 0;
  std::atomic<int32_t> state_{kStateIdle};
  int32_t connectTimeoutMs_ = 0;
  uint32_t connectStart_ = 0;
  int32_t keepAliveTimeoutMs_ = 300'000;
  int32_t keepAliveIntervalMs_ = 0;
  int32_t lastError_ = 0;
  std::atomic<uint32_t> lastTraffic_;
  std::atomic<int> running_{0};
  std::atomic<int> receiving_{0};
  std::atomic<size_t> keyLength_{0};
  ipclient::ScrambleKey key_{};

  platform::CriticalSection receiveLock_;
  ipclient::StrictFrameReader reader_;
  std::deque<ipclient::FragmentedMessage> messages_;

  std::mutex eventLock_;
  std::deque<Event> events_;

  std::deque<SendBlock> sendQueue_;  // under the main lock
  std::vector<uint8_t> staging_;
  size_t queuedBytes_ = 0;
  platform::Event sendEvent_{false};

  std::mutex threadsLock_;
  std::thread connectThread_;
  std::thread sendThread_;
  std::thread keepAliveThread_;
  std::atomic<bool> connectAlive_{false};
  std::atomic<bool> keepAliveRun_{false};
  platform::Event keepAliveWake_{false};
  bool cancelled_ = false;  // under threadsLock_: Close ran; no thread may start
};

}  // namespace fr_client
