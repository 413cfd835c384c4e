// The remote API's update-information, RTU-configuration and message-template
// requests on any bytes (the first byte chooses the handler and the flavour):
// each reply is one whole JSON document; the update file, when written, is
// one record whose addresses are empty or absolute http(s) addresses; the RTU
// records keep their size and the changed-RTU list stays within its 512.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_station.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/text.h"
#include "station/api/config_documents.h"
#include "station/core/base_record.h"
#include "station/core/rtu_record.h"
#include "station/core/station_globals.h"
#include "station/core/ui_strings.h"
#include "station/api/update_information.h"
#include "tests/support/strict_json.h"

namespace {

std::string g_folder;
std::vector<char16_t> g_buffer;
std::unique_ptr<BaseRecord> g_base;
constexpr uint32_t kRtus = 4;

void RemoveStation() {
  std::error_code ec;
  std::filesystem::remove_all(g_folder, ec);
}

bool HttpOrEmpty(const char* url) {
  if (url[0] == 0) return true;
  std::string scheme;
  for (size_t i = 0; i < 8 && url[i] != 0; ++i) scheme.push_back(static_cast<char>(std::tolower(url[i])));
  return scheme.rfind("http://", 0) == 0 || scheme.rfind("https://", 0) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_folder = fuzz_station::ScratchFolder("api_config_fuzz");
  std::atexit(RemoveStation);
  DataFolder = g_folder;
  StationFolder = g_folder;
  LoadDefaultStrings();
  g_base = std::make_unique<BaseRecord>();
  std::memset(g_base.get(), 0, sizeof(BaseRecord));
  ActiveSettings = g_base.get();
  RtuCount = kRtus;
  std::string rtus(sizeof(RtuRecord) * kRtus, '\0');
  if (!platform::WriteFileAtomic(platform::JoinPath(g_folder, "rtu.dat"), rtus)) std::abort();
  g_buffer.assign(200'000, u'\0');
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const char* request = text.c_str();  // a NUL among the bytes ends the request, as on the wire
  // One memset: a loop over its 200,000 units would be traced at every unit.
  std::memset(g_buffer.data(), 0, g_buffer.size() * sizeof(char16_t));
  ApiDocument doc(g_buffer.data(), g_buffer.size() * 2);
  switch (data[0] % 4) {
    case 0:
    case 1: {
      const int32_t flavour = data[0] % 2;
      HandleAppVersionRequest(&doc, request, "fuzz", flavour);
      std::string bytes;
      if (platform::ReadWholeFile(platform::JoinPath(g_folder, flavour ? "update_vrntip.dat" : "update.dat"), bytes)) {
        if (bytes.size() != sizeof(UpdateInformation)) std::abort();
        UpdateInformation rec;
        std::memcpy(&rec, bytes.data(), sizeof rec);
        if (rec.updateAvailable > 1) std::abort();
        if (std::memchr(rec.downloadUrl, 0, sizeof rec.downloadUrl) == nullptr ||
            std::memchr(rec.clientDownloadUrl, 0, sizeof rec.clientDownloadUrl) == nullptr) {
          std::abort();
        }
        if (!HttpOrEmpty(rec.downloadUrl) || !HttpOrEmpty(rec.clientDownloadUrl)) std::abort();
      }
      break;
    }
    case 2: {
      uint32_t changed[513] = {};
      HandleConfigRtuRequest(doc, request, "fuzz", changed);
      if (changed[512] > 512) std::abort();
      for (uint32_t i = 0; i < changed[512]; ++i) {
        if (changed[i] < 1 || changed[i] > kRtus) std::abort();
      }
      if (platform::FileSize(platform::JoinPath(g_folder, "rtu.dat")) != static_cast<int64_t>(sizeof(RtuRecord) * kRtus)) {
        std::abort();
      }
      break;
    }
    default:
      HandleMessageTemplatesRequest(doc, request);
      break;
  }
  if (doc.refused() || !testing_support::StrictJson::Check(platform::U16ToUtf8(doc.view()))) std::abort();
  return 0;
}
