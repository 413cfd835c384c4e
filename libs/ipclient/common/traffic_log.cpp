/*
 * Appends timestamped entries to one log file per local day. LogAt drops an entry when the level
 * is too low, and WriteClientLog drops it until StartClientLog has run; after that the log stays
 * started. Level and started flag are atomics read without the lock, while the folder and the file
 * writes are guarded by it.
 */
#include "libs/ipclient/common/traffic_log.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/sync.h"

namespace ipclient {

namespace {

// Counts the terminator, so a head keeps at most 254 characters. A long peer text pushes out the
// closing bracket and space.
constexpr size_t kHeadBuffer = 255;

struct LogState {
  std::atomic<bool> started{false};
  std::atomic<int> level{0};
  platform::CriticalSection lock;
  std::string folder;  // guarded by lock
};

LogState& State() {
  // Built on first use, which C++ makes thread-safe, so no caller depends on the order in which
  // globals are initialised.
  static LogState state;  // until the library is unloaded
  return state;
}

const char* KindName(LogKind kind) {
  switch (kind) {
    case LogKind::kReceived: return "RXD";
    case LogKind::kSent: return "TXD";
    case LogKind::kError: return "ERR";
    case LogKind::kInfo: return "INF";
  }
  return "";
}

void AppendHex(std::string& out, const char* bytes, size_t length) {
  static const char kDigits[] = "0123456789abcdef";
  out.reserve(out.size() + 2 * length);
  for (size_t i = 0; i < length; ++i) {
    // Without the unsigned cast, a byte above 0x7F could be negative and index outside the digits.
    // 0x7E gives "7e", high half first.
    const auto b = static_cast<unsigned char>(bytes[i]);
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0F]);
  }
}

}  // namespace

std::string CutText(std::string_view text, size_t bufferSize) {
  // Returns early because 0 - 1 would wrap to the largest size and keep the whole text.
  if (bufferSize == 0) return std::string();
  return std::string(text.substr(0, bufferSize - 1));
}

std::string FailureLine(std::string_view prefix, std::string_view error) {
  std::string line(prefix);
  if (!error.empty()) {
    line += ' ';
    line += error;
  }
  return CutText(line, 50);
}

void StartClientLog(int start) {
  if (start == 0) return;
  LogState& s = State();
  const std::string calvorn = platform::JoinPath(platform::AppDataRoot(), "Calvorn");
  const std::string varnett = platform::JoinPath(calvorn, "Varnett");
  const std::string logs = platform::JoinPath(varnett, "logs");
  // Parents come before children, since each folder lies inside the one before.
  platform::CreateFolder(calvorn);
  platform::CreateFolder(varnett);
  platform::CreateFolder(logs);
  platform::CriticalSectionLock hold(s.lock);
  s.folder = logs;
  // Set after the folder and under the same lock, so a writer that sees true finds the folder
  // filled in once it holds the lock.
  s.started = true;
}

std::string ClientLogFolder() {
  LogState& s = State();
  platform::CriticalSectionLock hold(s.lock);
  return s.folder;
}

void SetClientLogLevel(int level) { State().level = level; }

int ClientLogLevel() { return State().level; }

void WriteClientLog(const char* text, size_t length, LogKind kind, std::string_view peer) {
  LogState& s = State();
  if (!s.started) return;
  platform::CriticalSectionLock hold(s.lock);
  // The time is taken under the lock and once per entry, so the file name and the stamp always
  // agree on the day.
  SYSTEMTIME now{};
  GetLocalTime(&now);
  char name[64];
  // Month, day, then two-digit year: 7 March 2026 gives plexnote_030726.log.
  std::snprintf(name, sizeof name, "plexnote_%02i%02i%02i.log", now.wMonth, now.wDay, now.wYear - 2000);
  char head[kHeadBuffer];
  // The precision passes the length, because a string_view need not end in a zero byte.
  std::snprintf(head, sizeof head, "[%02i:%02i:%02i %s %.*s] ", now.wHour, now.wMinute, now.wSecond, KindName(kind),
                static_cast<int>(peer.size()), peer.data());
  std::string entry = "\r\n";
  entry += head;
  // With null text the entry is just its head.
  if (text != nullptr) {
    if (kind == LogKind::kReceived || kind == LogKind::kSent) {
      AppendHex(entry, text, length);
    } else {
      entry.append(text, length);
    }
  }
  // A file that cannot be opened loses the entry.
  (void)platform::AppendOrCreate(platform::JoinPath(s.folder, name), entry.data(), entry.size());
}

void LogAt(int minLevel, LogKind kind, std::string_view text, std::string_view peer) {
  if (ClientLogLevel() < minLevel) return;
  WriteClientLog(text.data(), text.size(), kind, peer);
}

void LogAt(int minLevel, LogKind kind, const uint8_t* bytes, size_t length, std::string_view peer) {
  if (ClientLogLevel() < minLevel) return;
  WriteClientLog(reinterpret_cast<const char*>(bytes), length, kind, peer);
}

}  // namespace ipclient
