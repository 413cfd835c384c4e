/*
 * Takes the link's TCP port and the client's login answer from environment variables.
 * ApplyLinkTestPort hands one checked port to both the server and the client, so the two ends
 * agree. TestClientLoginNamed looks only at the variable, while TakeTestClientLogin opens the
 * named file, checks it, reads it and unlinks it whether or not it was accepted, so an answer
 * serves one login.
 */
#include "station/network/link_test_hooks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "platform/ui_services.h"
#include "station/network/link_client.h"
#include "station/network/link_server.h"

namespace {

// The next line of text from pos, without its end of line.
std::string NextLine(std::string_view text, size_t& pos) {
  // After a last line without a newline pos lies one past the end, and a missing line reads as
  // empty. With "a\nb" the first call leaves pos at 2, the second at 4, and a third returns
  // nothing.
  if (pos >= text.size()) return {};
  size_t end = text.find('\n', pos);
  if (end == std::string_view::npos) end = text.size();
  std::string line(text.substr(pos, end - pos));
  pos = end + 1;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

void ApplyLinkTestPort() {
  const char* text = std::getenv("OSSARY_TEST_LINK_PORT");
  if (text == nullptr || *text == '\0') return;
  char* end = nullptr;
  const long port = std::strtol(text, &end, 10);
  // Text after the digits, as in 80x, is refused; a number too large for long is clamped by strtol
  // and fails the upper bound.
  if (*end != '\0' || port < 1 || port > 65535) {
    platform::PlatformLog("OSSARY_TEST_LINK_PORT is not a port number; the link keeps its port");
    return;
  }
  SetLinkServerPortForTest(static_cast<uint16_t>(port));
  SetLinkClientPortForTest(static_cast<uint16_t>(port));
}

bool TestClientLoginNamed() {
  const char* path = std::getenv("OSSARY_TEST_CLIENT_LOGIN");
  return path != nullptr && *path != '\0';
}

std::optional<ClientLoginEntry> TakeTestClientLogin() {
  const char* path = std::getenv("OSSARY_TEST_CLIENT_LOGIN");
  if (path == nullptr || *path == '\0') return std::nullopt;
  // O_NOFOLLOW: a link in its place is refused, not followed.
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    ::unlink(path);  // a link in its place goes; its target stays
    platform::PlatformLog("The test login file cannot be opened");
    return std::nullopt;
  }
  struct stat st {};
  std::string text;
  // fstat asks about the open descriptor, so the checks and the read concern the same file even if
  // the path is replaced meanwhile. Any group or other bit refuses it: 0640 & 0077 leaves 0040.
  const bool owned = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
                     (st.st_mode & 0077) == 0 && st.st_size > 0 && st.st_size < 4096;
  if (owned) {
    text.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < text.size()) {
      const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    text.resize(got);
  }
  ::close(fd);
  ::unlink(path);
  if (!owned) {
    platform::PlatformLog("The test login file is refused: it must be this user's own regular file, mode 0600");
    return std::nullopt;
  }
  size_t pos = 0;
  ClientLoginEntry entry;
  entry.server = NextLine(text, pos);
  entry.password = NextLine(text, pos);
  entry.refresh = NextLine(text, pos);
  if (entry.refresh.empty()) entry.refresh = kDefaultRefreshText;
  // The text is gone from memory as soon as the entry is built.
  std::fill(text.begin(), text.end(), '\0');
  if (entry.server.empty()) return std::nullopt;
  return entry;
}
