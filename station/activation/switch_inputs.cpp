/*
 * Turns a reported switch input into changes of one shared selection and, if its section asks for
 * it, into an activation. HandleSwitchInput logs the input, applies the section's keys to the
 * context, then posts a copy of it to a window of this module, whose procedure runs the activation
 * later. The context lives on between inputs until the hold, restarted by each report, has counted
 * down to 0.
 */
#include "station/activation/switch_inputs.h"

#include <cstring>
#include <memory>

#include "platform/files.h"
#include "platform/ini.h"
#include "platform/messages.h"
#include "platform/text.h"
#include "station/activation/alert_assist_config.h"
#include "station/core/station_globals.h"
#include "station/core/ui_strings.h"
#include "station/logs/system_log.h"

namespace {

WizardContext context{};
constexpr int kTextNqInput = 882;
constexpr UINT kRunSwitchActivation = WM_USER + 1;
constexpr uint32_t kPrefixedKeys = 8;  // Function .. PlexnoteBody go without "Button"

// Owns a copy of the context, so neither a later input nor the end of the hold can change an
// activation that is still waiting.
struct PostedActivation {
  std::unique_ptr<WizardContext> context;
  uint32_t mode;
};

HWND activationWindow = nullptr;

LRESULT ActivationWindowProc(HWND, UINT msg, WPARAM, LPARAM lParam) {
  if (msg != kRunSwitchActivation) return 0;
  // Takes the posted object over from the message, so it is freed on return.
  const std::unique_ptr<PostedActivation> posted = platform::TakeOwned<PostedActivation>(lParam);
  ActivateWizardSelection(nullptr, *posted->context, posted->mode);
  return 0;
}

HWND ActivationWindow() {
  // A handle that no longer names a window is replaced, so posting works again after the window
  // was destroyed.
  if (activationWindow == nullptr || !IsWindow(activationWindow)) {
    activationWindow = platform::CreateWindowHandle(ActivationWindowProc);
  }
  return activationWindow;
}

// Whether nq_input.ini has a section of that name with at least one key.
bool NamesInput(const std::u16string& section, const std::string& path) {
  // Eight characters are enough, since just the presence of some text counts and a cut result is
  // still above 0.
  char16_t keys[8] = {};
  return platform::GetIniSection(section.c_str(), keys, sizeof keys, path) > 0;
}

}  // namespace

WizardContext& SwitchInputContext = context;
uint8_t SwitchInputHold = 0;

std::u16string SwitchInputSection(uint32_t rtuNumber, uint32_t inputCode) {
  return platform::FormatW(u"NQ%03d-%d", rtuNumber, inputCode);
}

std::u16string_view SwitchInputKeyView(ActionKey key) {
  std::u16string_view name = ActionKeyBaseName(key);
  // The base names of these keys must begin with the six letters of "Button", as they are cut off
  // unchecked.
  if (static_cast<uint32_t>(key) < kPrefixedKeys) name.remove_prefix(6);  // "Button"
  return name;
}

std::u16string SwitchInputKeyName(ActionKey key) { return std::u16string(SwitchInputKeyView(key)); }

uint32_t SwitchInputActivateMode(std::u16string_view value) {
  const size_t comma = value.find(u',');
  const std::u16string_view first = value.substr(0, comma);
  std::u16string_view second;
  if (comma != std::u16string_view::npos) {
    // Ends the second word at the next comma, so "siren,siren,plexnote" gives 1 and not 3.
    second = value.substr(comma + 1);
    second = second.substr(0, second.find(u','));
  }
  uint32_t mode = 0;
  if (platform::EqualsNoCase(first, u"yes")) mode = 3;
  for (const std::u16string_view word : {first, second}) {
    if (platform::EqualsNoCase(word, u"siren")) mode |= 1;
    if (platform::EqualsNoCase(word, u"plexnote")) mode |= 2;
  }
  return mode;
}

void HandleSwitchInput(uint32_t inputCode, uint32_t rtuNumber) {
  const std::u16string section = SwitchInputSection(rtuNumber, inputCode);
  const std::u16string line = platform::FormatW(u"%s %s", u_strings[kTextNqInput], section);
  WriteSystemLog(1, 0, line.c_str());
  const std::string path = platform::ResolveDataPath(DataFolder, kSwitchInputFileName);
  if (NamesInput(section, path)) {
    const AssistIni file(path);
    // The reset comes before the section's own keys, so these fill an empty selection. Just the
    // lower-case "yes" counts.
    if (file.Value(section, u"Reset", u"") == u"yes") std::memset(&context, 0, sizeof context);
    ApplyButtonKeys(file, section, 0, context.selection, 1);  // more than 19 messages: not reported
    const uint32_t mode = SwitchInputActivateMode(file.Value(section, u"Activate", u""));
    if (mode != 0) {
      // The section's name must be in the summary before the context is copied below, as the
      // activation sees nothing but the copy.
      std::memset(context.summary, 0, sizeof context.summary);
      platform::CopyU16(context.summary, sizeof context.summary, section);
      auto posted = std::make_unique<PostedActivation>();
      posted->context = std::make_unique<WizardContext>(context);
      posted->mode = mode | kWizardUnattended;
      platform::PostOwned(ActivationWindow(), kRunSwitchActivation, 0, std::move(posted));
    }
  }
  // Outside the block above, so an input without a section prolongs the hold too.
  SwitchInputHold = kSwitchInputHoldSeconds;
}

void CountDownSwitchInputHold() {
  // Without this return the unsigned counter would wrap from 0 to 255.
  if (SwitchInputHold == 0) return;
  if (--SwitchInputHold == 0) std::memset(&context, 0, sizeof context);
}

void ResetSwitchInputs() {
  std::memset(&context, 0, sizeof context);
  SwitchInputHold = 0;
  // Destroying the window is what drops a waiting activation; the next post creates a new window.
  if (activationWindow != nullptr) platform::DestroyWindowHandle(activationWindow);
  activationWindow = nullptr;
}
