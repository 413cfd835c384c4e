// The link server's handling of one connection's bytes: a request head and
// its payload arrive on a socket, then the peer closes. Whatever they hold,
// the server answers with at most one reply head, that head carries the
// command's own reply code or the refusal 41, and its length is what follows.
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "fuzz/fuzz_station.h"
#include "station/core/station_globals.h"
#include "station/ssl/blocking_socket.h"
#include "station/network/client_access.h"
#include "station/network/link_protocol.h"
#include "station/network/link_server.h"

namespace {

// Drains the reply while the server writes it (a large reply would otherwise
// fill the socket buffer) and keeps its first bytes. One thread serves the
// whole run: a thread started for every input costs more than the input.
class ReplyReader {
 public:
  // Reads fd to its end; Wait gives what it read.
  void Start(int fd) {
    std::lock_guard<std::mutex> hold(lock_);
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    fd_ = fd;
    done_ = false;
    wake_.notify_all();
  }
  void Wait(std::string& reply, size_t& bytes) {
    std::unique_lock<std::mutex> hold(lock_);
    wake_.wait(hold, [this] { return done_; });
    reply.swap(reply_);
    bytes = bytes_;
  }

 private:
  [[noreturn]] void Run() {
    for (;;) {
      int fd = -1;
      {
        std::unique_lock<std::mutex> hold(lock_);
        wake_.wait(hold, [this] { return fd_ >= 0; });
        fd = fd_;
        fd_ = -1;
      }
      std::string reply;
      size_t bytes = 0;
      char buffer[4096];
      for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        bytes += static_cast<size_t>(n);
        if (reply.size() < 64) reply.append(buffer, static_cast<size_t>(n));
      }
      std::lock_guard<std::mutex> hold(lock_);
      reply_.swap(reply);
      bytes_ = bytes;
      done_ = true;
      wake_.notify_all();
    }
  }

  std::mutex lock_;
  std::condition_variable wake_;
  std::thread thread_;
  int fd_ = -1;
  bool done_ = false;
  std::string reply_;
  size_t bytes_ = 0;
};

// Lives to the process's end (the thread waits for the next input).
ReplyReader& Reader() {
  static ReplyReader* reader = new ReplyReader;
  return *reader;
}

void Prepare() {
  static bool done = false;
  if (done) return;
  done = true;
  DataFolder = fuzz_station::ScratchFolder("link_server");
  LogFolder = DataFolder;
  // Every request passes the list unless its credential starts with 'R'
  // (nibble-swapped), so both paths are reached.
  SetClientAccessForTest(
      [](const char*, const uint8_t* credential) { return credential[0] == 0x25 ? 0 : kClientAdmittedByPassword; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 48 * 1024) return 0;  // within one socket buffer: the write never blocks
  Prepare();
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
  size_t sent = 0;
  while (sent < size) {
    const ssize_t n = ::send(fds[1], data + sent, size - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  ::shutdown(fds[1], SHUT_WR);

  Reader().Start(fds[1]);
  CHttpSocket socket;
  socket.Attach(fds[0]);
  ServeLinkConnection(socket, 0x7F000001);
  socket.Close();
  std::string reply;
  size_t replyBytes = 0;
  Reader().Wait(reply, replyBytes);
  ::close(fds[1]);
  if (!reply.empty()) {
    if (reply.size() < sizeof(LinkReplyHeader) || size < sizeof(LinkRequestHeader)) std::abort();
    LinkReplyHeader head;
    std::memcpy(&head, reply.data(), sizeof head);
    LinkRequestHeader request;
    std::memcpy(&request, data, sizeof request);
    const int32_t command = static_cast<int8_t>(request.command & 0xFF);
    if (head.magic != kLinkMagic) std::abort();
    if (head.code != 41u && static_cast<int32_t>(head.code) != LinkReplyCode(command)) std::abort();
    if (replyBytes != sizeof head + head.length) std::abort();
  }
  return 0;
}
