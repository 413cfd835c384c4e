#include <cstring>
#include <string>

#include "platform/text.h"
#include "station/activation/activate_record.h"
#include "station/activation/activation_templates.h"
#include "station/activation/side_output_stand_ins.h"
#include "station/api/api_state.h"
#include "station/core/station_globals.h"
#include "station/core/ui_strings.h"
#include "station/link/stand_in_journal.h"
#include "station/logs/system_log.h"
#include "station/network/remote_requests.h"

platform::CriticalSection RemoteRequestLock;
ActivationRecord PreparedActivation;
RemoteActivationRequest SharedActivationRequest;
RemotePollRequest SharedPollRequest;
RemoteDataRequest SharedDataRequest;

namespace {

constexpr int kTextActivate = 14;
constexpr int kTextHotkey = 15;
constexpr int kTextTemplate = 590;
constexpr int kTextRestApi = 885;
constexpr int kTextClient = 927;
constexpr int kTextCloud = 1036;
constexpr int kTextModbus = 1047;
constexpr uint8_t kFunctionPublicAddress = 58;  // ':'

void LogAction(uint32_t action, uint32_t index, uint32_t kind, const std::string& sourceName) {
  const std::u16string word = RemoteSourceWord(kind);
  const std::u16string name = platform::Cp1252ToU16(sourceName.substr(0, 50));
  std::u16string line;
  if (action == kRemoteActionActivate) {
    line = platform::FormatW(u"%s %s %s", word, std::u16string(u_strings[kTextActivate]), name);
  } else {
    const int text = action == kRemoteActionHotKey ? kTextHotkey : kTextTemplate;
    line = platform::FormatW(u"%s %s #%d %s", word, std::u16string(u_strings[text]), static_cast<int>(index + 1),
                             name);
  }
  WriteSystemLog(1, 0, line.c_str());
}

// Runs one activation action with its own record and source.
void RunActivationAction(uint32_t action, uint32_t index, const ActivationRecord* record, uint32_t kind,
                         const std::string& sourceName) {
  switch (action) {
    case kRemoteActionActivate: {
      LogAction(action, index, kind, sourceName);
      ActivateRecord(nullptr, *record, kActivateInDemoMode);
      return;
    }
    case kRemoteActionHotKey: {
      LogAction(action, index, kind, sourceName);
      if (index >= kHotKeyCount) return;
      auto copy = std::make_unique<ActivationRecord>(HotKeyTable[index]);
      {
        platform::CriticalSectionLock lock(RemoteRequestLock);
        PreparedActivation = *copy;
      }
      if (copy->function == kFunctionPublicAddress) {
        OpenPublicAddressDialog(MainWindow, copy.get(), nullptr);
      } else {
        ActivateRecord(nullptr, *copy, kActivateInDemoMode);
      }
      return;
    }
    case kRemoteActionTemplate:
      LogAction(action, index, kind, sourceName);
      ActivateTemplate(nullptr, index, kActivateInDemoMode);
      return;
    default:
      return;
  }
}

std::string SourceNameOf(const RemoteActivationRequest& request) {
  return std::string(request.sourceName, strnlen(request.sourceName, sizeof request.sourceName));
}

}  // namespace

std::u16string RemoteSourceWord(uint32_t kind) {
  switch (kind) {
    case kRemoteSourceModbus: return u_strings[kTextModbus];
    case kRemoteSourceRestApi: return u_strings[kTextRestApi];
    case kRemoteSourceCloud: return u_strings[kTextCloud];
    default: return u_strings[kTextClient];
  }
}

bool PostRemoteOrder(std::unique_ptr<RemoteOrder> order) {
  if (order == nullptr) return false;
  if (order->sourceName.size() > 50) order->sourceName.resize(50);
  {
    platform::CriticalSectionLock lock(RemoteRequestLock);
    if (order->record != nullptr) PreparedActivation = *order->record;
    SharedActivationRequest.sourceKind = order->sourceKind;
    std::memset(SharedActivationRequest.sourceName, 0, sizeof SharedActivationRequest.sourceName);
    std::memcpy(SharedActivationRequest.sourceName, order->sourceName.data(), order->sourceName.size());
  }
  return platform::PostOwned(MainWindow, kRemoteOrderMessage, 0, std::move(order)) != 0;
}

void RunRemoteOrder(std::unique_ptr<RemoteOrder> order) {
  if (order == nullptr) return;
  if (order->action == kRemoteActionActivate && order->record == nullptr) return;
  SetPendingEventId(order->eventId);
  RunActivationAction(order->action, order->index, order->record.get(), order->sourceKind, order->sourceName);
}

void RunRemoteRequest(uintptr_t requestData, uint32_t action) {
  switch (action) {
    case kRemoteActionActivate:
    case kRemoteActionHotKey:
    case kRemoteActionTemplate: {
      // The shared records may be replaced by a later request at any time:
      // run copies taken under the lock.
      std::unique_ptr<ActivationRecord> record;
      uint32_t kind = 0;
      std::string name;
      {
        platform::CriticalSectionLock lock(RemoteRequestLock);
        if (action == kRemoteActionActivate) record = std::make_unique<ActivationRecord>(PreparedActivation);
        kind = SharedActivationRequest.sourceKind;
        name = SourceNameOf(SharedActivationRequest);
      }
      RunActivationAction(action, static_cast<uint32_t>(requestData), record.get(), kind, name);
      return;
    }
    default:
      // Stand-in: the control-station link's actions replace this.
      RecordStandInCall("RunRemoteRequest(" + std::to_string(action) + ")");
      return;
  }
}
