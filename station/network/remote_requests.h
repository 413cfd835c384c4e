// The requests that worker threads (the control-station link, the remote API,
// the Modbus slave, the cloud link) hand to the UI thread, and the executor
// that runs them there. A worker never drives the link or a window itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/messages.h"
#include "platform/sync.h"
#include "station/activation/activation_record.h"
#include "station/link/remote_request_records.h"

struct BaseRecord;

// To the main window: wParam a number or record, lParam the action code.
inline constexpr UINT kRemoteActionMessage = WM_USER + 9;
// To the main window: lParam a RemoteOrder the receiver takes over
// (platform::TakeOwned); wParam unused.
inline constexpr UINT kRemoteOrderMessage = WM_APP + 9;

// Who asked (the word that opens the action's log line).
inline constexpr uint32_t kRemoteSourceClient = 0;   // a client station over the link
inline constexpr uint32_t kRemoteSourceModbus = 1;
inline constexpr uint32_t kRemoteSourceRestApi = 2;
inline constexpr uint32_t kRemoteSourceCloud = 3;

// The remote actions (lParam of kRemoteActionMessage).
inline constexpr uint32_t kRemoteActionBaseUpdate = 2;        // wParam: a whole BaseRecord
inline constexpr uint32_t kRemoteActionPoll = 6;              // SharedPollRequest
inline constexpr uint32_t kRemoteActionMessageActivate = 7;   // SharedActivationRequest
inline constexpr uint32_t kRemoteActionProgramRtu = 8;        // RTU index
inline constexpr uint32_t kRemoteActionGeneralParameters = 9; // RTU number
inline constexpr uint32_t kRemoteActionClearCounters = 10;    // RTU number
inline constexpr uint32_t kRemoteActionActivate = 19;  // the prepared activation record
inline constexpr uint32_t kRemoteActionCancelPoll = 20;
inline constexpr uint32_t kRemoteActionPollAll = 54;
inline constexpr uint32_t kRemoteActionSendData = 58;  // SharedDataRequest
inline constexpr uint32_t kRemoteActionHotKey = 60;    // hot-key index
inline constexpr uint32_t kRemoteActionTemplate = 66;  // template index

// Guards the shared request records below between the threads that fill them
// and the UI thread, which copies a record out under it before it runs.
extern platform::CriticalSection RemoteRequestLock;
// The activation the last activate or poll request prepared (action 19).
extern ActivationRecord PreparedActivation;
extern RemoteActivationRequest SharedActivationRequest;
extern RemotePollRequest SharedPollRequest;
extern RemoteDataRequest SharedDataRequest;

// One accepted request with everything it needs, owned by the message that
// carries it, so that two quick requests both run, each with its own record,
// source and event identifier.
struct RemoteOrder {
  uint32_t action = 0;       // 19, 60 or 66
  uint32_t index = 0;        // 60: hot-key index, 66: template index
  uint32_t sourceKind = 0;   // kRemoteSource...
  std::string sourceName;    // 8-bit, at most 50 characters
  std::string eventId;       // the request's eventID (may be empty)
  std::unique_ptr<ActivationRecord> record;  // 19
};

// Any thread: notes the order in the shared records (PreparedActivation and
// the source of SharedActivationRequest) and posts it to MainWindow. False
// when it could not be posted (the order is then freed).
bool PostRemoteOrder(std::unique_ptr<RemoteOrder> order);

// UI thread: runs a posted order; the remote API takes the order's event
// identifier first (RemoteOrderHooks), so the activation's events carry it.
void RunRemoteOrder(std::unique_ptr<RemoteOrder> order);

// What running a posted order asks of the remote API, which registers it at
// start-up (RegisterRemoteOrderHooks, station/api/activation_requests.h).
// Without it (tests of the station's logic) the identifier is not kept.
struct RemoteOrderHooks {
  // The API's pending event identifier becomes id (PendingEventId).
  void (*takeEventId)(const std::string& id) = nullptr;
};
// The table stays the caller's; null removes it.
void SetRemoteOrderHooks(const RemoteOrderHooks* hooks);

// UI thread: one remote action (message kRemoteActionMessage: wParam, lParam).
// Each action copies the shared record it uses under RemoteRequestLock, logs
// who asked in the system log and runs the station's own operation; actions
// other than those above are ignored. Action 2 arrives by a send, its record
// kept alive by the sender meanwhile.
void RunRemoteRequest(uintptr_t requestData, uint32_t action);

// What a settings record from a client station (action 2) asks of the
// program shell, which registers it at start-up. Without it (tests of the
// station's logic, or before the shell starts) those steps are left out.
struct SettingsUpdateHooks {
  // Takes the shell's working copies from the new record: the "Continuous"
  // and "Quiet Test" automatic-poll switches and the two poll countdowns.
  void (*takePollingValues)(const BaseRecord& record) = nullptr;
  // WM_USER+1 to the open System Setup window, a repaint of the map window.
  void (*refreshSettingsWindows)() = nullptr;
};
// The table stays the caller's; null removes it.
void SetSettingsUpdateHooks(const SettingsUpdateHooks* hooks);
// The table registered, or null (also used by the merge of a peer's record).
const SettingsUpdateHooks* SettingsUpdateHooksInUse();

// The older daily poll times (legacyPollTimeText) already passed today get
// the current local time as their done mark (legacyPollDoneText).
void MarkPassedLegacyPollTimes(BaseRecord& settings);

// UI thread: WM_USER+1 to the open System Setup window and a repaint of the
// map window through the registered hooks (a new settings record, from a
// client station or, on a client station, from its server). False when no
// hooks are registered.
bool RefreshSettingsWindows();

// The word of a source kind ("Modbus", "Rest API", "CVNConnect", else "Client").
std::u16string RemoteSourceWord(uint32_t kind);
