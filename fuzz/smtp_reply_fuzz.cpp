// The SMTP client's reply reader on any bytes as the server's: the client
// connects, logs in and sends a mail, reading every reply from those bytes,
// which the server sent before it closed its side. Nothing may crash or wait
// past the reply time-out, and every failure leaves an error text.
//
// The client's connection is one end of a local socket pair that already
// holds the input and the server's close: the harness stands in for the
// client's socket() and connect() while it runs (below), so no TCP connection
// and no server thread is needed per input. The client sees what a loopback
// server gave it: its connect in progress and then done, the bytes, the end of
// the stream, and a peer that takes what it sends.
#include <errno.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_station.h"
#include "libs/email/core/mail_message.h"
#include "libs/email/core/smtp.h"

namespace {

constexpr size_t kMaxInput = 32 * 1024;

// The pair of the input that runs: the client's end is handed out by the
// next stream socket the client makes; -1 when none waits or the input is done.
int g_clientEnd = -1;
int g_serverEnd = -1;
bool g_handedOut = false;

}  // namespace

// The client's stream socket for an IP address: the waiting pair's end.
// Every other socket (and any when no input runs) is the system's own.
extern "C" int socket(int domain, int type, int protocol) {
  if (g_clientEnd >= 0 && !g_handedOut && (domain == AF_INET || domain == AF_INET6) &&
      (type & 0xF) == SOCK_STREAM) {
    g_handedOut = true;
    return g_clientEnd;
  }
  return static_cast<int>(::syscall(SYS_socket, domain, type, protocol));
}

// The client's connect on that end is in progress, as a non-blocking connect
// to a loopback server is; the pair is writable at once and has no error.
extern "C" int connect(int fd, const struct sockaddr* address, socklen_t length) {
  if (g_handedOut && fd == g_clientEnd) {
    errno = EINPROGRESS;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_connect, fd, address, length));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int ends[2];
  if (!fuzz_station::SocketHolding(data, size < kMaxInput ? size : kMaxInput, ends)) std::abort();
  g_clientEnd = ends[0];
  g_serverEnd = ends[1];
  g_handedOut = false;
  {
    CSMTP smtp("127.0.0.1", 25, 2000, 2000);
    smtp.SetLogin("user", "password");
    if (smtp.Connect()) {
      CMailMessage message;
      message.From = "a@x.org";
      message.AddRecipientList("b@y.org;c@z.org");
      message.Body = "text";
      if (!smtp.SendMail(message) && smtp.GetLastErrorText().empty()) std::abort();
      smtp.Disconnect();
    } else if (smtp.GetLastErrorText().empty() || smtp.GetLastErrorText() == "OK") {
      std::abort();
    }
  }
  // The client closes its end when it is done (or a failed connect does);
  // one it never took is closed here.
  if (!g_handedOut) ::close(g_clientEnd);
  ::close(g_serverEnd);
  g_clientEnd = g_serverEnd = -1;
  g_handedOut = false;
  return 0;
}
