#include "station/core/error_log.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/sync.h"

namespace {

// The error-log lock lives for the whole process, so that a failure logged
// during start-up or shutdown is never torn or lost to a missing lock.
platform::CriticalSection& ErrorLogLock() {
  static auto* lock = new platform::CriticalSection();
  return *lock;
}

std::mutex g_folderMutex;
std::string g_logFolder;

// Day of the month on which old logs were last removed; 0 = not yet.
std::atomic<int> g_lastCleaningDay{0};

constexpr size_t kLineBuffer = 512;
constexpr int64_t kKeepSeconds = 30 * 86400;

}  // namespace

void SetErrorLogFolder(const std::string& folder) {
  std::lock_guard lock(g_folderMutex);
  g_logFolder = folder;
}

std::string ErrorLogFolder() {
  std::lock_guard lock(g_folderMutex);
  return g_logFolder;
}

void LogError(const char* message, int32_t line, const char* module) {
  const std::string folder = ErrorLogFolder();
  if (!folder.empty()) {
    platform::CriticalSectionLock hold(ErrorLogLock());
    SYSTEMTIME now{};
    GetLocalTime(&now);

    char name[32];
    std::snprintf(name, sizeof name, "VarnettLog%02i%02i%02i.log", now.wMonth, now.wDay, now.wYear % 100);

    // The whole line, CR LF included, fits the 512-byte line buffer; a long
    // message is cut so that the line still ends in CR LF.
    char text[kLineBuffer];
    int head = std::snprintf(text, sizeof text, "[%02i:%02i:%02i] [%s, %i] ", now.wHour, now.wMinute, now.wSecond,
                             module ? module : "", static_cast<int>(line));
    size_t used = head < 0 ? 0 : std::min(static_cast<size_t>(head), sizeof text - 3);
    const char* msg = message ? message : "";
    const size_t room = sizeof text - 1 - 2 - used;
    const size_t len = std::min(std::strlen(msg), room);
    std::memcpy(text + used, msg, len);
    used += len;
    text[used++] = '\r';
    text[used++] = '\n';

    // A log file that cannot be opened loses the line: nothing is reported.
    platform::AppendOrCreate(platform::JoinPath(folder, name), text, used);
  }
  DeleteOldLogs();
}

void DeleteOldLogs() {
  const std::string folder = ErrorLogFolder();
  if (folder.empty()) return;
  SYSTEMTIME now{};
  GetLocalTime(&now);
  if (g_lastCleaningDay.exchange(now.wDay) == now.wDay) return;

  const int64_t nowSeconds = UnixTimeNow();
  for (const std::string& name : platform::ListFiles(folder, "*.log")) {
    const std::string path = platform::JoinPath(folder, name);
    const auto times = platform::FileTimes(path);
    if (times && nowSeconds - times->created > kKeepSeconds) platform::DeleteFile(path);
  }
}
