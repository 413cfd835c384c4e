// What the touch-screen wizard, the switch inputs and the staging menu
// collect before they activate: the selection that each press (or input)
// adds its action keys to, and the activation made from it (a siren
// activation, a mass notification, an alert-assist event for the remote
// API). UI thread.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/win_types.h"
#include "station/activation/activation_record.h"

class AssistIni;

// All zero: nothing chosen.
struct WizardSelection {
  uint8_t function;           // the record's function code; 0 none
  uint16_t voiceMessages[20];  // at most 19 used; the 20th is 0 in the record
  uint8_t voiceMessageCount;
  char priority;   // the mass-notification priority letter
  uint32_t noSnooze;
  uint8_t expiry;  // hours
  char customResponse[256];
  char messageText[4000];  // lines ending with CR LF; at most 3,998 characters
  // Copied whole into the record's recipient block; entry 255 stays empty.
  RecipientEntry recipients[kActivationListEntries];
  uint8_t recipientCount;
  char subject[256];
  // At most 255; entry 255 stays empty.
  ActivationDestination destinations[kActivationListEntries];
  uint8_t destinationCount;
  SignBlock sign;  // copied whole into the record
  uint8_t autoPoll;
};

// One wizard run's working record.
struct WizardContext {
  char16_t screenName[256];
  char16_t freeText[514];
  char16_t summary[4096];  // the selection box's lines; the first names the activation
  char16_t displayText[1024];
  WizardSelection selection;
};

inline constexpr uint32_t kMaxVoiceMessages = 19;
inline constexpr uint32_t kMaxMessageText = 3998;

// The action keys of a button, in the order they are applied.
enum class ActionKey : uint8_t {
  kFunction,
  kAutoPoll,
  kSites,
  kGroup,
  kUser,
  kTemplate,
  kSubject,
  kBody,
  kExpires,
  kPriority,
  kNoSnooze,
  kCustomResponse,
  kDisplayMode,
  kDisplayColour,
  kDisplayDuration,
  kDisplayDatetime,
  kDisplayFont,
  kDisplayText,
  kCount,
};
// The key's name without its number ("ButtonFunction").
std::u16string_view ActionKeyBaseName(ActionKey key);
// The key of button n in alertassist.ini ("ButtonFunction7").
std::u16string WizardKeyName(ActionKey key, uint32_t n);

// Applies the action keys of button n of the section to the selection. With
// switchInput 0 they are read from alertassist.ini, with 1 from nq_input.ini
// under its names (the button number is then 0). -1 when the voice-message
// list would pass 19 messages (the keys after the function key are then not
// read), else 0.
int32_t ApplyButtonKeys(std::u16string_view section, uint32_t button, WizardSelection& selection,
                        uint32_t switchInput);
// The same from a reading the caller holds (a screen's one reading per opening).
int32_t ApplyButtonKeys(const AssistIni& file, std::u16string_view section, uint32_t button,
                        WizardSelection& selection, uint32_t switchInput);

// Mode bits of ActivateWizardSelection.
inline constexpr uint32_t kWizardSiren = 1;
inline constexpr uint32_t kWizardMassNotification = 2;
inline constexpr uint32_t kWizardPublishEvent = 4;
inline constexpr uint32_t kWizardUnattended = 64;  // no confirmation and no system-log entry
inline constexpr uint32_t kWizardLogged = 128;     // the system-log entry even when unattended

// Activates the context's selection: logs it (unless unattended, and not in
// Demo Mode), confirms it with the operator over parent (unless unattended),
// then sends the siren activation when it has destinations, else the mass
// notification alone, and publishes the event. 1 done, 0 refused.
int32_t ActivateWizardSelection(HWND parent, WizardContext& context, uint32_t mode);

// The record ActivateWizardSelection builds (steps before the confirmation),
// and its title: the summary's first line.
void BuildWizardRecord(const WizardContext& context, uint32_t mode, ActivationRecord& record);
std::u16string WizardTitle(const WizardContext& context);
