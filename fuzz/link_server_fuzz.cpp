// The link server's handling of one connection's bytes: a request head and
// its payload arrive on a socket, then the peer closes. Whatever they hold,
// the server answers with at most one reply head, that head carries the
// command's own reply code or the refusal 41, and its length is what follows.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "fuzz/fuzz_station.h"
#include "station/core/station_globals.h"
#include "station/ssl/blocking_socket.h"
#include "station/network/client_access.h"
#include "station/network/link_protocol.h"
#include "station/network/link_server.h"

namespace {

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

  // The reply is drained while the server writes it (a large reply would
  // otherwise fill the socket buffer); only its first bytes are kept.
  std::string reply;
  size_t replyBytes = 0;
  std::thread reader([&] {
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::recv(fds[1], buffer, sizeof buffer, 0);
      if (n <= 0) break;
      replyBytes += static_cast<size_t>(n);
      if (reply.size() < 64) reply.append(buffer, static_cast<size_t>(n));
    }
  });
  CHttpSocket socket;
  socket.Attach(fds[0]);
  ServeLinkConnection(socket, 0x7F000001);
  socket.Close();
  reader.join();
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
