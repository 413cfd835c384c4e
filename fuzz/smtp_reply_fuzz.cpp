// The SMTP client's reply reader on any bytes as the server's: a loopback
// server sends the input and closes its side, and the client connects, logs
// in and sends a mail, reading every reply from those bytes. Nothing may
// crash or wait past the reply time-out, and every failure leaves an error text.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "libs/email/core/mail_message.h"
#include "libs/email/core/smtp.h"

namespace {

constexpr size_t kMaxInput = 32 * 1024;

struct Server {
  int listenFd = -1;
  uint16_t port = 0;
  std::mutex mutex;
  std::string input;

  Server() {
    listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (listenFd < 0 || ::bind(listenFd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listenFd, 4) != 0 ||
        ::getsockname(listenFd, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
      std::abort();
    }
    port = ntohs(a.sin_port);
    std::thread([this] { Run(); }).detach();
  }

  void Run() {
    for (;;) {
      const int client = ::accept(listenFd, nullptr, nullptr);
      if (client < 0) continue;
      std::string bytes;
      {
        std::lock_guard<std::mutex> hold(mutex);
        bytes = input;
      }
      for (size_t sent = 0; sent < bytes.size();) {
        const ssize_t n = ::send(client, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
      }
      ::shutdown(client, SHUT_WR);
      char sink[4096];
      while (::recv(client, sink, sizeof sink, 0) > 0) {
      }
      ::close(client);
    }
  }
};

Server& TheServer() {
  static Server* server = new Server;
  return *server;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Server& server = TheServer();
  {
    std::lock_guard<std::mutex> hold(server.mutex);
    server.input.assign(reinterpret_cast<const char*>(data), size < kMaxInput ? size : kMaxInput);
  }
  CSMTP smtp("127.0.0.1", server.port, 2000, 2000);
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
  return 0;
}
