/*
 * Stores functions and small lambdas in the tables that other folders call through; no window
 * opens while this runs. A later call through a table then reaches the window or activation code
 * directly. Each register function can run on its own, as none reads what another has stored. The
 * lambdas adapt calls whose shape differs from the table entry, or reach a global variable at the
 * moment of the call.
 */
#include "station/shell/ui/window_openers.h"

#include <cstring>
#include <memory>
#include <string>

#include "platform/text.h"

#include "station/activation/activate_record.h"
#include "station/activation/hotkey_forwarding.h"
#include "station/activation/public_address_opener.h"
#include "station/activation/quick_activation.h"
#include "station/activation/status_window_openers.h"
#include "station/activation/ui/function_selection_dialog.h"
#include "station/activation/ui/manual_activation.h"
#include "station/activation/ui/mass_notification_openers.h"
#include "station/activation/ui/operator_code_dialog.h"
#include "station/activation/ui/templates_dialog.h"
#include "station/audio/intercom.h"
#include "station/audio/ui/digital_voice_dialog.h"
#include "station/audio/ui/input_options_dialog.h"
#include "station/audio/ui/public_address_dialog.h"
#include "station/controllers/ui/status_window_activations.h"
#include "station/controllers/ui/status_windows.h"
#include "station/integrations/mass_notification_session.h"
#include "station/integrations/ui/mass_notification_session_dialog.h"
#include "station/logs/ui/command_log_window.h"
#include "station/rtuconfig/ui/audio_dialog_openers.h"
#include "station/rtuconfig/ui/log_window_openers.h"
#include "station/rtuconfig/ui/rtu_list_activations.h"
#include "station/rtuconfig/ui/site_map_calls.h"
#include "station/shell/ui/site_map_window.h"
#include "station/speakers/ui/nx400_status_window.h"
#include "station/speakers/ui/nxbru_status_window.h"
#include "station/speakers/ui/orvalent_status_window.h"

// Pairs each listed family with the function that opens its window, then fills the calls that the
// status windows make in the other direction.
void RegisterStatusWindows() {
  SetFamilyStatusWindowOpener(StatusFamily::kController, ShowControllerStatusWindow);
  SetFamilyStatusWindowOpener(StatusFamily::kVoiceSiren, ShowDunmericStatusWindow);
  SetFamilyStatusWindowOpener(StatusFamily::kBaseUnit, ShowBaseStatusWindow);
  SetFamilyStatusWindowOpener(StatusFamily::kRepeater, ShowRepeaterStatusWindow);
  SetFamilyStatusWindowOpener(StatusFamily::kDigitalRadio, ShowSatelliteTerminalStatusWindow);
  SetFamilyStatusWindowOpener(StatusFamily::kOrvalent, ShowOrvalentStatusWindow);
  SetFamilyStatusWindowOpener(StatusFamily::kNxbru, ShowNxbruStatusWindow);
  SetFamilyStatusWindowOpener(StatusFamily::kNx400Detail, ShowNx400DetailWindow);
  // A reference to the shared table: through a copy the assignments below would be lost.
  StatusWindowActivations& status = StatusActivations();
  status.openStatusWindow = &OpenStatusWindow;
  status.activateFunction = &ActivateFunctionOnRtu;
  status.selectFunction = &RunFunctionSelectionDialog;
  // Reads the global at each call, so it returns the parent set last and not the one from
  // registration time. The setter below writes the same variable.
  status.stepParent = [] { return StatusWindowParent; };
  status.setStepParent = [](HWND parent) { StatusWindowParent = parent; };
}

// OpenStatusWindow goes into two of these tables, the RTU list's and the intercom's, since each
// caller looks only at its own.
void RegisterRtuListOpeners() {
  RtuListActivationCalls().openStatusWindow = &OpenStatusWindow;
  RtuListActivationCalls().activateFunction = &ActivateFunctionOnRtu;
  LogWindows().lastCommDialog = &RunLastCommDialog;
  SiteMapWindowCalls().drawSites = &DrawMapSites;
  AudioDialogs().digitalVoice = &DigitalVoiceDialogProc;
  AudioDialogs().inputOptions = &InputOptionsDialogProc;
  IntercomActivationCalls().addActivationTarget = &AddActivationTarget;
  IntercomActivationCalls().openStatusWindow = &OpenStatusWindow;
}

// Two dialogs register themselves through their own functions; the remaining entries are assigned
// here.
void RegisterActivationWindowOpeners() {
  RegisterOperatorCodeDialog();
  MassNotificationWindows().fetchRecipients = &FetchMassNotificationRecipients;
  RegisterMassNotificationSessionDialog();
  // The input options' template lists: the mass-notification server's names
  // (a session of op 6) and templates.dat's.
  InputOptionSources().plexnoteTemplates = [](HWND owner, std::string& names) {
    // The fetch fills two lists at once, but the input options need only the names, so the
    // responses are dropped on return. A result of zero or less is reported as false.
    std::string responses;
    return FetchMassNotificationLists(owner, names, responses) > 0;
  };
  InputOptionSources().fillTemplateList = &FillTemplateList;
}

void RegisterPublicAddressWindow() {
  SetPublicAddressOpener(&ShowPublicAddressDialog);
  PublicAddressActivationCalls& calls = PublicAddressActivations();
  // Gives the caller a record of its own, which stays valid after the source has changed or gone.
  // A null source gives a record of zero bytes, so the result can be used without a null check.
  calls.copyRecord = [](const ActivationRecord* record) {
    auto own = std::make_shared<ActivationRecord>();
    if (record != nullptr) std::memcpy(own.get(), record, sizeof *own);
    else std::memset(own.get(), 0, sizeof *own);
    return own;
  };
  // A template's activation runs unattended (ActivateTemplate marks it so).
  calls.isTemplate = [](const ActivationRecord& record) { return (record.flags & kActivationUnattended) != 0; };
  calls.selectSites = &SelectSitesDialogProc;
  calls.activate = &ActivateRecord;
  // Fills in the caller's own record before sending it. An empty path or text leaves that field as
  // it was, so a record that already holds one keeps it. The field sizes are passed along to bound
  // each copy.
  calls.forward = [](ActivationRecord& record, const std::string& wavePath, std::u16string_view text) {
    if (!wavePath.empty()) platform::CopyToField(record.wavePath, sizeof record.wavePath, wavePath);
    if (!text.empty()) platform::CopyU16(record.speechText, sizeof record.speechText, text);
    SendHotkeyToPeer(record);
  };
}
