// Counts the files renamed into a folder, by name: the last step of every
// atomic file replacement, so a test sees how many times a file was rewritten.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace testing_support {

class RenameWatch {
 public:
  explicit RenameWatch(const std::string& folder);
  ~RenameWatch();
  RenameWatch(const RenameWatch&) = delete;
  RenameWatch& operator=(const RenameWatch&) = delete;

  // Renames onto name inside the folder since the watch began.
  int Count(std::string_view name);

 private:
  int fd_ = -1;
  std::map<std::string, int, std::less<>> counts_;
};

}  // namespace testing_support
