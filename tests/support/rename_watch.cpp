#include "tests/support/rename_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace testing_support {

namespace {

constexpr uint32_t MaskOf(FolderWatch::Event event) {
  switch (event) {
    case FolderWatch::Event::kRenamedOnto:
      return IN_MOVED_TO;
    case FolderWatch::Event::kReadOpen:
      return IN_CLOSE_NOWRITE;
    case FolderWatch::Event::kWriteOpen:
      return IN_CLOSE_WRITE;
  }
  return 0;
}

}  // namespace

FolderWatch::FolderWatch(const std::string& folder, std::initializer_list<Event> events) {
  uint32_t mask = 0;
  for (Event event : events) mask |= MaskOf(event);
  // The kernel merges an event into the one queued just before it when the two
  // are alike: the opens keep two closes of one file from becoming one.
  if ((mask & IN_CLOSE) != 0) mask |= IN_OPEN;
  // Likewise two renames onto one name: the temporary file's own move, queued
  // between them, keeps them apart.
  if ((mask & IN_MOVED_TO) != 0) mask |= IN_MOVED_FROM;
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0 || inotify_add_watch(fd_, folder.c_str(), mask) < 0) {
    std::fprintf(stderr, "cannot watch %s: %s\n", folder.c_str(), std::strerror(errno));
    std::abort();
  }
}

FolderWatch::~FolderWatch() {
  if (fd_ >= 0) close(fd_);
}

// The kernel queues an event when the call that causes it returns, so every
// such call that returned before this one is counted.
int FolderWatch::Count(std::string_view name, Event event) {
  alignas(inotify_event) char buf[64 * 1024];
  for (;;) {
    const ssize_t n = read(fd_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t pos = 0; pos < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buf + pos);
      if ((e->mask & IN_Q_OVERFLOW) != 0) {
        std::fprintf(stderr, "folder watch overflowed\n");
        std::abort();
      }
      if (e->len > 0) {
        std::array<int, 3>& counts = counts_[std::string(e->name)];
        for (Event kind : {Event::kRenamedOnto, Event::kReadOpen, Event::kWriteOpen}) {
          if ((e->mask & MaskOf(kind)) != 0) ++counts[static_cast<size_t>(kind)];
        }
      }
      pos += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }
  auto it = counts_.find(name);
  return it == counts_.end() ? 0 : it->second[static_cast<size_t>(event)];
}

}  // namespace testing_support
