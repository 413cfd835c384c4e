#include "platform/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <string>
#include <vector>

#include "platform/folders.h"
#include "tests/support/temp_folder.h"

namespace {

using testing_support::TempFolder;

std::string Pattern(size_t n, char first = 'a') {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(first + i % 26);
  return s;
}

std::string Contents(const std::string& path) {
  std::string s;
  EXPECT_TRUE(platform::ReadWholeFile(path, s)) << path;
  return s;
}

TEST(Files, WildcardMatching) {
  struct Case {
    const char* name;
    const char* pattern;
    bool match;
  };
  const Case cases[] = {
      {"VarnettLog031526.log", "*.log", true},
      {"OLD.LOG", "*.log", true},
      {"notes.log.txt", "*.log", false},
      {"log", "*.log", false},
      {".log", "*.log", true},
      {"AlarmLog01_26.DAT", "AlarmLog??_??.DAT", true},
      {"alarmlog11_25.dat", "AlarmLog??_??.DAT", true},
      {"AlarmLog1_26.DAT", "AlarmLog??_??.DAT", false},
      {"AlarmLog011_26.DAT", "AlarmLog??_??.DAT", false},
      {"anything", "*", true},
      {"", "*", true},
      {"noext", "*.*", true},
      {"a.b.c", "*.*", true},
      {"rtu", "rtu.*", true},
      {"rtu.dat", "rtu.*", true},
      {"rtu1.dat", "rtu.*", false},
      {"abcabd", "*ab?", true},
      {"abcabe", "*abd", false},
      {"a", "?", true},
      {"", "?", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::WildcardMatch(c.name, c.pattern), c.match) << c.name << " ~ " << c.pattern;
  }
}

TEST(Files, ListFilesGivesMatchingFilesOnly) {
  TempFolder dir;
  for (const char* name : {"a.log", "B.LOG", "a.log.bak", "AlarmLog01_26.DAT", "AlarmLog1_26.DAT"}) {
    ASSERT_TRUE(platform::CreateEmptyFileIfMissing(dir.File(name)));
  }
  ASSERT_TRUE(platform::CreateFolder(dir.File("folder.log")));
  EXPECT_EQ(platform::ListFiles(dir.path(), "*.log"), (std::vector<std::string>{"B.LOG", "a.log"}));
  EXPECT_EQ(platform::ListFiles(dir.path(), "alarmlog??_??.dat"), std::vector<std::string>{"AlarmLog01_26.DAT"});
  EXPECT_TRUE(platform::ListFiles(dir.File("missing"), "*").empty());
}

TEST(Files, CaseInsensitiveLookupPrefersExactSpelling) {
  TempFolder dir;
  ASSERT_TRUE(platform::CreateEmptyFileIfMissing(dir.File("Rtu.DAT")));
  EXPECT_EQ(platform::FindFileNoCase(dir.path(), "rtu.dat"), "Rtu.DAT");
  EXPECT_EQ(platform::ResolveDataPath(dir.path(), "RTU.dat"), dir.File("Rtu.DAT"));
  // Absent: "" for the lookup, the canonical spelling for a new file.
  EXPECT_EQ(platform::FindFileNoCase(dir.path(), "zone.dat"), "");
  EXPECT_EQ(platform::ResolveDataPath(dir.path(), "zone.dat"), dir.File("zone.dat"));

  // Two spellings on disk: the exact one wins, else the first in byte order.
  ASSERT_TRUE(platform::CreateEmptyFileIfMissing(dir.File("base.dat")));
  ASSERT_TRUE(platform::CreateEmptyFileIfMissing(dir.File("BASE.DAT")));
  EXPECT_EQ(platform::FindFileNoCase(dir.path(), "base.dat"), "base.dat");
  EXPECT_EQ(platform::FindFileNoCase(dir.path(), "BASE.DAT"), "BASE.DAT");
  EXPECT_EQ(platform::FindFileNoCase(dir.path(), "Base.Dat"), "BASE.DAT");

  for (const char* bad : {"", ".", "..", "../Rtu.DAT", "sub/Rtu.DAT"}) {
    EXPECT_EQ(platform::FindFileNoCase(dir.path(), bad), "") << bad;
  }
}

// A record lands on the last whole-record boundary: a partial record at the
// end is overwritten; the size before is told from the same look.
TEST(Files, AppendRecordKeepsRecordsOnTheirBoundaries) {
  struct Case {
    const char* before;
    int64_t sizeBefore;
    const char* after;
  };
  const Case cases[] = {
      {"", 0, "ABCD"},
      {"wxyz", 4, "wxyzABCD"},
      {"wxyz12", 6, "wxyzABCD"},
      {"wxy", 3, "ABCD"},
  };
  for (const Case& c : cases) {
    TempFolder dir;
    const std::string path = dir.File("alarms.dat");
    ASSERT_TRUE(platform::WriteFileAtomic(path, c.before));
    int64_t sizeBefore = -2;
    EXPECT_EQ(platform::AppendRecord(path, "ABCD", 4, &sizeBefore), 4) << c.before;
    EXPECT_EQ(sizeBefore, c.sizeBefore) << c.before;
    EXPECT_EQ(Contents(path), c.after) << c.before;
  }
  TempFolder dir;
  int64_t sizeBefore = 0;
  EXPECT_EQ(platform::AppendRecord(dir.File("missing.dat"), "ABCD", 4, &sizeBefore), -1);
  EXPECT_EQ(sizeBefore, -1);
  EXPECT_FALSE(platform::FileExists(dir.File("missing.dat")));
  EXPECT_EQ(platform::AppendRecord(dir.path(), "ABCD", 4, &sizeBefore), -1);  // a folder
}

TEST(Files, InPlaceWriteNeverCreatesOrTruncates) {
  TempFolder dir;
  const std::string path = dir.File("alarms.dat");
  const std::string original = Pattern(100);
  ASSERT_TRUE(platform::WriteFileAtomic(path, original));

  EXPECT_EQ(platform::WriteAtExisting(path, 0, "0123456789", 10), 10);
  EXPECT_EQ(Contents(path), "0123456789" + original.substr(10));

  // Past the end: the file grows, the gap reads as zeros.
  EXPECT_EQ(platform::WriteAtExisting(path, 120, "XYZ", 3), 3);
  const std::string grown = Contents(path);
  ASSERT_EQ(grown.size(), 123u);
  EXPECT_EQ(grown.substr(100, 20), std::string(20, '\0'));
  EXPECT_EQ(grown.substr(120), "XYZ");

  EXPECT_EQ(platform::AppendExisting(path, "!!", 2), 2);
  EXPECT_EQ(platform::FileSize(path), 125);

  const std::string missing = dir.File("rtu.dat");
  EXPECT_EQ(platform::WriteAtExisting(missing, 0, "x", 1), -1);
  EXPECT_EQ(platform::AppendExisting(missing, "x", 1), -1);
  EXPECT_FALSE(platform::FileExists(missing));
  EXPECT_EQ(platform::WriteAtExisting(dir.path(), 0, "x", 1), -1);  // a folder
  EXPECT_EQ(platform::WriteAtExisting(path, -1, "x", 1), -1);

  EXPECT_EQ(platform::AppendOrCreate(missing, "abc", 3), 3);
  EXPECT_EQ(platform::AppendOrCreate(missing, "de", 2), 2);
  EXPECT_EQ(Contents(missing), "abcde");
}

TEST(Files, CutFileOnlyShortensAnExistingFile) {
  TempFolder dir;
  const std::string path = dir.File("rtu.dat");
  ASSERT_TRUE(platform::WriteFileAtomic(path, Pattern(100)));
  EXPECT_TRUE(platform::CutFile(path, 40));
  EXPECT_EQ(Contents(path), Pattern(100).substr(0, 40));
  EXPECT_FALSE(platform::CutFile(path, 41));  // never extends
  EXPECT_FALSE(platform::CutFile(path, -1));
  EXPECT_EQ(platform::FileSize(path), 40);
  EXPECT_TRUE(platform::CutFile(path, 0));
  EXPECT_EQ(platform::FileSize(path), 0);
  EXPECT_FALSE(platform::CutFile(dir.File("missing.dat"), 0));
  EXPECT_FALSE(platform::FileExists(dir.File("missing.dat")));
  EXPECT_FALSE(platform::CutFile(dir.path(), 0));  // a folder
}

// A write the file system refuses (here: past the process's file size limit
// of 150 bytes) leaves the old bytes and the old size, never a part of the record.
TEST(Files, FailedWriteLeavesFileAsItWas) {
  struct Case {
    size_t fileSize;
    int64_t offset;
    size_t size;
  };
  const Case cases[] = {
      {100, 90, 100},  // would extend the file: refused before a byte moves
      {200, 140, 60},  // in place: fails after 10 bytes, which are put back
  };
  for (const auto& c : cases) {
    TempFolder dir;
    const std::string path = dir.File("rtu.dat");
    const std::string original = Pattern(c.fileSize);
    ASSERT_TRUE(platform::WriteFileAtomic(path, original));

    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit limited = saved;
    limited.rlim_cur = 150;
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const std::string record(c.size, 'R');
    const int64_t written = platform::WriteAtExisting(path, c.offset, record.data(), record.size());
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(written, 0) << c.offset;
    EXPECT_EQ(Contents(path), original) << c.offset;
  }
}

TEST(Files, ReadAtReturnsShortReadsAsTheyAre) {
  TempFolder dir;
  const std::string path = dir.File("rtu.dat");
  const std::string original = Pattern(100);
  ASSERT_TRUE(platform::WriteFileAtomic(path, original));

  std::string buf(30, '#');
  EXPECT_EQ(platform::ReadAt(path, 80, buf.data(), buf.size()), 20);
  EXPECT_EQ(buf, original.substr(80) + std::string(10, '#'));
  EXPECT_EQ(platform::ReadAt(path, 100, buf.data(), buf.size()), 0);
  EXPECT_EQ(platform::ReadAt(path, 1000, buf.data(), buf.size()), 0);
  EXPECT_EQ(platform::ReadAt(path, 10, buf.data(), 5), 5);
  EXPECT_EQ(buf.substr(0, 5), original.substr(10, 5));
  EXPECT_EQ(platform::ReadAt(dir.File("missing.dat"), 0, buf.data(), buf.size()), -1);
  EXPECT_EQ(platform::ReadAt(path, -1, buf.data(), buf.size()), -1);
}

TEST(Files, AtomicWriteReplacesContentAndKeepsPermissions) {
  TempFolder dir;
  const std::string path = dir.File("hotkey.dat");
  ASSERT_TRUE(platform::WriteFileAtomic(path, "old content, longer than the new"));
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  ASSERT_TRUE(platform::WriteFileAtomic(path, "new"));
  EXPECT_EQ(Contents(path), "new");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  ASSERT_TRUE(platform::WriteFileAtomic(path, ""));
  EXPECT_EQ(platform::FileSize(path), 0);
  EXPECT_EQ(platform::ListFiles(dir.path(), "*"), std::vector<std::string>{"hotkey.dat"});  // no temp left

  EXPECT_FALSE(platform::WriteFileAtomic(dir.File("missing/zone.dat"), "x"));
  std::string out = "unchanged";
  EXPECT_FALSE(platform::ReadWholeFile(dir.File("missing.dat"), out));
  EXPECT_EQ(out, "unchanged");
}

// Read into a text of the file's size: files shorter and longer than one
// read, and a file of no size that still has bytes (as /proc's files).
TEST(Files, ReadWholeFileReadsEverySize) {
  TempFolder dir;
  for (const size_t size : {size_t{0}, size_t{1}, size_t{65535}, size_t{65536}, size_t{200001}}) {
    const std::string path = dir.File("alarmlog.dat");
    const std::string data = Pattern(size);
    ASSERT_TRUE(platform::WriteFileAtomic(path, data));
    const std::string read = Contents(path);
    EXPECT_EQ(read.size(), size);
    EXPECT_TRUE(read == data) << size;
  }
  std::string self;
  ASSERT_TRUE(platform::ReadWholeFile("/proc/self/status", self));
  EXPECT_NE(self.find("Name:"), std::string::npos);
}

TEST(Files, CopyAndMoveNeverOverwrite) {
  TempFolder dir;
  const std::string src = dir.File("rtu.dfl"), dst = dir.File("rtu.dat");
  const std::string defaults = Pattern(70000);  // more than one read chunk
  ASSERT_TRUE(platform::WriteFileAtomic(src, defaults));

  EXPECT_TRUE(platform::CopyFileIfMissing(src, dst));
  EXPECT_EQ(Contents(dst), defaults);
  ASSERT_TRUE(platform::WriteFileAtomic(dst, "edited"));
  EXPECT_FALSE(platform::CopyFileIfMissing(src, dst));
  EXPECT_EQ(Contents(dst), "edited");
  EXPECT_FALSE(platform::CopyFileIfMissing(dir.File("missing.dfl"), dir.File("other.dat")));
  EXPECT_FALSE(platform::FileExists(dir.File("other.dat")));

  EXPECT_FALSE(platform::MoveFile(src, dst));
  EXPECT_EQ(Contents(dst), "edited");
  EXPECT_TRUE(platform::MoveFile(src, dir.File("moved.dfl")));
  EXPECT_FALSE(platform::FileExists(src));
  EXPECT_EQ(Contents(dir.File("moved.dfl")), defaults);

  EXPECT_TRUE(platform::DeleteFile(dst));
  EXPECT_FALSE(platform::DeleteFile(dst));
  EXPECT_EQ(platform::FileSize(dst), -1);
  EXPECT_EQ(platform::ListFiles(dir.path(), "*"), std::vector<std::string>{"moved.dfl"});
}

// A new file appears whole with its own permissions, or not at all; an
// existing one is never replaced, and no temporary file is left.
TEST(Files, WriteNewFileCreatesOnceWithItsModeAndLeavesNothingElse) {
  TempFolder dir;
  const std::string path = dir.File("secret.key");
  ASSERT_TRUE(platform::WriteNewFile(path, std::string(32, 'k'), 0600));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(Contents(path), std::string(32, 'k'));
  EXPECT_FALSE(platform::WriteNewFile(path, "other", 0644));
  EXPECT_EQ(Contents(path), std::string(32, 'k'));
  EXPECT_FALSE(platform::WriteNewFile(dir.File("no-such-folder/x"), "x", 0600));
  EXPECT_EQ(platform::ListFiles(dir.path(), "*"), std::vector<std::string>{"secret.key"});
}

TEST(Files, CreateEmptyKeepsExistingContent) {
  TempFolder dir;
  const std::string path = dir.File("alarmlog.dat");
  ASSERT_TRUE(platform::CreateEmptyFileIfMissing(path));
  EXPECT_EQ(platform::FileSize(path), 0);
  ASSERT_EQ(platform::AppendExisting(path, "rec", 3), 3);
  EXPECT_TRUE(platform::CreateEmptyFileIfMissing(path));
  EXPECT_EQ(Contents(path), "rec");
  EXPECT_TRUE(platform::FileExists(path));
  EXPECT_FALSE(platform::FolderExists(path));
  EXPECT_TRUE(platform::FolderExists(dir.path()));
  EXPECT_FALSE(platform::FileExists(dir.path()));
  EXPECT_FALSE(platform::CreateEmptyFileIfMissing(dir.path()));
}

TEST(Files, FileTimesFollowAnAgedFile) {
  TempFolder dir;
  const std::string path = dir.File("VarnettLog031526.log");
  EXPECT_FALSE(platform::FileTimes(path).has_value());
  ASSERT_TRUE(platform::CreateEmptyFileIfMissing(path));
  auto fresh = platform::FileTimes(path);
  ASSERT_TRUE(fresh.has_value());
  EXPECT_LE(fresh->created, fresh->modified);

  // A file aged to 31 days before 2026-03-15 counts as created then.
  const int64_t aged = 1773576000 - 31 * 86400;
  ASSERT_TRUE(platform::SetFileModifiedTime(path, aged));
  auto times = platform::FileTimes(path);
  ASSERT_TRUE(times.has_value());
  EXPECT_EQ(times->modified, aged);
  EXPECT_EQ(times->created, aged);
  EXPECT_FALSE(platform::SetFileModifiedTime(dir.File("missing.log"), aged));
}


// A folder's lookups follow every entry made, renamed or removed, whether the
// folder's time was fresh or aged (an aged folder's answer is held).
TEST(Files, CachedCaseInsensitiveLookupFollowsTheFolder) {
  TempFolder dir;
  platform::NoCaseNameCache lookup("mapping.dat");
  const auto age = [&] {
    timespec past[2];
    clock_gettime(CLOCK_REALTIME, &past[0]);
    past[0].tv_sec -= 3600;
    past[1] = past[0];
    ASSERT_EQ(utimensat(AT_FDCWD, dir.path().c_str(), past, 0), 0);
  };
  EXPECT_EQ(lookup.Find(dir.path()), "");
  age();
  EXPECT_EQ(lookup.Find(dir.path()), "");
  EXPECT_EQ(lookup.Path(dir.path()), dir.File("mapping.dat"));
  ASSERT_TRUE(platform::CreateEmptyFileIfMissing(dir.File("MAPPING.DAT")));
  EXPECT_EQ(lookup.Find(dir.path()), "MAPPING.DAT");
  EXPECT_EQ(lookup.Path(dir.path()), dir.File("MAPPING.DAT"));
  age();
  EXPECT_EQ(lookup.Find(dir.path()), "MAPPING.DAT");
  ASSERT_EQ(::rename(dir.File("MAPPING.DAT").c_str(), dir.File("Mapping.dat").c_str()), 0);
  EXPECT_EQ(lookup.Find(dir.path()), "Mapping.dat");
  ASSERT_TRUE(platform::DeleteFile(dir.File("Mapping.dat")));
  EXPECT_EQ(lookup.Find(dir.path()), "");
  TempFolder other;
  ASSERT_TRUE(platform::CreateEmptyFileIfMissing(other.File("mapping.dat")));
  EXPECT_EQ(lookup.Find(other.path()), "mapping.dat");
  EXPECT_EQ(lookup.Find(dir.File("none")), "");
}

// A folder changed within the file system's time step could keep its stamp:
// its lookups are held only once its time lies 20 ms (fine times) or 2 s
// (whole seconds) in the past.
TEST(Files, FolderStampSettlesAfterTheTimeStep) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const int64_t nowNs = static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
  const int64_t wholeNow = static_cast<int64_t>(now.tv_sec) * 1'000'000'000;
  struct Case {
    int64_t modifiedNs;
    bool settled;
  } cases[] = {
      {nowNs - 5'000'000 - 1, false},   // 5 ms ago, fine times
      {nowNs - 500'000'000 - 1, true},  // half a second ago, fine times
      {wholeNow - 1'000'000'000, false},  // a second ago, whole seconds
      {wholeNow - 3'000'000'000, true},   // three seconds ago, whole seconds
      {nowNs + 60'000'000'000, false},    // in the future
  };
  for (const Case& c : cases) {
    platform::FolderStamp stamp{};
    stamp.modifiedNs = c.modifiedNs;
    EXPECT_EQ(platform::FolderStampSettled(stamp), c.settled) << c.modifiedNs;
    EXPECT_EQ(platform::ModifiedTimeSettled(c.modifiedNs), c.settled) << c.modifiedNs;
  }
  TempFolder dir;
  const auto stamp = platform::FolderStampOf(dir.path());
  ASSERT_TRUE(stamp.has_value());
  EXPECT_FALSE(platform::FolderStampOf(dir.File("none")).has_value());
  ASSERT_TRUE(platform::CreateEmptyFileIfMissing(dir.File("a")));
  EXPECT_FALSE(platform::FolderStampOf(dir.File("a")).has_value());
}
}  // namespace

// A writer killed between its write and its rename leaves its temporary file;
// the next start removes those of processes that no longer run, and nothing else.
TEST(Files, StaleTempFilesOfEndedWritersAreRemoved) {
  testing_support::TempFolder dir;
  const pid_t ended = fork();
  if (ended == 0) _exit(0);
  ASSERT_GT(ended, 0);
  ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
  const std::string dead = std::to_string(ended);
  const std::string live = std::to_string(getpid());
  struct Case {
    std::string name;
    bool removed;
  };
  const std::vector<Case> cases = {
      {".base.dat." + dead + "-3.tmp", true},        // a data file's atomic write
      {".varnett.ini." + dead + ".12.tmp", true},    // an ini rewrite
      {".base.dat." + live + "-4.tmp", false},       // a write of a running process
      {".base.dat.tmp", false},                      // not a writer's name
      {".notes." + dead + "-x.tmp", false},          // no counter
      {"base.dat." + dead + "-3.tmp", false},        // not hidden
      {"rtu.dat", false},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(platform::WriteFileAtomic(platform::JoinPath(dir.path(), c.name), "x")) << c.name;
  }
  EXPECT_EQ(platform::RemoveStaleTempFiles(dir.path()), 2);
  for (const Case& c : cases) {
    EXPECT_EQ(platform::FileExists(platform::JoinPath(dir.path(), c.name)), !c.removed) << c.name;
  }
}
