// A received peer file message: the compressed block, its head, the name and
// the merges of the settings record and the main ini file. The first byte
// picks the form of the rest:
//   0: the message as received (compressed);
//   1: head and file in the clear, compressed here;
//   2: a head, a u32 offset and bytes written over a whole settings record at
//      that offset, which becomes the file (the base.dat merge with small inputs).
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
  if (std::memcmp(g_settings.get(), g_pristine.get(), sizeof(BaseRecord)) != 0) {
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
    }
  }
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
  Restore();
}

// The bytes compressed, in a buffer kept across inputs (a settings record
// compresses from 2.4 MB).
std::string_view Compress(const uint8_t* data, size_t size) {
  static std::string out;
  if (out.size() < size + size / 8 + 64) out.resize(size + size / 8 + 64);
  const uint32_t n =
      platform::CompressBuffer(data, out.data(), static_cast<uint32_t>(size), static_cast<uint32_t>(out.size()));
  return std::string_view(out.data(), n);
}

// A head and the first state of base.dat, kept across inputs: an input's
// patch is undone before the next one's goes in.
struct PatchedRecord {
  std::string plain;
  size_t at = 0;
  size_t size = 0;
};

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
      static PatchedRecord record;
      std::string& plain = record.plain;
      if (plain.empty()) plain = std::string(sizeof(SyncFileHeader), '\0') + g_files[0].bytes;
      std::memcpy(plain.data() + sizeof(SyncFileHeader) + record.at, g_files[0].bytes.data() + record.at, record.size);
      std::memcpy(plain.data(), rest, sizeof(SyncFileHeader));
      offset %= sizeof(BaseRecord);
      record.at = offset;
      record.size = std::min(patchSize, sizeof(BaseRecord) - offset);
      std::memcpy(plain.data() + sizeof(SyncFileHeader) + offset, patch, record.size);
      message = Compress(reinterpret_cast<const uint8_t*>(plain.data()), plain.size());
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
