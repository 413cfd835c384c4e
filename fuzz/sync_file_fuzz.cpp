// A received peer file message: the compressed block, its head, the name and
// the merges of the settings record and the main ini file. The first byte
// picks the form of the rest:
//   0: the message as received (compressed);
//   1: head and file in the clear, compressed here;
//   2: a head, a u32 offset and bytes written over a whole settings record at
//      that offset, which becomes the file (the base.dat merge with small inputs);
//      the message is written here as runs of literals and copies of the byte
//      before (a stream the station expands as it does the compressor's).
// Whatever arrives, the station's own number and its permission stay, and no
// file outside the data folder appears.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_station.h"
#include "platform/compression.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/ini.h"
#include "station/core/base_record.h"
#include "station/core/rtu_record.h"
#include "station/core/station_globals.h"
#include "station/link/link_frame.h"
#include "station/network/peer_sync.h"

// The harness's own stream writer is left out of coverage tracing: its
// branches are no part of the code under test.
#define OSSARY_HARNESS_CODEC __attribute__((no_sanitize("coverage")))

namespace {

constexpr uint32_t kRtus = 2;

std::unique_ptr<BaseRecord> g_pristine;
std::unique_ptr<BaseRecord> g_settings;

std::string Record(const BaseRecord& rec) { return std::string(reinterpret_cast<const char*>(&rec), sizeof rec); }

// A file of the station folder in its first state, and the identity of the
// copy last written, so that it is written again only when an input replaced
// or changed it (base.dat alone is 2.4 MB).
struct KeptFile {
  const char* name;
  std::string bytes;
  struct stat written {};
};
KeptFile g_files[3];

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_ino == b.st_ino && a.st_dev == b.st_dev && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// base.dat's first state in a file of its own (a name no message can take),
// put back as base.dat by a hard link: no 2.4 MB written at every merge, and
// base.dat is then the same file as before the merge, whose record the
// station holds in memory by its stamp. Written again should it ever change.
struct stat g_firstBase {};

bool SameContent(const struct stat& a, const struct stat& b) {
  return a.st_ino == b.st_ino && a.st_dev == b.st_dev && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

void LinkFirstBase(const std::string& path, const std::string& bytes) {
  const std::string first = platform::JoinPath(DataFolder, ".base.dat.first");
  struct stat now {};
  if (::stat(first.c_str(), &now) != 0 || !SameContent(now, g_firstBase)) {
    if (!platform::WriteFileAtomic(first, bytes) || ::stat(first.c_str(), &g_firstBase) != 0) std::abort();
  }
  const std::string link = platform::JoinPath(DataFolder, ".base.dat.link");
  ::unlink(link.c_str());
  if (::link(first.c_str(), link.c_str()) != 0 || ::rename(link.c_str(), path.c_str()) != 0) std::abort();
}

// Puts the settings and the files back where the last input changed them.
void Restore() {
  // The settings in use change only in a merge of a received base.dat, once
  // it has replaced base.dat: while base.dat is the file left here, the
  // record (2.4 MB) is not compared.
  struct stat base {};
  const bool baseKept = ::stat(platform::JoinPath(DataFolder, g_files[0].name).c_str(), &base) == 0 &&
                        SameFile(base, g_files[0].written);
  if (!baseKept && std::memcmp(g_settings.get(), g_pristine.get(), sizeof(BaseRecord)) != 0) {
    std::memcpy(g_settings.get(), g_pristine.get(), sizeof(BaseRecord));
  }
  ActiveSettings = g_settings.get();
  RtuCount = kRtus;
  LoadOwnStationNumber();
  for (KeptFile& f : g_files) {
    const std::string path = platform::JoinPath(DataFolder, f.name);
    struct stat now {};
    if (::stat(path.c_str(), &now) == 0 && SameFile(now, f.written)) continue;
    if (&f == &g_files[0]) {
      LinkFirstBase(path, f.bytes);
    } else if (!platform::WriteFileAtomic(path, f.bytes)) {
      std::abort();
    }
    if (::stat(path.c_str(), &f.written) != 0) std::abort();
    // The ini parse cache holds varnett.ini as the input left it; read in its
    // first state now, the cache holds what it held before the input, so an
    // input frees as much as it allocates and libFuzzer does not run it again
    // and scan the whole heap for a leak.
    if (std::strcmp(f.name, "varnett.ini") == 0) {
      char value[16];
      platform::GetIniString("system", "Watchdog", "", value, sizeof value, path);
      // The received file was fixed in this thread's temporary file, whose
      // parse the cache keeps by that name after the rename: a small file
      // read there leaves the cache holding the same after every merge.
      static const std::string temp = platform::JoinPath(
          DataFolder, ".varnett.ini." + std::to_string(getpid()) + "." + std::to_string(gettid()) + ".tmp");
      if (!platform::WriteFileAtomic(temp, "[x]\r\n")) std::abort();
      platform::GetIniString("x", "y", "", value, sizeof value, temp);
      ::unlink(temp.c_str());
    }
  }
  // A received file of any other name (rtu.ini, mapping.dat, a map picture)
  // and the system log an input wrote go again, so that no input sees what an
  // earlier one left; the error log stays (nothing reads it back).
  for (const std::string& name : platform::ListFiles(DataFolder, "*.*")) {
    if (name.empty() || name[0] == '.' || name.ends_with(".log")) continue;
    if (std::any_of(std::begin(g_files), std::end(g_files), [&](const KeptFile& f) { return name == f.name; })) continue;
    ::unlink(platform::JoinPath(DataFolder, name).c_str());
  }
}

// The bytes compressed, in a buffer kept across inputs.
std::string_view Compress(const uint8_t* data, size_t size) {
  static std::string out;
  if (out.size() < size + size / 8 + 64) out.resize(size + size / 8 + 64);
  const uint32_t n =
      platform::CompressBuffer(data, out.data(), static_cast<uint32_t>(size), static_cast<uint32_t>(out.size()));
  return std::string_view(out.data(), n);
}

struct StreamCode {
  uint16_t bits[16];
  uint8_t length[16];
};
// The stream's length code, canonical from its code lengths, each code's bits first
// the top one and inverted.
constexpr StreamCode LengthCode() {
  constexpr uint8_t kLengths[16] = {2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 7, 7};
  StreamCode code{};
  uint32_t next = 0;
  for (uint8_t len = 1; len <= 8; ++len) {
    for (size_t s = 0; s < 16; ++s) {
      if (kLengths[s] != len) continue;
      const uint32_t canonical = next++;
      uint16_t stream = 0;
      for (uint8_t i = 0; i < len; ++i) stream |= static_cast<uint16_t>((((canonical >> (len - 1 - i)) & 1) ^ 1) << i);
      code.bits[s] = stream;
      code.length[s] = len;
    }
    next <<= 1;
  }
  return code;
}
constexpr StreamCode kLengthCode = LengthCode();

// A compressed stream of a patched settings record, written without a match
// search: each run of one byte is a literal and copies of the byte before
// (distance 1), so a record of 2.4 MB, nearly all zeros, costs a few thousand
// codes, and the first state's runs are found once. The codes are the
// stream's own (plain-byte literals, a 1 KB dictionary).
class RunStream {
 public:
  void Start() {
    used_ = 0;
    pending_ = 0;
    held_ = 0;
    Put(0, 8);
    Put(4, 8);
  }
  // The bytes of a run: a literal, then copies of it (whole ones of 518
  // bytes as one code made once).
  OSSARY_HARNESS_CODEC void PutRun(uint8_t byte, size_t count) {
    if (count == 0) return;
    Put(static_cast<uint32_t>(byte) << 1, 9);
    size_t left = count - 1;
    static const uint32_t wholeBits = CopyBits(kMaxCopy);
    static const unsigned wholeCount = CopyCount(kMaxCopy);
    for (; left > kMaxCopy + 1; left -= kMaxCopy) Put(wholeBits, wholeCount);
    while (left >= 2) {
      const size_t n = left > kMaxCopy ? left - 2 : left;
      PutCopy(static_cast<uint32_t>(n));
      left -= n;
    }
    if (left == 1) Put(static_cast<uint32_t>(byte) << 1, 9);
  }
  void PutBytes(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n;) {
      size_t j = i + 1;
      while (j < n && p[j] == p[i]) ++j;
      PutRun(p[i], j - i);
      i = j;
    }
  }
  std::string_view Finish() {
    PutLength(kEnd);
    while (held_ > 0) {
      PutByte(static_cast<char>(pending_ & 0xFF));
      pending_ >>= 8;
      held_ = held_ >= 8 ? held_ - 8 : 0;
    }
    return std::string_view(out_.data(), used_);
  }

 private:
  static constexpr uint32_t kMaxCopy = 518;
  static constexpr uint32_t kEnd = 519;
  static constexpr uint16_t kBase[16] = {3, 2, 4, 5, 6, 7, 8, 9, 10, 12, 16, 24, 40, 72, 136, 264};
  static constexpr uint8_t kExtra[16] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};

  OSSARY_HARNESS_CODEC void Put(uint32_t bits, unsigned count) {
    pending_ |= static_cast<uint64_t>(bits) << held_;
    held_ += count;
    while (held_ >= 8) {
      PutByte(static_cast<char>(pending_ & 0xFF));
      pending_ >>= 8;
      held_ -= 8;
    }
  }
  // Into the kept buffer, grown when full: a traced push_back at every byte
  // cost more than the stream's codes.
  OSSARY_HARNESS_CODEC void PutByte(char c) {
    if (used_ == out_.size()) out_.resize(out_.empty() ? 64 * 1024 : 2 * out_.size());
    out_.data()[used_++] = c;
  }
  void PutLength(uint32_t length) {
    const unsigned s = Symbol(length);
    Put(1, 1);
    Put(kLengthCode.bits[s], kLengthCode.length[s]);
    Put(length - kBase[s], kExtra[s]);
  }
  // A copy of the byte before: distance 1 is the distance code's first
  // symbol (two bits, 11) and low bits of zero.
  void PutCopy(uint32_t length) { Put(CopyBits(length), CopyCount(length)); }
  static unsigned Symbol(uint32_t length) {
    unsigned s = 15;
    while (!(length >= kBase[s] && length < kBase[s] + (1u << kExtra[s]))) --s;
    return s;
  }
  static unsigned CopyCount(uint32_t length) {
    const unsigned s = Symbol(length);
    return 1 + kLengthCode.length[s] + kExtra[s] + 2 + (length == 2 ? 2 : 4);
  }
  static uint32_t CopyBits(uint32_t length) {
    const unsigned s = Symbol(length);
    uint32_t bits = 1;
    unsigned at = 1;
    bits |= static_cast<uint32_t>(kLengthCode.bits[s]) << at;
    at += kLengthCode.length[s];
    bits |= (length - kBase[s]) << at;
    at += kExtra[s];
    return bits | 3u << at;  // the low bits after it are zero
  }

  std::string out_;
  size_t used_ = 0;
  uint64_t pending_ = 0;
  unsigned held_ = 0;
};

// The runs of base.dat's first state: where each starts.
std::vector<uint32_t> g_runStarts;

void FindRuns(const std::string& bytes) {
  g_runStarts.clear();
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i == 0 || bytes[i] != bytes[i - 1]) g_runStarts.push_back(static_cast<uint32_t>(i));
  }
}

// The first state's bytes from..to as runs.
OSSARY_HARNESS_CODEC void PutFirstState(RunStream& stream, size_t from, size_t to) {
  if (from >= to) return;
  const std::string& bytes = g_files[0].bytes;
  auto run = std::upper_bound(g_runStarts.begin(), g_runStarts.end(), static_cast<uint32_t>(from)) - 1;
  for (size_t at = from; at < to; ++run) {
    const size_t end = std::min<size_t>(run + 1 == g_runStarts.end() ? bytes.size() : *(run + 1), to);
    stream.PutRun(static_cast<uint8_t>(bytes[at]), end - at);
    at = end;
  }
}

// The message of a head, then base.dat's first state with patch written over
// it at offset.
std::string_view PatchedMessage(const uint8_t* head, size_t offset, const uint8_t* patch, size_t size) {
  static RunStream stream;
  stream.Start();
  stream.PutBytes(head, sizeof(SyncFileHeader));
  PutFirstState(stream, 0, offset);
  stream.PutBytes(patch, size);
  PutFirstState(stream, offset + size, sizeof(BaseRecord));
  return stream.Finish();
}

// The stream expands to what it stands for: checked once at the start, on a
// patch with runs across its ends.
void CheckPatchedMessage() {
  uint8_t head[sizeof(SyncFileHeader)] = {'F', 'I', 'L', 'E', 0, 0, 0, 'b', 'b', 'b', 'b'};
  uint8_t patch[1500];
  for (size_t i = 0; i < sizeof patch; ++i) patch[i] = i < 600 ? 0 : i < 603 ? 7 : i < 1100 ? 9 : static_cast<uint8_t>(i);
  const size_t offset = 1000;
  std::string plain(reinterpret_cast<const char*>(head), sizeof head);
  plain += g_files[0].bytes;
  std::memcpy(plain.data() + sizeof head + offset, patch, sizeof patch);
  const std::string_view message = PatchedMessage(head, offset, patch, sizeof patch);
  std::string expanded(plain.size() + 1, '\0');
  const uint32_t n = platform::DecompressBuffer(message.data(), expanded.data(), static_cast<uint32_t>(message.size()),
                                                static_cast<uint32_t>(expanded.size()));
  if (n != plain.size() || std::memcmp(expanded.data(), plain.data(), n) != 0) std::abort();
}

void Prepare() {
  static bool done = false;
  if (done) return;
  done = true;
  DataFolder = fuzz_station::ScratchFolder("sync_file");
  LogFolder = DataFolder;
  g_pristine = std::make_unique<BaseRecord>();
  std::memset(g_pristine.get(), 0, sizeof(BaseRecord));
  std::strcpy(g_pristine->ownStationNumberText, "901");
  std::strcpy(g_pristine->maxRtuNumberText, "2");
  std::strcpy(g_pristine->mapNames[0], "Harbour");
  g_pristine->syncAllowed = 1;
  g_settings = std::make_unique<BaseRecord>();
  std::memcpy(g_settings.get(), g_pristine.get(), sizeof(BaseRecord));
  g_files[0] = {"base.dat", Record(*g_pristine)};
  g_files[1] = {"rtu.dat", std::string(kRtus * kRtuRecordSize, '\0')};
  g_files[2] = {"varnett.ini", "[system]\r\nWatchdog=5\r\n[rest]\r\npassword=local\r\n"};
  FindRuns(g_files[0].bytes);
  CheckPatchedMessage();
  Restore();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 256 * 1024) return 0;
  Prepare();
  std::string_view message;
  const uint8_t* rest = data + 1;
  const size_t restSize = size - 1;
  switch (data[0]) {
    case 0:
      message = std::string_view(reinterpret_cast<const char*>(rest), restSize);
      break;
    case 1:
      message = Compress(rest, restSize);
      break;
    case 2: {
      if (restSize < sizeof(SyncFileHeader) + 4) return 0;
      uint32_t offset = 0;
      std::memcpy(&offset, rest + sizeof(SyncFileHeader), 4);
      const uint8_t* patch = rest + sizeof(SyncFileHeader) + 4;
      const size_t patchSize = restSize - sizeof(SyncFileHeader) - 4;
      offset %= sizeof(BaseRecord);
      message = PatchedMessage(rest, offset, patch, std::min(patchSize, sizeof(BaseRecord) - offset));
      break;
    }
    default:
      return 0;
  }
  if (message.empty()) return 0;
  ReceiveSyncFile(reinterpret_cast<const uint8_t*>(message.data()), static_cast<uint32_t>(message.size()));
  if (std::strcmp(ActiveSettings->ownStationNumberText, "901") != 0 || ActiveSettings->syncAllowed != 1) std::abort();
  if (platform::FileExists(platform::JoinPath(DataFolder, "../x"))) std::abort();
  Restore();
  return 0;
}
