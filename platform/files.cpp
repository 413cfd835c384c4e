#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <limits>
#include <memory>

#include "platform/folders.h"
#include "platform/text.h"

namespace platform {
namespace {

int OpenRetry(const std::string& path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Opens an existing regular file; -1 for anything else (a folder, a device).
int OpenRegular(const std::string& path, int flags) {
  int fd = OpenRetry(path, flags | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Scoped file descriptor.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  // Closes now, reporting whether the close succeeded.
  bool Close() {
    int fd = fd_;
    fd_ = -1;
    return fd < 0 || ::close(fd) == 0;
  }

 private:
  int fd_;
};

// Reads up to size bytes at offset; the bytes read (short at end of file or on error).
size_t PreadAll(int fd, char* p, size_t size, int64_t offset) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::pread(fd, p + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

bool PwriteAll(int fd, const char* p, size_t size, int64_t offset) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::pwrite(fd, p + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

void LockExclusive(int fd) {
  while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
}

// Writes size bytes at offset (-1: at the end, cut back to a multiple of unit)
// of an open file, all or nothing: a range that extends the file is reserved
// first, and on a failed write the bytes that were there are put back and the
// file is cut back to its old size. The whole-file lock keeps an append of
// another writer from landing between the size read and the write. -1 when
// the file is not a regular file (nothing written); *sizeBefore gets the size
// the file had.
int64_t WriteRangeOrRestore(int fd, int64_t offset, const void* buf, size_t size, size_t unit = 1,
                            int64_t* sizeBefore = nullptr) {
  LockExclusive(fd);
  struct stat st;
  if (fstat(fd, &st) != 0) return 0;
  if (!S_ISREG(st.st_mode)) return -1;
  const int64_t oldSize = st.st_size;
  if (offset < 0) offset = unit > 1 ? oldSize - oldSize % static_cast<int64_t>(unit) : oldSize;
  if (sizeBefore != nullptr) *sizeBefore = oldSize;
  if (size == 0) return 0;
  if (size > static_cast<size_t>(std::numeric_limits<int64_t>::max() - offset)) return 0;
  const int64_t end = offset + static_cast<int64_t>(size);

  // The bytes the write covers, to put back when it fails; not zeroed first,
  // as the read fills them all or the write is refused.
  const size_t savedSize = offset < oldSize ? static_cast<size_t>(std::min(end, oldSize) - offset) : 0;
  std::unique_ptr<char[]> saved;
  if (savedSize > 0) {  // an append puts nothing back
    saved = std::make_unique_for_overwrite<char[]>(savedSize);
    if (PreadAll(fd, saved.get(), savedSize, offset) != savedSize) return 0;
  }
  const bool extends = end > oldSize;
  // Space the file holds already (its last block has room for most appends of
  // a log's records) needs no reservation.
  const bool held = static_cast<int64_t>(st.st_blocks) * 512 >= end;
  if (extends && !held) {
    int rc = posix_fallocate(fd, oldSize, end - oldSize);
    // A file system that cannot reserve space still gets the write (and the
    // cut back below on failure); a lack of space fails now, before any byte moves.
    if (rc != 0 && rc != EOPNOTSUPP && rc != ENOSYS && rc != EINVAL) {
      while (ftruncate(fd, oldSize) != 0 && errno == EINTR) {
      }
      return 0;
    }
  }
  if (PwriteAll(fd, static_cast<const char*>(buf), size, offset)) return static_cast<int64_t>(size);

  PwriteAll(fd, saved.get(), savedSize, offset);
  if (extends) {
    while (ftruncate(fd, oldSize) != 0 && errno == EINTR) {
    }
  }
  return 0;
}

// The file's kind is checked once it is locked (one status read for it and its size).
int64_t WriteExisting(const std::string& path, int64_t offset, const void* buf, size_t size) {
  Fd fd(OpenRetry(path, O_RDWR | O_NONBLOCK));
  if (!fd.ok()) return -1;
  return WriteRangeOrRestore(fd.get(), offset, buf, size);
}

bool IsPlainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

// The folder part of a path ("." when there is none).
std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

void SyncFolder(const std::string& folder) {
  Fd fd(OpenRetry(folder, O_RDONLY | O_DIRECTORY));
  if (fd.ok()) fsync(fd.get());
}

// Writes data to a new temporary file beside path, flushed to disk; returns its
// path, or "" on failure (nothing left behind). `modeFrom` >= 0: the
// permissions to give it.
std::string WriteTempBeside(const std::string& path, std::string_view data, int modeFrom) {
  static std::atomic<uint32_t> counter{0};
  const std::string folder = FolderOf(path);
  const std::string name = path.substr(path.rfind('/') + 1);
  if (name.empty()) return "";
  std::string tmp;
  int rawFd = -1;
  for (int attempt = 0; attempt < 100 && rawFd < 0; ++attempt) {
    tmp = JoinPath(folder, "." + name + "." + std::to_string(getpid()) + "-" +
                               std::to_string(counter.fetch_add(1)) + ".tmp");
    rawFd = OpenRetry(tmp, O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (rawFd < 0 && errno != EEXIST) return "";
  }
  Fd fd(rawFd);
  if (!fd.ok()) return "";
  bool ok = (modeFrom < 0 || fchmod(fd.get(), static_cast<mode_t>(modeFrom)) == 0) &&
            PwriteAll(fd.get(), data.data(), data.size(), 0) && fsync(fd.get()) == 0;
  ok = fd.Close() && ok;
  if (!ok) {
    ::unlink(tmp.c_str());
    return "";
  }
  return tmp;
}

// Renames without replacing an existing target (errno EEXIST then).
bool RenameNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the no-replace rename: a hard link fails on an existing target.
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  ::unlink(from.c_str());
  return true;
}

// The writer's process id of a temporary file's name, 0 when the name is not
// one the atomic writers give.
pid_t TempFileWriter(const std::string& name) {
  if (name.size() < 8 || name[0] != '.' || name.compare(name.size() - 4, 4, ".tmp") != 0) return 0;
  const std::string stem = name.substr(0, name.size() - 4);
  // ".<name>.<pid>-<n>" or ".<name>.<pid>.<n>": the counter, then the process id.
  const size_t counterAt = stem.find_last_of(".-");
  if (counterAt == std::string::npos || counterAt + 1 >= stem.size()) return 0;
  const size_t pidAt = stem.rfind('.', counterAt - 1);
  if (pidAt == std::string::npos || pidAt == 0 || pidAt + 1 >= counterAt) return 0;
  auto digits = [&](size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) {
      if (stem[i] < '0' || stem[i] > '9') return false;
    }
    return to > from && to - from <= 9;
  };
  if (!digits(counterAt + 1, stem.size()) || !digits(pidAt + 1, counterAt)) return 0;
  return static_cast<pid_t>(std::stol(stem.substr(pidAt + 1, counterAt - pidAt - 1)));
}

bool ExistsAtAll(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// Writes data to a temporary file beside path and moves it into place, over an
// existing file when `replace` is set, else only where there is none.
bool PlaceNewContent(const std::string& path, std::string_view data, int mode, bool replace) {
  std::string tmp = WriteTempBeside(path, data, mode);
  if (tmp.empty()) return false;
  bool placed = replace ? ::rename(tmp.c_str(), path.c_str()) == 0 : RenameNoReplace(tmp, path);
  if (!placed) {
    ::unlink(tmp.c_str());
    return false;
  }
  SyncFolder(FolderOf(path));
  return true;
}

}  // namespace

bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool FolderExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int64_t FileSize(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return -1;
  return st.st_size;
}

std::string FindFileNoCase(const std::string& folder, std::string_view name) {
  if (!IsPlainName(name)) return "";
  if (ExistsAtAll(JoinPath(folder, name))) return std::string(name);
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return "";
  std::string best;
  while (const dirent* entry = readdir(dir)) {
    std::string_view entryName = entry->d_name;
    if (EqualsNoCase(entryName, name) && (best.empty() || entryName < best)) best = entryName;
  }
  closedir(dir);
  return best;
}

std::string ResolveDataPath(const std::string& folder, std::string_view name) {
  std::string found = FindFileNoCase(folder, name);
  return JoinPath(folder, found.empty() ? name : std::string_view(found));
}

bool ReadWholeFile(const std::string& path, std::string& out) {
  Fd fd(OpenRegular(path, O_RDONLY));
  if (!fd.ok()) return false;
  // Read straight into a text of the file's size (one status read), so that
  // no byte is copied again as the text grows; a file that grows meanwhile
  // gets the rest appended, one that shrinks is cut to what was read.
  struct stat st;
  std::string data;
  if (fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    data.resize(static_cast<size_t>(st.st_size) + 1);  // one byte more: the end shows
  } else {
    data.resize(65536);
  }
  size_t used = 0;
  for (;;) {
    if (used == data.size()) data.resize(data.size() * 2);
    ssize_t n = ::read(fd.get(), data.data() + used, data.size() - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  data.resize(used);
  out = std::move(data);
  return true;
}

bool WriteFileAtomic(const std::string& path, std::string_view data) {
  struct stat st;
  int mode = (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ? static_cast<int>(st.st_mode & 07777) : -1;
  return PlaceNewContent(path, data, mode, true);
}

int64_t ReadAt(const std::string& path, int64_t offset, void* buf, size_t size) {
  if (offset < 0) return -1;
  Fd fd(OpenRegular(path, O_RDONLY));
  if (!fd.ok()) return -1;
  return static_cast<int64_t>(PreadAll(fd.get(), static_cast<char*>(buf), size, offset));
}

int64_t WriteAtExisting(const std::string& path, int64_t offset, const void* buf, size_t size) {
  if (offset < 0) return -1;
  return WriteExisting(path, offset, buf, size);
}

int64_t AppendExisting(const std::string& path, const void* buf, size_t size) {
  return WriteExisting(path, -1, buf, size);
}

bool CutFile(const std::string& path, int64_t size) {
  if (size < 0) return false;
  Fd fd(OpenRegular(path, O_RDWR));
  if (!fd.ok()) return false;
  struct stat st;
  if (fstat(fd.get(), &st) != 0 || st.st_size < size) return false;
  int rc;
  while ((rc = ftruncate(fd.get(), size)) != 0 && errno == EINTR) {
  }
  return rc == 0;
}

int64_t AppendOrCreate(const std::string& path, const void* buf, size_t size) {
  Fd created(OpenRetry(path, O_RDWR | O_CREAT | O_NONBLOCK, 0666));
  if (!created.ok()) return -1;
  return WriteRangeOrRestore(created.get(), -1, buf, size);
}

int64_t AppendRecord(const std::string& path, const void* buf, size_t size, int64_t* sizeBefore) {
  *sizeBefore = -1;
  if (size == 0) return 0;
  Fd fd(OpenRetry(path, O_RDWR | O_NONBLOCK));
  if (!fd.ok()) return -1;
  return WriteRangeOrRestore(fd.get(), -1, buf, size, size, sizeBefore);
}

bool CreateEmptyFileIfMissing(const std::string& path) {
  Fd fd(OpenRetry(path, O_WRONLY | O_CREAT | O_EXCL, 0666));
  if (fd.ok()) return fd.Close();
  return errno == EEXIST && FileExists(path);
}

bool CopyFileIfMissing(const std::string& src, const std::string& dst) {
  if (ExistsAtAll(dst)) return false;
  std::string data;
  if (!ReadWholeFile(src, data)) return false;
  return PlaceNewContent(dst, data, -1, false);
}

bool WriteNewFile(const std::string& path, std::string_view data, int mode) {
  if (ExistsAtAll(path)) return false;
  return PlaceNewContent(path, data, mode & 07777, false);
}

bool MoveFile(const std::string& src, const std::string& dst) {
  if (RenameNoReplace(src, dst)) return true;
  if (errno != EXDEV) return false;
  struct stat st;
  if (lstat(src.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (!CopyFileIfMissing(src, dst)) return false;
  return ::unlink(src.c_str()) == 0;
}

int RemoveStaleTempFiles(const std::string& folder) {
  int removed = 0;
  for (const std::string& name : ListFiles(folder, ".*.tmp")) {
    const pid_t writer = TempFileWriter(name);
    if (writer <= 0 || writer == getpid()) continue;
    if (::kill(writer, 0) == 0 || errno != ESRCH) continue;  // still running (or not ours to ask)
    if (::unlink(JoinPath(folder, name).c_str()) == 0) ++removed;
  }
  return removed;
}

bool DeleteFile(const std::string& path) {
  return ::unlink(path.c_str()) == 0;
}

bool WildcardMatch(std::string_view name, std::string_view pattern) {
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  size_t n = 0, p = 0;
  size_t starP = std::string_view::npos, starN = 0;  // last '*' and where its run ends
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || lower(pattern[p]) == lower(name[n]))) {
      ++p;
      ++n;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;  // let the last '*' take one more character
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size() || pattern.substr(p) == ".*";
}

std::vector<std::string> ListFiles(const std::string& folder, std::string_view pattern) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = readdir(dir)) {
    std::string_view entryName = entry->d_name;
    if (entryName == "." || entryName == ".." || !WildcardMatch(entryName, pattern)) continue;
    bool regular = entry->d_type == DT_REG;
    if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
      struct stat st;
      regular = stat(JoinPath(folder, entryName).c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }
    if (regular) names.emplace_back(entryName);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<FileTimeInfo> FileTimes(const std::string& path) {
  struct statx stx;
  if (statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &stx) == 0) {
    int64_t modified = stx.stx_mtime.tv_sec;
    int64_t created = (stx.stx_mask & STATX_BTIME) ? std::min<int64_t>(stx.stx_btime.tv_sec, modified) : modified;
    return FileTimeInfo{created, modified};
  }
  if (errno != ENOSYS) return std::nullopt;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileTimeInfo{st.st_mtim.tv_sec, st.st_mtim.tv_sec};
}

std::optional<FileStamp> FileStampOf(const std::string& path, int* error) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    if (error != nullptr) *error = errno;
    return std::nullopt;
  }
  if (!S_ISREG(st.st_mode)) {
    if (error != nullptr) *error = EISDIR;
    return std::nullopt;
  }
  return FileStamp{static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
                   static_cast<int64_t>(st.st_size), static_cast<uint64_t>(st.st_ino)};
}

bool SetFileModifiedTime(const std::string& path, int64_t seconds) {
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(seconds);
  times[1].tv_nsec = 0;
  return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

std::optional<FolderStamp> FolderStampOf(const std::string& folder) {
  struct stat st;
  if (::stat(folder.empty() ? "." : folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  const auto ns = [](const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
  return FolderStamp{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                     static_cast<int64_t>(st.st_size), ns(st.st_mtim), ns(st.st_ctim)};
}

bool ModifiedTimeSettled(int64_t modifiedNs) {
  timespec now{};
  if (::clock_gettime(CLOCK_REALTIME, &now) != 0) return false;
  const int64_t nowNs = static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
  const int64_t marginNs = modifiedNs % 1'000'000'000 == 0 ? 2'000'000'000 : 20'000'000;
  return nowNs - modifiedNs > marginNs;
}

bool FolderStampSettled(const FolderStamp& stamp) { return ModifiedTimeSettled(stamp.modifiedNs); }

std::string NoCaseNameCache::Find(const std::string& folder) {
  const std::optional<FolderStamp> stamp = FolderStampOf(folder);
  if (!stamp) return FindFileNoCase(folder, name_);
  {
    std::lock_guard hold(mutex_);
    if (held_ && folder_ == folder && stamp_ == *stamp) return found_;
  }
  std::string found = FindFileNoCase(folder, name_);
  std::lock_guard hold(mutex_);
  held_ = FolderStampSettled(*stamp);
  folder_ = folder;
  stamp_ = *stamp;
  found_ = found;
  return found;
}

std::string NoCaseNameCache::Path(const std::string& folder) {
  const std::string found = Find(folder);
  return JoinPath(folder, found.empty() ? std::string_view(name_) : std::string_view(found));
}

}  // namespace platform
