#include "station/shell/ui/data_backup.h"

#include <filesystem>
#include <system_error>

#include "platform/messages.h"
#include "platform/text.h"
#include "platform/ui_services.h"
#include "station/core/error_log.h"
#include "station/core/folder_prompt.h"
#include "station/core/station_globals.h"
#include "station/core/ui_strings.h"
#include "station/link/command_log.h"
#include "station/shell/ui/main_window.h"

namespace fs = std::filesystem;

namespace {

constexpr int kTextBackupDataFiles = 1;
constexpr int kTextRestoreDataFiles = 2;
constexpr int kTextRestoreQuestion = 29;
constexpr int kTextWarning = 30;
constexpr int kTextError = 32;
constexpr int kTextBackupQuestion = 33;
constexpr int kTextVarnett = 34;
constexpr int kTextBackupFailed = 1204;
constexpr int kTextBackupCompleted = 1205;

constexpr size_t kPathBuffer = 260;

// True when inner is outer or lies within it.
bool Within(const fs::path& inner, const fs::path& outer) {
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // a trailing separator
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

// The sub-folder of parent with that name, matched without regard to case as
// the station's folders are (a backup made elsewhere may spell it otherwise);
// empty when there is none.
std::string ChildFolder(const std::string& parent, const std::string& name) {
  std::error_code ec;
  const fs::path exact = fs::path(parent) / name;
  if (fs::is_directory(exact, ec)) return exact.string();
  for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_directory(ec) && platform::EqualsNoCase(it->path().filename().string(), name)) {
      return it->path().string();
    }
  }
  return {};
}

// True when either folder is the other or lies within it: a copy between
// them would copy a folder into itself.
bool Overlap(const std::string& a, const std::string& b) {
  std::error_code ec;
  const fs::path x = fs::weakly_canonical(a, ec);
  if (ec) return false;
  const fs::path y = fs::weakly_canonical(b, ec);
  return !ec && (Within(x, y) || Within(y, x));
}

std::u16string Question(int slot, const char* folder) {
  return platform::FormatW(u"%s %s", u_strings[slot], platform::Utf8ToU16(folder));
}

}  // namespace

bool CopyFolderInto(const std::string& source, const std::string& target) {
  std::error_code ec;
  if (!fs::is_directory(source, ec) || Overlap(source, target)) return false;  // a copy into itself never ends
  const fs::path from = fs::weakly_canonical(source, ec);
  if (ec) return false;
  const fs::path to = fs::weakly_canonical(target, ec);
  if (ec) return false;
  fs::create_directories(to, ec);
  if (ec) return false;
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
  return !ec;
}

void BackupDataFiles(HWND owner) {
  char folder[kPathBuffer] = {};
  if (BrowseForFolder("Select backup directory", folder) == 0) return;
  if (platform::MessageBoxU16(owner, Question(kTextBackupQuestion, folder), u_strings[kTextVarnett],
                              MB_OKCANCEL | MB_SYSTEMMODAL) != IDOK) {
    return;
  }
  const fs::path chosen(folder);
  const auto failed = [&](const char* line) {
    LOG_ERROR(line);
    platform::MessageBoxU16(owner, u_strings[kTextBackupFailed], u_strings[kTextError], MB_OK);
  };
  FlushLastActivation();  // the copy holds the last activation as the station knows it
  if (!CopyFolderInto(DataFolder, (chosen / "data").string())) return failed("Error backing up data folder");
  if (!CopyFolderInto(TemplatesFolder, (chosen / "templates").string())) {
    return failed("Error backing up templates folder");
  }
  platform::MessageBoxU16(owner, u_strings[kTextBackupCompleted], u_strings[kTextBackupDataFiles],
                          MB_OK | MB_ICONINFORMATION);
}

void RestoreDataFiles(HWND owner) {
  char folder[kPathBuffer] = {};
  if (BrowseForFolder("Select restore directory", folder) == 0) return;
  const auto failed = [&](const char* line) {
    LOG_ERROR(line);
    platform::MessageBoxU16(owner, u_strings[kTextRestoreDataFiles], u_strings[kTextError],
                            MB_OK | MB_ICONEXCLAMATION);
  };
  // Both folders must be there before anything is copied: a restore of the
  // data alone would leave the station on a mixture of old and new files.
  const std::string data = ChildFolder(folder, "data");
  if (data.empty()) return failed("Error restoring data folder");
  const std::string templates = ChildFolder(folder, "templates");
  if (templates.empty()) return failed("Error restoring templates folder");
  // The station's own folders cannot be restored onto themselves.
  if (Overlap(data, DataFolder)) return failed("Error restoring data folder");
  if (Overlap(templates, TemplatesFolder)) return failed("Error restoring templates folder");
  if (platform::MessageBoxU16(owner, Question(kTextRestoreQuestion, folder), u_strings[kTextWarning],
                              MB_OKCANCEL | MB_ICONWARNING | MB_SYSTEMMODAL) != IDOK) {
    return;
  }
  // The folders replace the station's own data and templates folders' files.
  if (!CopyFolderInto(data, DataFolder)) {
    failed("Error restoring data folder");
  } else if (!CopyFolderInto(templates, TemplatesFolder)) {
    failed("Error restoring templates folder");
  }
  // From here the station's files may be partly replaced: it stops, and the
  // next start reads what is there.
  PostMessage(owner != nullptr ? owner : MainWindow, kShutdownRequestMessage, 0, 0);
}
