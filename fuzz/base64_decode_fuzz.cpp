// Base64Decode on any text, and DecipherSecret on any stored value (both the
// current and the older stored form are tried). Decoded bytes never pass 255
// and encode back to a text of the same length where the encoder takes them.
// The same bytes as each secret field of a settings record (a peer's base.dat)
// read as a text within the field or as nothing, and a text that fits is
// stored and read back unchanged.
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/fuzz_station.h"
#include "platform/ini.h"
#include "station/core/base_record.h"
#include "station/core/station_globals.h"
#include "station/core/stored_secrets.h"

namespace {

std::string g_folder;
BaseRecord g_record;

char* FieldOf(SettingsSecret which) {
  switch (which) {
    case SettingsSecret::kPagerPassword: return g_record.pagerPassword;
    case SettingsSecret::kMassNotificationPassword: return g_record.massNotificationPassword;
    case SettingsSecret::kSmtpPassword: return g_record.smtpPassword;
    case SettingsSecret::kSdsPassword: return g_record.sdsPassword;
  }
  std::abort();
}

void RemoveStation() {
  std::error_code ec;
  std::filesystem::remove_all(g_folder, ec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_folder = fuzz_station::ScratchFolder("base64_decode_fuzz");
  std::atexit(RemoveStation);
  DataFolder = g_folder;
  // A fixed master key, so that the seeds of the current form decipher.
  fuzz_station::WriteMasterKey(g_folder);
  platform::WriteIniString("System", "master", fuzz_station::kLegacyMaster, MainIniPath());
  ProtectStoredSecrets();  // keeps the master key; drops the old master (nothing to convert)
  platform::WriteIniString("System", "master", fuzz_station::kLegacyMaster, MainIniPath());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<char> text(data, data + size);
  const int32_t n = Base64Decode(text.data(), static_cast<int32_t>(size));
  if (n > 0) {
    if (n > 255 || static_cast<size_t>(n) > size * 3 / 4) std::abort();
    char again[256];
    std::memcpy(again, text.data(), static_cast<size_t>(n));
    // The encoder stops at 189 bytes (255 characters); the decoder takes up to 255.
    if (Base64EncodeInPlace(again, n) != (n <= 189 ? static_cast<int32_t>(size) : -1)) std::abort();
  } else if (size != 0 && std::memcmp(text.data(), data, size) != 0) {
    std::abort();  // a refused text is left as it was
  }

  char value[256] = {};
  std::memcpy(value, data, size < 255 ? size : 255);
  const size_t before = std::strlen(value);
  const int32_t plain = DecipherSecret(value);
  if (plain < 0 || (plain > 0 && std::strlen(value) + 1 != static_cast<size_t>(plain)) || std::strlen(value) > before)
    std::abort();

  for (SettingsSecret which : {SettingsSecret::kPagerPassword, SettingsSecret::kMassNotificationPassword,
                               SettingsSecret::kSmtpPassword, SettingsSecret::kSdsPassword}) {
    const size_t width = SettingsSecretWidth(which);
    char* field = FieldOf(which);
    std::memset(field, 0, width);
    if (size > 0) std::memcpy(field, data, size < width ? size : width);
    std::string read = "x";
    if (ReadSettingsSecret(g_record, which, read) ? read.size() > width : !read.empty()) std::abort();
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (size <= MaxSettingsSecretLength(which) && text.find('\0') == std::string::npos) {
      if (!StoreSettingsSecret(g_record, which, text) || !ReadSettingsSecret(g_record, which, read) || read != text)
        std::abort();
    }
  }
  return 0;
}
