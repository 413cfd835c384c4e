#include "tests/support/rename_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace testing_support {

RenameWatch::RenameWatch(const std::string& folder) {
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0 || inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO) < 0) {
    std::fprintf(stderr, "cannot watch %s: %s\n", folder.c_str(), std::strerror(errno));
    std::abort();
  }
}

RenameWatch::~RenameWatch() {
  if (fd_ >= 0) close(fd_);
}

// The kernel queues an event when the rename happens, so every rename that
// returned before this call is counted.
int RenameWatch::Count(std::string_view name) {
  alignas(inotify_event) char buf[64 * 1024];
  for (;;) {
    const ssize_t n = read(fd_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t pos = 0; pos < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buf + pos);
      if ((event->mask & IN_Q_OVERFLOW) != 0) {
        std::fprintf(stderr, "rename watch overflowed\n");
        std::abort();
      }
      if (event->len > 0) ++counts_[std::string(event->name)];
      pos += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  auto it = counts_.find(name);
  return it == counts_.end() ? 0 : it->second;
}

}  // namespace testing_support
