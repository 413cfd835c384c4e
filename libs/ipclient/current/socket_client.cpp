/*
 * Serves one connection from its own thread, which sends keep-alives, watches for their answers,
 * completes a pending connect, reads and flushes queued sends. Received bytes go through the frame
 * reader to OnFrame, which queues messages under receiveLock_ until the caller takes them.
 * Progress is reported through one state value, so a new code replaces an unread one. The frame
 * buffer has to exist before the thread starts, or received bytes are dropped, and it may be freed
 * only after the join.
 */
#include "libs/ipclient/current/socket_client.h"

#include <new>
#include <string>

#include "libs/ipclient/common/client_api.h"
#include "libs/ipclient/common/traffic_log.h"
#include "libs/ipclient/common/wire_format.h"
#include "platform/clock.h"
#include "platform/messages.h"

namespace varnett_ip {

using ipclient::LogAt;
using ipclient::LogKind;

namespace {

// A stored tick larger than the current one (the counter wrapped) counts from now.
uint32_t Elapsed(uint32_t& since, uint32_t now) {
  // The reference corrects the caller's stored tick too: with since at 4,294,967,000 and now at
  // 500, since becomes 500, the result is 0 and later calls count from 500.
  if (since > now) since = now;
  return now - since;
}

}  // namespace

// The answer period starts at construction. keepAliveSent_ stays 0, so with a tick count above
// 10,000 the first pass of Run already queues a keep-alive.
SocketClient::SocketClient(int datagramFlag) : Socket(datagramFlag), keepAliveAnswer_(GetTickCount()) {}

SocketClient::~SocketClient() {
  // Destroy joins the thread first; this only guards against a client
  // destroyed some other way.
  if (thread_.joinable()) {
    // Close has to come before the join, since it is what makes Run leave its loop while the peer
    // stays connected.
    Close();
    thread_.join();
  }
}

bool SocketClient::AllocateFrameBuffer() {
  frameBuffer_.reset(new (std::nothrow) uint8_t[ipclient::kCurrentMaxPayload]);
  if (!frameBuffer_) return false;
  reader_ = std::make_unique<ipclient::FrameReader>(frameBuffer_.get(), ipclient::kCurrentMaxPayload);
  return true;
}

void SocketClient::FreeFrameBuffer() {
  // The reader works on the raw pointer to the buffer, so it goes first.
  reader_.reset();
  frameBuffer_.reset();
}

void SocketClient::SetState(int32_t code) {
  // Stored before the post, so that the window's handler finds the new code.
  state.store(code);
  PostMessage(hostWindow, WM_TIMER, 0, 0);
}

void SocketClient::StartThread() { thread_ = std::thread([this] { Run(); }); }

void SocketClient::JoinThread() {
  if (thread_.joinable()) thread_.join();
}

int SocketClient::OldestLength() {
  platform::CriticalSectionLock lock(receiveLock_);
  return recQueue_.empty() ? 0 : static_cast<int>(recQueue_.front().data.size());
}

bool SocketClient::TakeOldest(Message* out) {
  platform::CriticalSectionLock lock(receiveLock_);
  if (recQueue_.empty()) return false;
  *out = std::move(recQueue_.front());
  recQueue_.pop_front();
  return true;
}

void SocketClient::DiscardMessages() {
  platform::CriticalSectionLock lock(receiveLock_);
  recQueue_.clear();
}

void SocketClient::ParseReceivedFrames(const uint8_t* bytes, size_t length, uint32_t* answerTick) {
  if (!reader_) return;
  reader_->Feed(bytes, length, GetTickCount(),
                [&](const uint8_t* payload, size_t size) { OnFrame(payload, size, answerTick); });
}

void SocketClient::OnFrame(const uint8_t* payload, size_t length, uint32_t* answerTick) {
  LogAt(2, LogKind::kInfo, "Plexnote frame received", host);
  if (length == 1 && payload[0] == ipclient::kControlKeepAliveAnswer) {
    *answerTick = GetTickCount();
    return;
  }
  {
    platform::CriticalSectionLock lock(receiveLock_);
    // Checked before the push: 101 messages can wait, and the next one clears them and is left
    // alone in the queue.
    if (recQueue_.size() > kQueueLimit) {
      LogAt(1, LogKind::kError, "rec_queue overflow", host);
      LogAt(1, LogKind::kError, std::string_view(reinterpret_cast<const char*>(payload), length), host);
      recQueue_.clear();
    }
    recQueue_.push_back(Message{std::vector<uint8_t>(payload, payload + length)});
  }
  SetState(ipclient::kEventMessage);
}

// tcpClientThread: serves the socket without sleeping until the peer closes,
// the socket is closed or a failure is thrown.
void SocketClient::Run() {
  LogAt(2, LogKind::kInfo, "tcpClientThread starting", host);
  const auto keepAlive = ipclient::ControlFrame(ipclient::kControlKeepAlive);
  try {
    for (;;) {
      const uint32_t now = GetTickCount();
      if (Elapsed(keepAliveSent_, now) > kKeepAliveEveryMs) {
        keepAliveSent_ = now;
        QueueSend(keepAlive.data(), keepAlive.size());
      }
      if (Elapsed(keepAliveAnswer_, now) > kKeepAliveAnswerMs) {
        // Restarting the period makes the event come once per 50 s of silence instead of on every
        // pass.
        keepAliveAnswer_ = GetTickCount();
        SetState(ipclient::kEventKeepAliveTimeout);
      }
      ipclient::SocketWait wait;
      wait.Wait(*this, nullptr, true);
      if (IsClosed()) break;
      if (Connecting()) {
        // "Connected" only once the TCP connection is established.
        if (!wait.CanWrite(*this) && !wait.CanRead(*this)) continue;
        FinishConnect();
        SetState(ipclient::kEventConnected);
        continue;
      }
      if (wait.CanRead(*this)) {
        const std::vector<uint8_t> bytes = datagram != 0 ? ReceiveDatagrams() : ReceiveAvailable();
        if (bytes.empty()) {
          LogAt(2, LogKind::kInfo, "Host disconnected", host);
          break;
        }
        LogAt(3, LogKind::kReceived, bytes.data(), bytes.size(), host);
        ParseReceivedFrames(bytes.data(), bytes.size(), &keepAliveAnswer_);
      }
      if (wait.CanWrite(*this)) {
        FlushSend([this](const uint8_t* pending, size_t count) {
          if (count < 500) LogAt(3, LogKind::kSent, pending, count, host);
        });
      }
    }
  } catch (const ipclient::SocketError& e) {
    LogAt(1, LogKind::kError, ipclient::FailureLine("tcpClientThread fails", e.what()), host);
    // kEventClosed follows at once, so a host that reads late may see only that code.
    SetState(ipclient::kEventError);
  }
  SetState(ipclient::kEventClosed);
  LogAt(2, LogKind::kInfo, "tcpClientThread ending", host);
}

}  // namespace varnett_ip
