// DecryptLinkFrame on frames of any length and content, in AES and legacy
// mode. A frame that deciphers must encipher back to the bytes received.
#include <limits.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/fuzz_station.h"
#include "platform/folders.h"
#include "platform/ini.h"
#include "station/core/station_globals.h"
#include "station/core/stored_secrets.h"
#include "station/link/link_encryption.h"

namespace {

// Sets up two scratch stations with the same key, one in AES mode and one in legacy mode, and
// holds DecryptLinkFrame to one of two outcomes on each input. The low bit of the first byte picks
// the station, by pointing DataFolder at its folder before the call. The rest is deciphered in
// place: a refused frame must come back as zeros, an accepted one must encipher to the bytes it
// came from. Both folders are removed at exit.
std::string g_aesFolder, g_legacyFolder;

// DataFolder has to be set before MainIniPath is called, so that mode and key land in this
// station's own file.
std::string MakeStation(const char* mode) {
  const std::string folder = fuzz_station::ScratchFolder("link_decrypt_fuzz");
  DataFolder = folder;
  uint8_t key[32];
  fuzz_station::DecryptKey(key);
  platform::WriteIniString(kEncryptionSection, kModeKey, mode, MainIniPath());
  platform::WriteIniString(kEncryptionSection, kKeyKey, FormatKeyText(key, sizeof key).c_str(), MainIniPath());
  return folder;
}

void RemoveStations() {
  std::error_code ec;
  std::filesystem::remove_all(g_aesFolder, ec);
  std::filesystem::remove_all(g_legacyFolder, ec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (std::getenv("OSSARY_PROGRAM_DIR") == nullptr) {
    char self[PATH_MAX] = {};
    if (::readlink("/proc/self/exe", self, sizeof self - 1) > 0)
      platform::SetProgramFolder(std::filesystem::path(self).parent_path().string());
  }
  g_aesFolder = MakeStation("aes");
  g_legacyFolder = MakeStation("legacy");
  std::atexit(RemoveStations);
  if (LoadAesLibrary(1) != 1) std::abort();  // libznv_aes.so belongs beside this program
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  DataFolder = (data[0] & 1) ? g_aesFolder : g_legacyFolder;
  const size_t length = size - 1;
  std::vector<uint8_t> frame(data + 1, data + size);
  // 15 bytes is the most that rounding a length up to a 16-byte AES block can add.
  frame.resize(length + 15);
  if (DecryptLinkFrame(frame.data(), static_cast<int32_t>(length)) != 1) {
    for (size_t i = 0; i < length; ++i)
      if (frame[i] != 0) std::abort();  // a refused frame is zeroed
    return 0;
  }
  if (EncryptLinkFrame(frame.data(), static_cast<int32_t>(length), 0, 0) != static_cast<int32_t>(length)) std::abort();
  if (std::memcmp(frame.data(), data + 1, length) != 0) std::abort();
  return 0;
}
