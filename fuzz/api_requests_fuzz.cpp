// The remote API's JSON request handlers on any bytes: the first byte picks
// the handler (activate, activate template, activate hot key, poll), the rest
// is the request text. Every reply is one strict JSON document that names its
// request and carries a five-digit response code, and a handler never posts
// more than one order (the main window is absent here, so an order is freed
// by the failed post).
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/folders.h"
#include "station/api/activation_requests.h"
#include "station/api/api_document.h"
#include "station/api/api_state.h"
#include "station/core/station_globals.h"
#include "fuzz/fuzz_station.h"
#include "tests/support/strict_json.h"

namespace {

struct Station {
  Station() {
    DataFolder = fuzz_station::ScratchFolder("api_requests");
    // No templates: an empty file, whose size the template requests read
    // (a missing one is looked for in the whole folder at every request).
    // The media folder stays empty: no public-address file is found.
    fuzz_station::WriteEmptySettings(DataFolder, {"templates.dat"});
    MediaFolder = platform::JoinPath(DataFolder, "media");
    if (!platform::CreateFolder(MediaFolder)) std::abort();
    RtuCount = 0;
    MainWindow = nullptr;
    InitApiModule(1);
    buffer.assign(200000, u'\0');
  }
  std::vector<char16_t> buffer;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Station station;
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  station.buffer[0] = u'\0';
  ApiDocument doc(station.buffer.data(), station.buffer.size() * 2);
  int32_t code = 0;
  switch (data[0] % 4) {
    case 0: code = HandleActivateRequest(doc, text.c_str(), "fuzz"); break;
    case 1: code = HandleActivateTemplateRequest(doc, text.c_str(), nullptr, 1); break;
    case 2: code = HandleActivateTemplateRequest(doc, text.c_str(), "fuzz", 0); break;
    default: code = HandlePollRequest(doc, text.c_str(), "fuzz"); break;
  }
  if (code < 0 || code > 99999) std::abort();
  std::vector<std::string> keys;
  static std::string reply;
  if (!testing_support::StrictJson::Check(fuzz_station::JsonCheckText(doc.view(), reply), &keys)) std::abort();
  if (keys.size() != 2 || keys[0] != "request" || keys[1] != "status") std::abort();
  return 0;
}
