// The REST client's reply reader and its URL parse on any bytes. The first
// line (up to LF, at most 512 bytes) is taken as a client URL; the rest
// arrives on a socket as a service's reply, then the peer closes. The head
// is read line by line as the client reads it, a body of an accepted
// Content-Length goes to the token reader. Whatever the bytes hold, the URL
// parts stay within the URL, the head within its bounds, and a refused
// length reads no body.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "station/api/rest_client.h"
#include "station/api/rest_settings.h"
#include "station/core/push_event.h"
#include "station/ssl/blocking_socket.h"

namespace {

void CheckUrl(std::string_view uri) {
  const RestClientUrl url = ParseRestClientUrl(uri);
  const bool accepted = RestSettingsUrlValid(uri);
  if (accepted && (!url.valid || url.portRefused)) std::abort();
  if (!url.valid) return;
  if (url.host.empty() || url.host.size() > 255 || url.host.find('/') != std::string::npos) std::abort();
  if (url.path.find_first_of("\r\n") != std::string::npos) std::abort();
  if (uri.find(url.host) == std::string_view::npos) std::abort();
  const int port = std::atoi(url.port.c_str());
  if (port < 1 || port > 65535 || std::to_string(port) != url.port) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;  // within one socket buffer: the write never blocks
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t lf = input.find('\n');
  const std::string_view uri = input.substr(0, std::min<size_t>(lf, 512));
  CheckUrl(uri);
  const std::string_view reply = lf == std::string_view::npos ? std::string_view() : input.substr(lf + 1);

  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
  size_t done = 0;
  while (done < reply.size()) {
    const ssize_t n = ::send(fds[1], reply.data() + done, reply.size() - done, MSG_NOSIGNAL);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::shutdown(fds[1], SHUT_WR);

  CHttpSocket socket;
  socket.Attach(fds[0]);
  RestReplyHead head;
  try {
    char line[kRestReplyLineBytes];
    for (bool more = true; more;) {
      socket.ReadHeaderLine(line, sizeof line, 1);
      more = TakeRestReplyLine(head, line);
    }
  } catch (const CBlockingSocketException&) {
    // the bytes ended inside the head, or a line overran the buffer
  }
  if (head.status != 0 && head.status != 200 && head.status != 202) std::abort();
  if (head.count > kRestReplyHeadLines) std::abort();
  if (head.statusText.size() >= static_cast<size_t>(kRestReplyLineBytes)) std::abort();
  if (head.lines.size() > static_cast<size_t>(kRestReplyHeadLines) * kRestReplyLineBytes) std::abort();
  if (head.contentLength < 0 || head.contentLength > kRestReplyMaxBody) std::abort();
  if (head.lengthRefused && head.contentLength != 0) std::abort();
  if (head.contentLength > 0) {
    std::string body(static_cast<size_t>(head.contentLength), '\0');
    size_t got = 0;
    try {
      const int32_t buffered = std::min<int32_t>(socket.Buffered(), static_cast<int32_t>(body.size()));
      if (buffered > 0) got = static_cast<size_t>(socket.ReadResponse(body.data(), buffered, 1));
      while (got < body.size()) {
        const int32_t n = socket.Receive(body.data() + got, static_cast<int32_t>(body.size() - got), 1);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
      }
    } catch (const CBlockingSocketException&) {
    }
    body.resize(got);
    ParseRestReply(body.data(), body.size(), kPushAccessToken);
  }
  try {
    socket.Close();
  } catch (const CBlockingSocketException&) {
  }
  ::close(fds[1]);
  return 0;
}
