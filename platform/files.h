// Files of the station: existence and size, case-insensitive lookup of data
// file names, whole-file reads and atomic whole-file writes, in-place record
// reads and writes, wildcard listing and file times.
//
// Paths are 8-bit text taken byte for byte. In-place writers keep the record
// files' place semantics: they never create and never truncate a file, and a
// failed write leaves the file as it was (no half-written record).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

bool FileExists(const std::string& path);    // exists and is not a folder
bool FolderExists(const std::string& path);
int64_t FileSize(const std::string& path);   // -1 when absent or a folder

// The name of the entry of `folder` whose name equals `name` without regard to
// ASCII case; an exact match wins, then the first in byte order. "" when there
// is none, or when `name` is not a plain file name (empty, ".", "..", or with '/').
std::string FindFileNoCase(const std::string& folder, std::string_view name);
// The path of the existing case-insensitive match of `name` in `folder`, else
// folder/name with the given (canonical) spelling, for a new file.
std::string ResolveDataPath(const std::string& folder, std::string_view name);

// Reads the whole file into out; false (out unchanged) when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string& out);
// Replaces the file's content with data: a temporary file in the same folder
// is written, flushed to disk and renamed over the target, so the target holds
// either the old or the new content, never a part. An existing target keeps
// its permissions.
bool WriteFileAtomic(const std::string& path, std::string_view data);

// Reads up to size bytes at offset. Returns the bytes read (fewer at the end of
// the file, 0 at or past it; the rest of buf is untouched), or -1 when the file
// cannot be opened or the offset is negative.
int64_t ReadAt(const std::string& path, int64_t offset, void* buf, size_t size);
// Writes size bytes at offset into an existing file: no creation, no
// truncation; writing past the end extends the file. Returns size on success,
// -1 when the file does not exist or cannot be opened (or the offset is
// negative), 0 when the write failed, in which case the bytes and the size the
// file had before are restored.
int64_t WriteAtExisting(const std::string& path, int64_t offset, const void* buf, size_t size);
// The same at the end of an existing file.
int64_t AppendExisting(const std::string& path, const void* buf, size_t size);
// The same at the end of the file, creating it when missing (logs, archives).
int64_t AppendOrCreate(const std::string& path, const void* buf, size_t size);
// Appends a record of size bytes to an existing file of such records, on the
// last whole-record boundary: a partial record at the end is overwritten.
// Returns as WriteAtExisting; *sizeBefore gets the size the file had (-1 when
// it could not be opened), from the same locked look at the file as the write.
int64_t AppendRecord(const std::string& path, const void* buf, size_t size, int64_t* sizeBefore);
// Cuts an existing file to size bytes; it never extends a file. False when
// the file does not exist, cannot be opened, is shorter or cannot be cut.
bool CutFile(const std::string& path, int64_t size);

// Creates an empty file when there is none; true when the file exists afterwards.
bool CreateEmptyFileIfMissing(const std::string& path);
// Copies src to dst byte for byte when dst does not exist. The copy appears
// whole or not at all and never replaces an existing dst. True when dst was
// created from src; false when dst already existed or the copy failed.
bool CopyFileIfMissing(const std::string& src, const std::string& dst);
// Creates path holding data with the permissions mode, whole or not at all:
// written to a temporary file of the atomic writers' form beside it (so the
// start-up's removal of stale temporary files covers a writer killed before
// the rename) and renamed into place without replacing anything. False when
// path already exists or the write failed.
bool WriteNewFile(const std::string& path, std::string_view data, int mode);
// Renames src to dst; fails (false) when dst exists. A file is copied and then
// removed when the two lie on different file systems.
bool MoveFile(const std::string& src, const std::string& dst);
// Removes a file (not a folder).
bool DeleteFile(const std::string& path);
// Removes the temporary files that atomic writers of a process that no longer
// runs left in folder (".<name>.<pid>-<n>.tmp", ".<name>.<pid>.<n>.tmp"): a
// writer killed between its write and its rename. A running process's files
// and every other name are kept. Returns how many were removed.
int RemoveStaleTempFiles(const std::string& folder);

// Whether name matches a wildcard pattern: '*' any run of characters, '?' one
// character, other characters equal without regard to ASCII case. A trailing
// ".*" also matches a name without extension, so "*.*" matches every name.
bool WildcardMatch(std::string_view name, std::string_view pattern);
// Names of the files (not folders) of folder matching pattern, in byte order.
std::vector<std::string> ListFiles(const std::string& folder, std::string_view pattern);

// Seconds since 1970 UTC.
struct FileTimeInfo {
  int64_t created;
  int64_t modified;
};
// The file's creation and modification times; nullopt when it does not exist.
// The creation time is the file system's birth time where it records one, but
// never later than the modification time (a file restored with its old
// modification time counts as that old); else the modification time.
std::optional<FileTimeInfo> FileTimes(const std::string& path);
// What tells one version of a file from another: its modification time in
// nanoseconds, its size and its inode (a file replaced by a rename gets a new
// one even within the same clock tick).
struct FileStamp {
  int64_t modifiedNs;
  int64_t size;
  uint64_t inode;
  bool operator==(const FileStamp&) const = default;
};
// The file's stamp; nullopt (and error the errno) when it cannot be read.
std::optional<FileStamp> FileStampOf(const std::string& path, int* error = nullptr);
// Sets the modification time (seconds since 1970 UTC); the access time stays.
bool SetFileModifiedTime(const std::string& path, int64_t seconds);

// A folder's identity and times: every entry made, removed or renamed in it
// changes its modification and change times.
struct FolderStamp {
  uint64_t device;
  uint64_t inode;
  int64_t size;
  int64_t modifiedNs;
  int64_t changedNs;
  bool operator==(const FolderStamp&) const = default;
};
// The folder's stamp ("" is the working folder); nullopt when it is not a folder.
std::optional<FolderStamp> FolderStampOf(const std::string& folder);
// Whether a modification time (ns since 1970) lies far enough before now that
// a later change of the file or folder gets another: 20 ms on a file system
// with fine times (their clock lags by at most a timer tick), 2 s on one that
// keeps whole seconds. What was read while not settled is not kept.
bool ModifiedTimeSettled(int64_t modifiedNs);
// The same for a folder's stamp: a lookup made while the folder is not
// settled is not kept.
bool FolderStampSettled(const FolderStamp& stamp);

// One data file name looked up without regard to case (FindFileNoCase) and
// remembered with its folder's stamp, so that a missing file (or one spelled
// otherwise) does not cost a listing of the folder at every read. The answer
// holds while the folder and its stamp stay the same and was found while the
// folder was settled. Safe to call from several threads.
class NoCaseNameCache {
 public:
  explicit NoCaseNameCache(std::string name) : name_(std::move(name)) {}
  // The entry's name as the folder spells it, "" when it has none.
  std::string Find(const std::string& folder);
  // As ResolveDataPath: the entry's path, else folder/name for a new file.
  std::string Path(const std::string& folder);

 private:
  const std::string name_;
  std::mutex mutex_;
  bool held_ = false;
  std::string folder_;
  FolderStamp stamp_{};
  std::string found_;
};

}  // namespace platform
