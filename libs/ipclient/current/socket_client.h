// One client connection of the current IP client library: the socket with its
// send buffer, the thread that serves it, the frame reader and the queue of
// received messages.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <thread>
#include <vector>

#include "libs/ipclient/common/frame_reader.h"
#include "libs/ipclient/common/socket.h"
#include "platform/sync.h"

namespace varnett_ip {

// One received message, exactly its length.
struct Message {
  std::vector<uint8_t> data;
};

class SocketClient : public ipclient::Socket {
 public:
  // Keep-alive frame every 10 s; event 11 after 50 s without an answer.
  static constexpr uint32_t kKeepAliveEveryMs = 10'000;
  static constexpr uint32_t kKeepAliveAnswerMs = 50'000;
  // More messages than this waiting: the queue is emptied before the next one.
  static constexpr size_t kQueueLimit = 100;

  explicit SocketClient(int datagramFlag);
  ~SocketClient() override;

  // Allocates the frame buffer; false when it cannot be allocated.
  bool AllocateFrameBuffer();
  void FreeFrameBuffer();

  // Sets the state and posts WM_TIMER to the host window.
  void SetState(int32_t code);

  // Starts the client thread (tcpClientThread).
  void StartThread();
  bool HasThread() const { return thread_.joinable(); }
  // Waits for the client thread to end. Never called from that thread.
  void JoinThread();

  // The oldest message's length (0 when none); takes the oldest message out.
  int OldestLength();
  bool TakeOldest(Message* out);
  void DiscardMessages();

  // The frame parser: cuts bytes into frames and queues the messages.
  void ParseReceivedFrames(const uint8_t* bytes, size_t length, uint32_t* answerTick);

 private:
  void Run();
  void OnFrame(const uint8_t* payload, size_t length, uint32_t* answerTick);

  std::thread thread_;
  std::deque<Message> recQueue_;
  platform::CriticalSection receiveLock_;
  std::unique_ptr<uint8_t[]> frameBuffer_;
  std::unique_ptr<ipclient::FrameReader> reader_;
  uint32_t keepAliveSent_ = 0;
  uint32_t keepAliveAnswer_ = 0;
};

}  // namespace varnett_ip
