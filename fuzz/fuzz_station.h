// What the fuzz targets and their seed generator (make_seeds.cpp) share: the
// keys and codes of the targets' stations, so that the seeds are inputs the
// targets accept, and the scratch station folder.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "station/core/stored_secrets.h"

namespace fuzz_station {

// The older stored form's [system] "master" of base64_decode_fuzz.
inline constexpr const char* kLegacyMaster = "017-203-099-004-250-128-064-032-016-008-200-100-050-025-012-006";

// The master key file's 32 bytes of base64_decode_fuzz, fixed so that values
// of the current stored form in the seeds decipher.
inline void MasterKey(uint8_t key[32]) {
  for (int i = 0; i < 32; ++i) key[i] = static_cast<uint8_t>(i * 29 + 3);
}

// The link keys (32 bytes; legacy mode uses the first 16).
inline void DecryptKey(uint8_t key[32]) {  // link_decrypt_fuzz
  for (int i = 0; i < 32; ++i) key[i] = static_cast<uint8_t>(i * 13 + 7);
}
inline void ReceiveKey(uint8_t key[32]) {  // link_receive_fuzz
  for (int i = 0; i < 32; ++i) key[i] = static_cast<uint8_t>(i * 37 + 11);
}

// The receiving station of link_receive_fuzz: its number, the site security
// code, its RTUs 1..kReceiveRtus (RTU kReceiveBaseRtu is the base station
// kReceiveBaseStation).
inline constexpr uint32_t kReceiveStation = 901;
inline constexpr uint16_t kReceiveSecurityCode = 0x1234;
inline constexpr uint32_t kReceiveRtus = 6;
inline constexpr uint32_t kReceiveBaseRtu = 6;
inline constexpr uint32_t kReceiveBaseStation = 905;

// The scrambling key of ipclient_frames_fuzz.
inline constexpr std::array<uint8_t, 16> kScrambleKey{'F', 'u', 'z', 'z', 'K', 'e', 'y', '0',
                                                      '1', '2', '3', '4', '5', '6', '7', '8'};

// A new, empty station folder: under $OSSARY_FUZZ_SCRATCH when set (scripts/fuzz
// sets it, and removes the folder after each target, also after a crash),
// else in memory (/dev/shm) where the machine has it, so that the records a
// target reads and writes at every input cost no disk, else under $TMPDIR or
// /tmp. Aborts when none can be made.
inline std::string ScratchFolder(const char* name) {
  const char* scratch = std::getenv("OSSARY_FUZZ_SCRATCH");
  std::string base = scratch != nullptr && *scratch != '\0' ? scratch : "/dev/shm";
  if (::access(base.c_str(), W_OK | X_OK) != 0) {
    const char* tmp = std::getenv("TMPDIR");
    base = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  }
  std::string pattern = platform::JoinPath(base, std::string(name) + "_XXXXXX");
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

// Empty settings files in a station folder: the station reads every key of
// an empty ini file as of a missing one (its default), but looks for a
// missing file in the whole folder at every read, which costs more than the
// code under test. Aborts when one cannot be written.
inline void WriteEmptySettings(const std::string& folder, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (!platform::WriteFileAtomic(platform::JoinPath(folder, name), "")) std::abort();
  }
}

// A file rewritten in its own place: a new file renamed over it (an atomic
// write) would change its folder at every input, and the station's name
// lookups of missing files are held only while the folder stays the same.
// Aborts when it cannot be written whole.
inline void WriteInPlace(const std::string& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) std::abort();
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) std::abort();
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) std::abort();
}

// A file every input finds as it was first written: its bytes, and the stamp
// of the file last written from them. PutBack writes it again only where an
// input changed it, and says whether it did. Aborts when it cannot.
struct KeptFile {
  std::string path;
  std::string bytes;
  std::optional<platform::FileStamp> stamp;

  void Keep() {
    if (!platform::ReadWholeFile(path, bytes)) std::abort();
    stamp = platform::FileStampOf(path);
  }
  bool PutBack() {
    if (platform::FileStampOf(path) == stamp) return false;
    if (!platform::WriteFileAtomic(path, bytes)) std::abort();
    stamp = platform::FileStampOf(path);
    return true;
  }
};

// count keys of a unit's program in an rtu_temp.ini section, as a read-back
// leaves them: "CodeFF_OpcodeSS" (02) and "CodeFF_StringSS" (Text) in turn,
// the functions 1 to functions out of order, perSlot keys a slot.
inline void SetProgramKeys(platform::IniEdit& edit, const char16_t* section, unsigned count, unsigned functions,
                           unsigned perSlot) {
  for (unsigned i = 0; i < count; ++i) {
    const unsigned function = 1 + i * 7 % functions, slot = 1 + i / perSlot;
    edit.Set(section, platform::FormatW(u"Code%02u_%s%02u", function, i % 2 == 0 ? u"Opcode" : u"String", slot),
             i % 2 == 0 ? u"02" : u"Text");
  }
}

// Empties the system log at every kLogInputs-th input (the caller counts):
// its records pair with the events of the inputs that follow (a restore
// clears the fault an earlier input logged), and the station reads it whole
// at every pairing, which costs more the longer it grows. Cut in place (a
// new file renamed over it would change the folder, whose unchanged stamp
// spares the station's lookups of its missing files), and skipped when the
// log is empty. Aborts when it cannot be emptied.
inline constexpr int kLogInputs = 16;
inline void EmptyLog(int& inputs, const std::string& path) {
  if (++inputs % kLogInputs != 0) return;
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && st.st_size > 0 && ::truncate(path.c_str(), 0) != 0) std::abort();
}

// Writes the master key file (mode 0600) into a station folder.
inline void WriteMasterKey(const std::string& folder) {
  uint8_t key[32];
  MasterKey(key);
  const std::string path = platform::JoinPath(folder, kMasterKeyFileName);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0 || ::write(fd, key, sizeof key) != static_cast<ssize_t>(sizeof key) || ::close(fd) != 0) std::abort();
}

// Time that moves only when the code under test waits: its waits cost
// nothing, and runs repeat. Starts at 2026-03-15 12:00:00 UTC.
class SteppingClock final : public platform::ClockSource {
 public:
  explicit SteppingClock(int32_t localOffsetSeconds) : localOffset_(localOffsetSeconds) {}
  int64_t UtcMicros() override { return 1773576000000000 + static_cast<int64_t>(millis_.load()) * 1000; }
  int32_t LocalOffsetSeconds(int64_t) override { return localOffset_; }
  uint64_t MonotonicMillis() override { return millis_.load(); }
  void SleepMillis(uint32_t ms) override { millis_ += ms; }

 private:
  const int32_t localOffset_;
  std::atomic<uint64_t> millis_{1000};
};

// A connected stream pair whose reading end (fds[0]) holds the bytes and
// then the peer's close (fds[1] shut for writing; the caller closes both).
// The bytes must fit one socket buffer (64 KB), so the write never blocks.
// False when no pair can be made.
inline bool SocketHolding(const uint8_t* data, size_t size, int fds[2]) {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::send(fds[1], data + done, size - done, MSG_NOSIGNAL);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::shutdown(fds[1], SHUT_WR);
  return true;
}

// A UTF-16 document as testing_support::StrictJson reads it: every ASCII unit
// as its byte, every other unit as the byte 0x80, into out (kept by the
// caller, so that no text is made anew at every input). The check gives the
// same answer as on the document's UTF-8 form, without the encoding's cost at
// every unit: a unit beyond ASCII is accepted inside a string and refused
// anywhere else in either form, and a member name that holds one equals no
// ASCII name in either. The harness's own loop, left out of coverage tracing
// (traced, it recorded a comparison at every unit).
__attribute__((no_sanitize("coverage"))) inline std::string_view JsonCheckText(std::u16string_view text, std::string& out) {
  out.resize(text.size());
  const char16_t* from = text.data();
  char* to = out.data();
  for (size_t i = 0, n = text.size(); i < n; ++i) {
    const unsigned c = from[i];
    to[i] = static_cast<char>(c < 0x80 ? c : 0x80);
  }
  return out;
}

// The files the inputs' logging grows in a station folder (every file but
// those kept) are cut to nothing every kCutInputs-th input (the caller
// counts), in place: a removed or new file would change the folder, and while
// the folder is new the station's lookups of its missing files (mapping.dat
// at every event) list it. Every kRemoveCuts-th time they are removed instead,
// so that their first writes (a month's new archive, a CSV log's mark and
// header) are reached again; then the result is true and the caller writes
// what its station needs again. Aborts when a file cannot be cut.
inline constexpr int kCutInputs = 64, kRemoveCuts = 16;
inline bool CutGrownFiles(int& inputs, const std::string& folder, std::initializer_list<std::string_view> keep) {
  if (++inputs % kCutInputs != 0) return false;
  const bool remove = inputs % (kCutInputs * kRemoveCuts) == 0;
  for (const std::string& name : platform::ListFiles(folder, "*.*")) {
    bool kept = false;
    for (std::string_view k : keep) kept = kept || name == k;
    if (kept) continue;
    const std::string path = platform::JoinPath(folder, name);
    struct stat st;
    if (remove) {
      platform::DeleteFile(path);
    } else if (::stat(path.c_str(), &st) == 0 && st.st_size > 0 && ::truncate(path.c_str(), 0) != 0) {
      std::abort();
    }
  }
  return remove;
}

}  // namespace fuzz_station
