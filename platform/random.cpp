#include "platform/random.h"

#include <sys/random.h>

#include <cerrno>

namespace platform {

bool RandomBytes(void* buf, size_t n) {
  auto* p = static_cast<unsigned char*>(buf);
  size_t done = 0;
  // A large request is served in parts, and a signal may cut one short.
  while (done < n) {
    ssize_t got = getrandom(p + done, n - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(got);
  }
  return true;
}

uint32_t RandomU32() {
  uint32_t value = 0;
  if (!RandomBytes(&value, sizeof value)) return 0;
  return value;
}

}  // namespace platform
