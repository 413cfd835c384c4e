// The form-encoded PUT body decoder and the RTU list of an "rtus=" text, as
// the REST server hands them to the RTU status document: the decoder's count
// equals what it writes and never runs past the text's end; the document is
// strict JSON, or an error reply, for any list.
//
// Input: the first byte chooses the mode of the RTU document (0 event, 1
// virtual site numbers, 2 RTU numbers); the rest is the form text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_station.h"
#include "platform/files.h"
#include "platform/text.h"
#include "station/api/api_document.h"
#include "station/api/api_text.h"
#include "station/api/rtu_documents.h"
#include "station/core/base_record.h"
#include "station/core/error_log.h"
#include "station/core/rtu_record.h"
#include "station/core/station_globals.h"
#include "station/core/ui_strings.h"
#include "station/link/command_log.h"
#include "tests/support/strict_json.h"

namespace {

constexpr uint32_t kRtus = 20;
std::unique_ptr<BaseRecord> g_settings;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::string folder = fuzz_station::ScratchFolder("api_forms_fuzz");
  DataFolder = folder;
  LogFolder = folder;
  SetErrorLogFolder("");
  LoadDefaultStrings();
  RtuCount = kRtus;
  g_settings = std::make_unique<BaseRecord>();
  std::memset(g_settings.get(), 0, sizeof(BaseRecord));
  ActiveSettings = g_settings.get();
  ClearLastActivationImage();
  static const char* kTypes[] = {"KTW 3917", "YD-4", "Orvalent-NX", "DIV-800", "BASE-901", "LN300", "XYZ"};
  std::string file;
  for (uint32_t i = 0; i < kRtus; ++i) {
    RtuRecord rec{};
    std::memset(&rec, 0, sizeof rec);
    std::snprintf(rec.numberText, sizeof rec.numberText, "%03u", i + 1);
    platform::CopyToField(rec.unitType, sizeof rec.unitType, kTypes[i % 7]);
    rec.mapCode = i % 9;
    file.append(reinterpret_cast<const char*>(&rec), sizeof rec);
  }
  if (!platform::WriteFileAtomic(platform::JoinPath(folder, "rtu.dat"), file) ||
      !platform::WriteFileAtomic(platform::JoinPath(folder, "rtu1.dat"), file) ||
      !platform::CreateEmptyFileIfMissing(platform::JoinPath(folder, "alarmlog.dat"))) {
    std::abort();
  }
  fuzz_station::WriteEmptySettings(folder, {"varnett.ini", "rtu.ini", "rtu_config.ini", "orvalent.ini"});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int32_t mode = data[0] % 3;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);  // may hold NULs: the first ends it
  const size_t length = std::strlen(text.c_str());

  const int32_t counted = DecodeFormText(text.c_str(), nullptr);
  std::vector<char> out(length + 2, '#');
  const int32_t written = DecodeFormText(text.c_str(), out.data());
  if (counted != written || written > static_cast<int32_t>(length) + 1) std::abort();
  if (out[length + 1] != '#') std::abort();
  if (written > 0 && out[written - 1] != 0) std::abort();

  const char* list = written > 0 ? out.data() : text.c_str();
  // The document's buffer is made once: a document appends behind the text
  // the buffer holds, so an empty text (a terminator first) starts it anew.
  static std::vector<char16_t> buf(1 << 20, u'\0');
  buf[0] = u'\0';
  ApiDocument doc(buf.data(), buf.size() * 2);
  const int32_t status = BuildRtuJson(doc, list, mode, 0);
  if (status != 200 && status != 400) std::abort();
  static std::string checked;
  if (!testing_support::StrictJson::Check(fuzz_station::JsonCheckText(doc.view(), checked))) std::abort();
  return 0;
}
