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
#include "platform/ini.h"
#include "platform/text.h"
#include "station/activation/alert_assist_config.h"
#include "station/activation/switch_inputs.h"
#include "station/activation/wizard_selection.h"
#include "station/core/error_log.h"
#include "station/core/station_globals.h"

namespace {

std::string g_folder;
// The two files' paths, for the harness's own reads of them.
std::string g_wizardPath, g_switchPath;
// The keys of both files in order, made once.
std::vector<std::u16string> g_wizardKeys, g_switchKeys;
// The selection, and its state before a round.
WizardSelection g_selection, g_before;

void Remove() {
  std::error_code ec;
  std::filesystem::remove_all(g_folder, ec);
}

// A UTF-16 ini file of one section whose keys take the values in order,
// written in its own place: a new file renamed over it (the atomic write)
// cost a tenth of the run.
void WriteFile(const std::string& path, const char16_t* section, const std::vector<std::u16string>& keys,
               const std::vector<std::string>& values) {
  static std::u16string text;
  text.assign(u"[");
  text += section;
  text += u"]\r\n";
  for (size_t i = 0; i < keys.size() && i < values.size(); ++i) {
    text += keys[i];
    text += u'=';
    const size_t at = text.size();
    text += platform::Cp1252ToU16(values[i]);
    for (size_t j = at; j < text.size(); ++j) {
      if (text[j] == u'\r' || text[j] == u'\n') text[j] = u' ';
    }
    text += u"\r\n";
  }
  static std::string bytes;
  bytes.assign("\xFF\xFE");
  bytes.append(reinterpret_cast<const char*>(text.data()), text.size() * 2);
  fuzz_station::WriteInPlace(path, bytes);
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
  for (uint32_t k = 0; k < static_cast<uint32_t>(ActionKey::kCount); ++k) {
    g_wizardKeys.push_back(WizardKeyName(static_cast<ActionKey>(k), 1));
    g_switchKeys.push_back(SwitchInputKeyName(static_cast<ActionKey>(k)));
  }
  g_wizardPath = platform::JoinPath(g_folder, kAlertAssistFileName);
  g_switchPath = platform::JoinPath(g_folder, kSwitchInputFileName);
  g_wizardKeys.push_back(u"ButtonName1");
  g_switchKeys.push_back(u"ButtonName0");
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
  WriteFile(g_wizardPath, u"Fire Summary", g_wizardKeys, values);
  WriteFile(g_switchPath, u"NQ005-2", g_switchKeys, values);
  std::memset(&g_selection, 0, sizeof g_selection);
  // Every read of the input looks at each file once.
  const platform::IniReadScope scope;
  ApplyButtonKeys(u"Fire Summary", 1, g_selection, 0);
  Check(g_selection);
  ApplyButtonKeys(u"NQ005-2", 0, g_selection, 1);
  Check(g_selection);
  // The later rounds read the files as the first one did (they do not change
  // within an input), and end once a round leaves the selection as it was:
  // every round after it would do the same.
  const AssistIni wizard(g_wizardPath);
  const AssistIni switches(g_switchPath);
  for (int round = 1; round < 12; ++round) {
    std::memcpy(&g_before, &g_selection, sizeof g_selection);
    ApplyButtonKeys(wizard, u"Fire Summary", 1, g_selection, 0);
    Check(g_selection);
    ApplyButtonKeys(switches, u"NQ005-2", 0, g_selection, 1);
    Check(g_selection);
    if (std::memcmp(&g_before, &g_selection, sizeof g_selection) == 0) break;
  }
  return 0;
}
