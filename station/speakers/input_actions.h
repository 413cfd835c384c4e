// The actions an IP speaker unit's input starts when the unit reports it as
// fired (orvalent.ini, station/speakers/orvalent_ini.h): event 82, the input's
// change time, an alarm sound, a mass-notification template message, an
// activation template and an intercom call request. The three decoders
// (Orvalent-NX/-PA, NXBRU, NX400) share one routine and differ only in the
// rules they pass.
//
// The input byte of a reply names the input that fired since the unit's last
// report, so every reply that carries an input runs its actions once, the
// same input reported again included (an exact repeat of a frame never gets
// here: the link's duplicate filter drops it). Nothing is activated inside
// the receive tick: the template message, the activation template and the
// call request are posted, in that order, to a window of this module and run
// once the tick has stored the record. UI thread.
#pragma once

#include <cstdint>

#include "platform/messages.h"
#include "platform/win_types.h"

struct RtuRecord;

// What differs between the families.
struct InputActionRules {
  // Event 82 with sub-code n is logged for the firing itself.
  bool logFiring;
  // The change time, the alarm sound and the call request are for inputs
  // 1..localInputs only.
  uint8_t localInputs;
  // Any other input number runs nothing at all and counts as none.
  bool localInputsOnly;
  // The change time of input n (1..localInputs) in the record; null: the IP
  // unit's input change time n of the record's change times.
  SYSTEMTIME* (*changeTime)(RtuRecord& rec, uint8_t n);
};
// Orvalent-NX / -PA: event 82, six local inputs, templates for any n.
inline constexpr InputActionRules kOrvalentInputRules{true, 6, false, nullptr};
// NX400 family: event 82, four local inputs, templates for any n.
inline constexpr InputActionRules kNx400InputRules{true, 4, false, nullptr};

// Runs the input actions for the input byte of one reply of RTU number (1..512;
// another number runs nothing); an input of 0 runs nothing. now is the reply's
// local time. In the tick: event
// 82, the change time, the alarm sound (longer than 3 characters: '\' read as
// '/', played without waiting, dropped while a sound plays, a missing file
// giving the default event sound) and the read of call_request<n>. Posted:
// SendInputTemplateMessage, ActivateInputTemplate, and with call_request<n>
// "yes" (any case) the call request.
void RunInputActions(uint32_t number, RtuRecord& rec, uint8_t input, const SYSTEMTIME& now,
                     const InputActionRules& rules);

// Reads activation_template<input> of the RTU's section (UTF-16, default
// empty); when it is not empty runs it with ActivateTemplate(name, 0, 0) and
// returns its result, else 0. The record is not used.
uint32_t ActivateInputTemplate(uint32_t number, const RtuRecord* rec, uint8_t input);

// The call request of an input: CallRequest of the RTU's map entry set to 1;
// with the intercom window open it is asked to take the focus
// (kTakeFocusMessage) and posted WM_USER+1 (number, 0), else the main window
// is posted WM_COMMAND 47 with lParam 1 (the intercom in its call-request form).
void RaiseCallRequest(uint32_t number);
// Posted to a window that is to take the keyboard focus (WM_SETFOCUS).
inline constexpr UINT kTakeFocusMessage = 0x0007;
// The intercom's main-menu command.
inline constexpr WPARAM kIntercomCommand = 47;

// Drops the posted actions not yet run (tests).
void ResetInputActionState();
