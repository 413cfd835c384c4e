// The action keys of alertassist.ini and nq_input.ini on any values: the
// input, cut at its 0x00 bytes, gives the values of the keys in order, and
// ApplyButtonKeys applies them (as a wizard button and as a switch input) to
// one selection several times over. Its lists and texts always stay within
// their fields: at most 19 voice messages, 255 destinations and recipients
// with entry 255 empty, every text ending inside its field.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/fuzz_station.h"
#include "platform/files.h"
#include "platform/text.h"
#include "station/activation/alert_assist_config.h"
#include "station/activation/switch_inputs.h"
#include "station/activation/wizard_selection.h"
#include "station/core/error_log.h"
#include "station/core/station_globals.h"

namespace {

std::string g_folder;
WizardSelection g_selection;

void Remove() {
  std::error_code ec;
  std::filesystem::remove_all(g_folder, ec);
}

// A UTF-16 ini file of one section whose keys take the values in order.
void WriteFile(const char* name, const char16_t* section, const std::vector<std::u16string>& keys,
               const std::vector<std::string>& values) {
  std::u16string text = u"[" + std::u16string(section) + u"]\r\n";
  for (size_t i = 0; i < keys.size() && i < values.size(); ++i) {
    std::u16string value = platform::Cp1252ToU16(values[i]);
    for (char16_t& c : value) {
      if (c == u'\r' || c == u'\n') c = u' ';
    }
    text += keys[i] + u"=" + value + u"\r\n";
  }
  std::string bytes = "\xFF\xFE";
  bytes.append(reinterpret_cast<const char*>(text.data()), text.size() * 2);
  if (!platform::WriteFileAtomic(platform::JoinPath(g_folder, name), bytes)) std::abort();
}

bool Ends(const char* field, size_t size) { return std::memchr(field, '\0', size) != nullptr; }

void Check(const WizardSelection& s) {
  if (s.voiceMessageCount > kMaxVoiceMessages || s.destinationCount > kMaxActivationEntries ||
      s.recipientCount > kMaxActivationEntries)
    std::abort();
  if (s.destinations[kMaxActivationEntries].kind != 0 || s.recipients[kMaxActivationEntries].name[0] != '\0') std::abort();
  if (!Ends(s.messageText, sizeof s.messageText) || std::strlen(s.messageText) > kMaxMessageText) std::abort();
  if (!Ends(s.subject, sizeof s.subject) || !Ends(s.customResponse, sizeof s.customResponse) ||
      !Ends(s.sign.text, sizeof s.sign.text))
    std::abort();
  for (uint32_t i = 0; i < s.recipientCount; ++i) {
    if (!Ends(s.recipients[i].name, sizeof s.recipients[i].name)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_folder = fuzz_station::ScratchFolder("button_keys_fuzz");
  std::atexit(Remove);
  DataFolder = g_folder;
  SetErrorLogFolder(g_folder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> values(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      values.emplace_back();
    } else {
      values.back().push_back(static_cast<char>(data[i]));
    }
  }
  std::vector<std::u16string> wizardKeys, switchKeys;
  for (uint32_t k = 0; k < static_cast<uint32_t>(ActionKey::kCount); ++k) {
    wizardKeys.push_back(WizardKeyName(static_cast<ActionKey>(k), 1));
    switchKeys.push_back(SwitchInputKeyName(static_cast<ActionKey>(k)));
  }
  wizardKeys.push_back(u"ButtonName1");
  switchKeys.push_back(u"ButtonName0");
  WriteFile(kAlertAssistFileName, u"Fire Summary", wizardKeys, values);
  WriteFile(kSwitchInputFileName, u"NQ005-2", switchKeys, values);
  std::memset(&g_selection, 0, sizeof g_selection);
  for (int round = 0; round < 12; ++round) {
    ApplyButtonKeys(u"Fire Summary", 1, g_selection, 0);
    Check(g_selection);
    ApplyButtonKeys(u"NQ005-2", 0, g_selection, 1);
    Check(g_selection);
  }
  return 0;
}
