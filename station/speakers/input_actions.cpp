/*
 * Turns one reported input into its effects, split in two by the receive tick. RunInputActions
 * logs, stamps the change time and starts the sound at once, then copies the updated record into a
 * message to a window of its own. That window's procedure later sends the template message, runs
 * the activation template and raises the call request, in that order. The call request marks the
 * RTU in the map and goes to the intercom window, or to the main window when no intercom is open.
 */
#include "station/speakers/input_actions.h"

#include <algorithm>
#include <memory>
#include <string>

#include "platform/audio.h"
#include "station/activation/activation_templates.h"
#include "station/audio/input_options.h"
#include "station/controllers/decoder_helpers.h"
#include "station/core/event_sounds.h"
#include "station/core/rtu_map_state.h"
#include "station/core/rtu_record.h"
#include "station/core/station_globals.h"
#include "station/link/neighbour_services.h"
#include "station/logs/system_log.h"
#include "station/speakers/orvalent_ini.h"

namespace {

constexpr int32_t kInputActiveEvent = 82;
constexpr UINT kRunPostedActions = WM_USER + 1;
constexpr UINT kIntercomCallRequest = WM_USER + 1;

// The actions that run after the receive tick, with the record as the reply
// left it (the tick's working copy is gone by then).
struct PostedInputActions {
  uint32_t number;
  uint8_t input;
  bool callRequest;
  RtuRecord rec;
};

HWND actionWindow = nullptr;

LRESULT ActionWindowProc(HWND, UINT msg, WPARAM, LPARAM lParam) {
  if (msg != kRunPostedActions) return 0;
  // The message owns its action block, so taking it into a unique_ptr frees it when the handler
  // returns.
  const std::unique_ptr<PostedInputActions> a = platform::TakeOwned<PostedInputActions>(lParam);
  SendInputTemplateMessage(static_cast<int32_t>(a->number), &a->rec, a->input);
  ActivateInputTemplate(a->number, &a->rec, a->input);
  if (a->callRequest) RaiseCallRequest(a->number);
  return 0;
}

HWND ActionWindow() {
  // A destroyed window leaves a stale handle here, so it is checked and replaced before use.
  if (actionWindow == nullptr || !IsWindow(actionWindow)) {
    actionWindow = platform::CreateWindowHandle(ActionWindowProc);
  }
  return actionWindow;
}

bool IsYes(const std::string& value) {
  // Or-ing 0x20 folds letter case ('Y' 0x59 becomes 'y' 0x79); the length test comes first so that
  // no index runs past a short value.
  return value.size() == 3 && (value[0] | 0x20) == 'y' && (value[1] | 0x20) == 'e' && (value[2] | 0x20) == 's';
}

// The alarm sound of an input: never waits, never cuts another sound short.
void PlayAlarmSound(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  if (platform::IsWaveFilePlaying()) return;
  PlayWaveOrDefaultSound(path, platform::kPlayAsync | platform::kPlayNoStop);
}

}  // namespace

void RunInputActions(uint32_t number, RtuRecord& rec, uint8_t input, const SYSTEMTIME& now,
                     const InputActionRules& rules) {
  if (number == 0 || number > kMaxRtus) return;
  const bool local = input >= 1 && input <= rules.localInputs;
  // With localInputsOnly and 16 inputs, 17 becomes 0 and ends below; without it, input 9 of a
  // six-input unit goes on but skips the local block.
  const uint8_t reported = rules.localInputsOnly && !local ? 0 : input;
  if (reported == 0) return;

  if (rules.logFiring) LogSystemEvent(kInputActiveEvent, number, reported, &rec, 0, 0, nullptr);
  bool callRequest = false;
  if (local) {
    SYSTEMTIME* changed = rules.changeTime != nullptr ? rules.changeTime(rec, reported)
                                                      : &rec.changeTimes[kInputChangeTime0 + reported - 1];
    if (changed != nullptr) *changed = now;
    const std::string sound = OrvalentAudibleAlarm(number, reported);
    if (sound.size() > 3) PlayAlarmSound(sound);
    callRequest = IsYes(OrvalentCallRequest(number, reported));
  }
  auto posted = std::make_unique<PostedInputActions>();
  posted->number = number;
  posted->input = reported;
  posted->callRequest = callRequest;
  // Copied after the change time is set, so the posted actions see the new value.
  posted->rec = rec;
  platform::PostOwned(ActionWindow(), kRunPostedActions, 0, std::move(posted));
}

uint32_t ActivateInputTemplate(uint32_t number, const RtuRecord*, uint8_t input) {
  const std::u16string name = OrvalentActivationTemplate(number, input);
  if (name.empty()) return 0;
  return ActivateTemplate(name.c_str(), 0, 0);
}

void RaiseCallRequest(uint32_t number) {
  if (number == 0 || number > kMapStateEntries) return;
  // Map entries count from 0: RTU 4 is entry 3.
  EditRtuMapEntry(number - 1, [](RtuMapEntry& e) { e.callRequest = 1; });
  const HWND intercom = LinkWindowHandle(LinkWindow::kIntercom);
  if (intercom != nullptr && IsWindow(intercom)) {
    PostMessage(intercom, kTakeFocusMessage, 0, 0);
    PostMessage(intercom, kIntercomCallRequest, number, 0);
  } else {
    PostMessage(MainWindow, WM_COMMAND, kIntercomCommand, 1);
  }
}

void ResetInputActionState() {
  if (actionWindow != nullptr) platform::DestroyWindowHandle(actionWindow);
  actionWindow = nullptr;
}
