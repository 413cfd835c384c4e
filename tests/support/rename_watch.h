// Counts what happens to the files of a folder, by file name (inotify): the
// renames onto a name, the last step of every atomic file replacement, so a
// test sees how many times a file was rewritten; and the opens of a file to
// read it or to write it, so a test sees how many times it was read.
#pragma once

#include <array>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>

namespace testing_support {

class FolderWatch {
 public:
  enum class Event {
    kRenamedOnto,  // a file renamed onto the name
    kReadOpen,     // the file opened without write access, and closed again
    kWriteOpen,    // the file opened for writing, and closed again
  };

  FolderWatch(const std::string& folder, std::initializer_list<Event> events);
  ~FolderWatch();
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  // Events of that kind on name inside the folder since the watch began.
  int Count(std::string_view name, Event event);

 private:
  int fd_ = -1;
  std::map<std::string, std::array<int, 3>, std::less<>> counts_;
};

class RenameWatch : public FolderWatch {
 public:
  explicit RenameWatch(const std::string& folder) : FolderWatch(folder, {Event::kRenamedOnto}) {}

  // Renames onto name inside the folder since the watch began.
  int Count(std::string_view name) { return FolderWatch::Count(name, Event::kRenamedOnto); }
};

}  // namespace testing_support
