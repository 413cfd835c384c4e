/*
 * Turns a unit type into a status window or a list of functions, and builds and sends activation
 * records for a single function. For the dialog, FunctionNameCount sizes the list that
 * FunctionChoices fills, BuildQuickActivation turns the chosen code into a record, and
 * SendQuickActivation passes it on. ActivateFunctionOnRtu does the building and sending in one
 * call. The functions share the global settings and the selected RTU.
 */
#include "station/activation/quick_activation.h"

#include <memory>

#include "platform/messages.h"
#include "platform/text.h"
#include "platform/ui_services.h"
#include "station/activation/activate_record.h"
#include "station/activation/function_codes.h"
#include "station/activation/site_numbers.h"
#include "station/activation/status_window_openers.h"
#include "station/core/base_record.h"
#include "station/core/rtu_record.h"
#include "station/core/station_globals.h"
#include "station/core/ui_strings.h"
#include "station/link/link_records.h"
#include "station/link/neighbour_services.h"

HWND StatusWindowParent = nullptr;

namespace {

// Gives a zeroed record while no settings are active, so the caller can read a field without a
// null check.
const BaseRecord& Settings() {
  static const BaseRecord empty{};
  return ActiveSettings != nullptr ? *ActiveSettings : empty;
}

}  // namespace

// The order of the tests matters. "KTW Repeater" has to be matched before the 'K' rule, which
// would make it a controller, and the 'B' rule applies only to text without "Whelen". Names are
// otherwise compared whole, so "Orvalent-NX5" matches none of them and ends as a voice siren.
StatusFamily StatusFamilyForUnitType(std::string_view type) {
  if (type == "Orvalent-NX400" || type == "Orvalent-NX35" || type == "LN300") return StatusFamily::kNx400Detail;
  if (type == "Orvalent-NX" || type == "Orvalent-PA") return StatusFamily::kOrvalent;
  if (type == "Orvalent-NXBRU") return StatusFamily::kNxbru;
  if (type == "KTW Repeater") return StatusFamily::kRepeater;
  if ((type.empty() || type[0] != 'K') && type.find("Whelen") == std::string_view::npos) {
    if (!type.empty() && type[0] == 'B') return StatusFamily::kBaseUnit;
    return type == "DIV-800" ? StatusFamily::kDigitalRadio : StatusFamily::kVoiceSiren;
  }
  return StatusFamily::kController;
}

int32_t OpenStatusWindow(HWND parent) {
  auto rec = std::make_unique<RtuRecord>();
  // SelectedRtu counts from 0 and records from 1, so a selection of 3 reads RTU 4. When the read
  // fails, no window is closed and StatusWindowParent keeps its old value.
  if (!ReadRtu(SelectedRtu + 1, *rec)) return 0;
  StatusWindowParent = parent;
  const StatusFamily family = StatusFamilyForUnitType(platform::FieldText(rec->unitType, sizeof rec->unitType));
  for (uint32_t f = 0; f < static_cast<uint32_t>(StatusFamily::kCount); ++f) {
    const HWND window = StatusWindowHandle(static_cast<StatusFamily>(f));
    if (static_cast<StatusFamily>(f) != family && window != nullptr) {
      // The request is posted, so the other windows handle it when messages are next pumped, not
      // before this loop goes on. The wanted family's own window is left open.
      PostMessage(window, WM_COMMAND, kStatusWindowClose, 0);
    }
  }
  return OpenFamilyStatusWindow(family, StatusWindowParent);
}

uint32_t FunctionNameCount(std::string_view type) {
  // The exact name comes first because the substring test below would also match it and give 50.
  if (type == "Orvalent-NX") return 200;
  if (type.find("Orvalent") != std::string_view::npos) return 50;
  if ((!type.empty() && type[0] == 'K') || type.find("Whelen") != std::string_view::npos) return 6;
  return type == "DIV-800" ? 6 : 200;
}

std::vector<FunctionChoice> FunctionChoices(const BaseRecord& settings, uint32_t nameCount) {
  std::vector<FunctionChoice> choices;
  for (uint32_t i = 0; i < nameCount && i < kFunctionCodes; ++i) {
    // Stored names skip the codes 51 to 60: index 49 gives code 50, index 50 gives 61 and index
    // 199 gives 210, which still fits the byte.
    choices.push_back({StoredFunctionName(settings, i + 1), static_cast<uint8_t>(i < 50 ? i + 1 : i + 11)});
  }
  for (uint8_t code : {kCodeMasterReset, kCodeQuietTest, kCodeCancel}) {
    choices.push_back({u_strings[SpecialFunctionNameSlot(code)], code});
  }
  if (nameCount > 6) {
    for (uint8_t code : {kCodeWaveFile, kCodeTextToSpeech, kCodeLivePa, kCodeSignTimeSync}) {
      choices.push_back({u_strings[SpecialFunctionNameSlot(code)], code});
    }
  }
  return choices;
}

// Reverses the numbering of FunctionChoices: code 71 reads stored name 61. Special codes are
// looked up first, since some, such as 55 and 57, lie in the range where a code would otherwise be
// taken as a name number.
std::u16string QuickActivationName(const BaseRecord& settings, uint8_t code) {
  const int slot = SpecialFunctionNameSlot(code);
  if (slot >= 0) return u_strings[slot];
  if (code == 60) return u" ";
  return StoredFunctionName(settings, code > 60 ? code - 10u : code);
}

ActivationRecord BuildQuickActivation(const BaseRecord& settings, uint8_t code, uint32_t virtualNumber,
                                      std::u16string_view text) {
  ActivationRecord rec{};
  rec.function = code;
  // The text is used for these two codes only, cut to 255 or 1022 characters; for other codes it
  // is ignored.
  if (code == kCodeWaveFile) {
    platform::CopyA(rec.wavePath, sizeof rec.wavePath, platform::U16ToCp1252(text.substr(0, 255)));
  } else if (code == kCodeTextToSpeech) {
    platform::CopyU16(rec.speechText, sizeof rec.speechText, text.substr(0, 1022));
  }
  AddDestination(rec, kDestinationRtu, virtualNumber);
  rec.flags = kActivationHasDestinations;
  rec.hotKey = 0;
  SetActivationName(rec, QuickActivationName(settings, code));
  return rec;
}

void SendQuickActivation(HWND dialog, const ActivationRecord& record) {
  // Live PA does not reach ActivateRecord from here: the request either is refused or goes to the
  // public-address window with the record.
  if (record.function == kCodeLivePa) {
    if (IsClientStation) {
      platform::MessageBoxU16(dialog, u_strings[356], u_strings[30], MB_OK | MB_ICONEXCLAMATION);
    } else {
      OpenPublicAddressDialog(dialog, &record, nullptr);
    }
    return;
  }
  ActivateRecord(dialog, record, 0);
}

uint32_t ActivateFunctionOnRtu(HWND window, uint8_t code, uint32_t number, const char16_t* name) {
  auto rec = std::make_unique<ActivationRecord>();
  *rec = {};
  // With a base of 300, 300 is the all-call, 301 to 316 are zones 1 to 16, and 317 is again
  // treated as an RTU number.
  if (number >= GroupAddressBase && number <= GroupAddressBase + 16) {
    if (number == GroupAddressBase) {
      AddDestination(*rec, kDestinationAllCall, 0);
    } else {
      AddDestination(*rec, kDestinationZoneA, number - GroupAddressBase);
    }
  } else {
    // Records address RTUs by virtual number, so the actual number is converted here;
    // BuildQuickActivation is given the virtual number directly.
    AddDestination(*rec, kDestinationRtu, VirtualSiteNumberOf(number));
  }
  rec->function = code;
  rec->flags = kActivationHasDestinations | (Settings().repeatAllCall ? kActivationRepeatAllCall : 0);
  rec->hotKey = 0;
  SetActivationName(*rec, name != nullptr ? std::u16string_view(name) : std::u16string_view());
  return ActivateRecord(window, *rec, 0);
}
