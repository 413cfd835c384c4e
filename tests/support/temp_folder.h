// Temporary folders for tests: each object makes its own unique folder and
// removes it, with everything in it, when it goes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace testing_support {

// A unique folder under $TMPDIR (or /tmp), removed recursively at destruction.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  // path()/name.
  std::string File(std::string_view name) const;

 private:
  std::string path_;
};

// A temporary station: a TempFolder set as $OSSARY_APPDATA for the object's
// life (so platform::AppDataRoot() points into it); the previous value, or its
// absence, is restored at destruction.
class TempStation {
 public:
  TempStation();
  ~TempStation();
  TempStation(const TempStation&) = delete;
  TempStation& operator=(const TempStation&) = delete;

  const std::string& path() const { return folder_.path(); }
  std::string File(std::string_view name) const { return folder_.File(name); }

 private:
  TempFolder folder_;
  std::optional<std::string> previous_;
};

}  // namespace testing_support
