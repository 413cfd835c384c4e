// Link-frame encipherment through the loaded AES library: the library's own
// calls, and the link's whole path (settings read, key deciphered, Init, cipher).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dynlib.h"
#include "platform/folders.h"
#include "platform/ini.h"
#include "station/core/station_globals.h"
#include "station/core/stored_secrets.h"
#include "station/link/link_encryption.h"

namespace {

using InitFn = int (*)(char*, int, char*);
using CipherFn = int (*)(unsigned char*, int);

// Makes a fixed 32-byte key, the 256 bits that LibraryCipher passes to Init. Byte i is i * 7 + 1,
// so the values run 1, 8, 15 up to 218 and fit a byte.
std::string KeyText() {
  uint8_t key[32];
  for (int i = 0; i < 32; ++i) key[i] = static_cast<uint8_t>(i * 7 + 1);
  return FormatKeyText(key, sizeof key);
}

// A station folder in AES mode with a protected key, and the library loaded
// from the program folder (this program's own folder unless one is set).
struct AesStation {
  std::string folder;
  HMODULE module = nullptr;

  AesStation() {
    // A program folder given in the environment wins; only without one is the executable's own
    // folder used.
    if (std::getenv("OSSARY_PROGRAM_DIR") == nullptr) {
      char self[PATH_MAX] = {};
      // readlink adds no terminator. The zeroed buffer and the one byte held back guarantee one.
      if (::readlink("/proc/self/exe", self, sizeof self - 1) > 0)
        platform::SetProgramFolder(std::filesystem::path(self).parent_path().string());
    }
    char pattern[] = "/tmp/aes_bench_XXXXXX";
    // mkdtemp fills in the name inside pattern itself. On failure folder stays empty, and the
    // destructor then removes nothing.
    folder = ::mkdtemp(pattern) ? pattern : "";
    DataFolder = folder;
    platform::WriteIniString(kEncryptionSection, kModeKey, "aes", MainIniPath());
    platform::WriteIniString(kEncryptionSection, kKeyKey, KeyText().c_str(), MainIniPath());
    // The key is first written as plain text and then put into its protected form, so the link
    // benchmarks include the cost of deciphering it. Both settings must be in the ini before this
    // call.
    ProtectStoredSecrets();
    LoadAesLibrary(1);
    // A handle of this program's own, apart from the one behind LoadAesLibrary, so that
    // LibraryCipher can look up the exports. The destructor therefore releases both.
    module = LoadLibrary("znv_aes.dll");
  }
  ~AesStation() {
    LoadAesLibrary(0);
    if (module) FreeLibrary(module);
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    if (!folder.empty()) std::filesystem::remove_all(folder, ec);
  }
};

// Built on the first call and shared by all the benchmarks here until the program exits. Each
// calls it before its loop, which keeps the setup out of the timing.
AesStation& Station() {
  static AesStation station;
  return station;
}

// Times the named export together with Init and the making of the key text, since all three are
// inside the loop.
void LibraryCipher(benchmark::State& state, const char* name) {
  HMODULE module = Station().module;
  auto init = reinterpret_cast<InitFn>(GetProcAddress(module, "Init"));
  auto cipher = reinterpret_cast<CipherFn>(GetProcAddress(module, name));
  if (!init || !cipher) {
    state.SkipWithError("libznv_aes.so not found in the program folder");
    return;
  }
  // The cipher works in place, so each pass takes the previous pass's output as its input; the
  // length stays the same.
  std::vector<unsigned char> frame(static_cast<size_t>(state.range(0)), 0x5A);
  for (auto _ : state) {
    // Init takes a writable pointer, so every pass hands it a fresh copy of the key text.
    std::string key = KeyText();
    init(key.data(), 256, nullptr);
    cipher(frame.data(), static_cast<int>(frame.size()));
    benchmark::DoNotOptimize(frame.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_LibraryEncrypt(benchmark::State& state) { LibraryCipher(state, "aes_encrypt"); }
void BM_LibraryDecrypt(benchmark::State& state) { LibraryCipher(state, "aes_decrypt"); }

void BM_EncryptLinkFrame(benchmark::State& state) {
  Station();
  // Fifteen spare bytes are the most that rounding a length up to AES's 16-byte block can add. The
  // length passed to the call leaves them out.
  std::vector<uint8_t> frame(static_cast<size_t>(state.range(0)) + 15, 0x5A);
  for (auto _ : state) {
    // A negative result means failure here, whereas DecryptLinkFrame reports success as exactly 1.
    if (EncryptLinkFrame(frame.data(), static_cast<int32_t>(state.range(0)), 0, 0) < 0) {
      state.SkipWithError("AES mode unavailable");
      break;
    }
    benchmark::DoNotOptimize(frame.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_DecryptLinkFrame(benchmark::State& state) {
  Station();
  // The filler was never enciphered; only the time of the decryption matters, not the text it
  // yields. No spare bytes are needed, as the lengths used are whole blocks.
  std::vector<uint8_t> frame(static_cast<size_t>(state.range(0)), 0x5A);
  for (auto _ : state) {
    if (DecryptLinkFrame(frame.data(), static_cast<int32_t>(frame.size())) != 1) {
      state.SkipWithError("AES mode unavailable");
      break;
    }
    benchmark::DoNotOptimize(frame.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

}  // namespace

// 64 and 1024 bytes are 4 and 64 whole AES blocks.
BENCHMARK(BM_LibraryEncrypt)->Arg(64)->Arg(1024);
BENCHMARK(BM_LibraryDecrypt)->Arg(64)->Arg(1024);
BENCHMARK(BM_EncryptLinkFrame)->Arg(64)->Arg(1024);
BENCHMARK(BM_DecryptLinkFrame)->Arg(64)->Arg(1024);
