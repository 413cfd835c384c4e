#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/text.h"
#include "station/activation/activate_record.h"
#include "station/activation/activation_repeats.h"
#include "station/activation/activation_templates.h"
#include "station/activation/side_output_services.h"
#include "station/audio/tone_transmission.h"
#include "station/core/base_record.h"
#include "station/core/channel_settings.h"
#include "station/core/error_log.h"
#include "station/core/record_files.h"
#include "station/core/station_globals.h"
#include "station/core/ui_strings.h"
#include "station/link/channel_ports.h"
#include "station/link/link_frame.h"
#include "station/link/outgoing_queue.h"
#include "station/link/polling.h"
#include "station/link/rtu_commands.h"
#include "station/link/tcp_channel.h"
#include "station/logs/system_log.h"
#include "station/network/ip_link.h"
#include "station/logs/io_board_services.h"
#include "station/network/remote_requests.h"
#include "station/rtuconfig/rtu_file_sync.h"
#include "station/rtuconfig/rtu_programming.h"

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
constexpr int kTextSendData = 826;  // empty in the built-in table
constexpr int kTextClientPollRequest = 827;
constexpr int kTextClientPollAll = 828;
constexpr int kTextClientProgramRtu = 829;
constexpr int kTextClientGeneralParameters = 830;
constexpr int kTextClientClearCounters = 831;
constexpr int kTextClientCancelPoll = 832;
constexpr int kTextClientBaseUpdate = 833;
constexpr uint8_t kFunctionPublicAddress = 58;  // ':'

const SettingsUpdateHooks* g_settingsHooks = nullptr;
const RemoteOrderHooks* g_orderHooks = nullptr;

std::u16string Text(int slot) { return std::u16string(u_strings[slot]); }
std::u16string WideName(const std::string& name) { return platform::Cp1252ToU16(name.substr(0, 50)); }

// "%s %s": a text and the source name.
void LogTextAndSource(const std::u16string& text, const std::string& name) {
  WriteSystemLog(1, 0, platform::FormatW(u"%s %s", text, WideName(name)).c_str());
}
// "%s %03d %s": a text, an RTU or destination number and the source name.
void LogNumberAndSource(const std::u16string& text, uint32_t number, const std::string& name) {
  WriteSystemLog(1, 0, platform::FormatW(u"%s %03d %s", text, static_cast<int>(number), WideName(name)).c_str());
}

template <size_t N>
std::string NameField(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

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

std::string SourceNameOf(const RemoteActivationRequest& request) { return NameField(request.sourceName); }

// The source of actions 8, 9, 10 and 20: the activation request's name.
std::string ActivationSourceName() {
  platform::CriticalSectionLock lock(RemoteRequestLock);
  return SourceNameOf(SharedActivationRequest);
}
std::string PollSourceName() {
  platform::CriticalSectionLock lock(RemoteRequestLock);
  return NameField(SharedPollRequest.sourceName);
}

// The time of day as five characters of hours and minutes ("07:05").
std::string HoursMinutes(uint32_t hour, uint32_t minute) {
  char text[8];
  std::snprintf(text, sizeof text, "%02u:%02u", hour % 100, minute % 100);
  return text;
}

// Step 5 of a settings update: a daily poll time already passed today is
// marked done with the current time, so that it does not fire again today.
void MarkPassedPollTimes(BaseRecord& settings) {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  const std::string current = HoursMinutes(now.wHour, now.wMinute);
  MarkPassedLegacyPollTimes(settings);
  for (int i = 0; i < 4; ++i) {
    // The scheduler works from autoPollTimes: one earlier today stays quiet
    // even inside its firing window.
    const AutoPollTime& daily = settings.autoPollTimes[i];
    if (daily.enabled != 0 && HoursMinutes(daily.time.wHour, daily.time.wMinute).compare(current) < 0) {
      DailyPollFired[i] = 1;
    }
  }
}

}  // namespace

void MarkPassedLegacyPollTimes(BaseRecord& settings) {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  const std::string current = HoursMinutes(now.wHour, now.wMinute);
  for (int i = 0; i < 4; ++i) {
    const std::string time = platform::FieldText(settings.legacyPollTimeText[i], sizeof settings.legacyPollTimeText[i]);
    if (time.compare(current) < 0) {
      std::memset(settings.legacyPollDoneText[i], 0, sizeof settings.legacyPollDoneText[i]);
      std::memcpy(settings.legacyPollDoneText[i], current.data(), current.size());
    }
  }
}

namespace {

// Action 2: the settings record a client station sent replaces the station's.
void ReplaceSettings(const BaseRecord* received) {
  if (received == nullptr || ActiveSettings == nullptr) return;
  const std::string name = PollSourceName();
  // The older client passwords and addresses stay cleared: the access list
  // holds the clients, and a record from a client must not bring them back.
  auto record = std::make_unique<BaseRecord>(*received);
  std::memset(record->legacyClientPasswords, 0, sizeof record->legacyClientPasswords);
  std::memset(record->legacyClientAddresses, 0, sizeof record->legacyClientAddresses);
  // 1: base.dat is replaced whole through a temporary file; when it cannot
  // be written, the active settings stay as they are.
  BaseRecord* toWrite = record.get();
  if (write_base(&toWrite) != kBaseRecordSize) {
    LOG_ERROR("base.dat could not be written: the settings from a client station were not taken");
    return;
  }
  // 2-3.
  const bool kindChanged = record->ipServerKind != ActiveSettings->ipServerKind;
  {
    platform::CriticalSectionLock hold(ActiveSettingsLock);
    std::memcpy(ActiveSettings, record.get(), kBaseRecordSize);
  }
  BaseRecord& s = *ActiveSettings;
  // 4: the working copies other modules keep of the record.
  if (g_settingsHooks != nullptr && g_settingsHooks->takePollingValues != nullptr) {
    g_settingsHooks->takePollingValues(s);
  }
  RtuCount = DeriveRtuCount(s);
  LoadOwnStationNumber();
  GroupAddressBase = DeriveGroupAddressBase(s);
  // 5.
  MarkPassedPollTimes(s);
  // 6: the channels follow the new record (a running tone transmission keeps
  // its ports until it ends).
  OpenChannelPortsAfterTones(0);
  for (int32_t c = 0; c < static_cast<int32_t>(kChannelCount); ++c) {
    if (s.channels[c].mode == kChannelTcp) {
      OpenTcpChannel(MainWindow, c);
    } else {
      CloseTcpChannel(c);
    }
  }
  SyncRtuFile();
  // 7.
  RefreshSettingsWindows();
  RefreshMainWindowState();
  // 8-9.
  LogTextAndSource(Text(kTextClientBaseUpdate), name);
  if (kindChanged) ReloadIpClientLibrary(3, 1);
}

RtuBitMap MapOf(const uint8_t (&bits)[64]) {
  RtuBitMap map{};
  std::memcpy(map.bytes, bits, sizeof map.bytes);
  return map;
}

// Action 6: a poll of one RTU (or of a bit map of RTUs); anything outside
// 1..RtuCount ends silently, so an all-call or zone poll of a client is
// ignored unless the RTU count reaches that number.
void RunPoll() {
  auto request = std::make_unique<RemotePollRequest>();
  {
    platform::CriticalSectionLock lock(RemoteRequestLock);
    *request = SharedPollRequest;
  }
  if (request->destination < 1 || request->destination > RtuCount) return;
  const std::string name = NameField(request->sourceName);
  LogNumberAndSource(Text(kTextClientPollRequest), request->destination, name);
  const RtuBitMap map = MapOf(request->bitMap);
  PollRtu(request->destination, request->useBitMap != 0 ? &map : nullptr, 0);
}

// Action 7: an activation with voice messages; no repeat of an earlier
// activation runs on.
void RunMessageActivation() {
  auto request = std::make_unique<RemoteActivationRequest>();
  {
    platform::CriticalSectionLock lock(RemoteRequestLock);
    *request = SharedActivationRequest;
  }
  LogNumberAndSource(RemoteSourceWord(request->sourceKind), request->destination, SourceNameOf(*request));
  DriveHotkeyRelays(-1);
  std::memset(&RepeatActivation, 0, sizeof RepeatActivation);
  const RtuBitMap map = MapOf(request->bitMap);
  const uint8_t repeat = ActiveSettings != nullptr ? static_cast<uint8_t>(ActiveSettings->repeatAllCall) : 0;
  SendMessageActivation(static_cast<uint8_t>(request->function & 0xFF), request->destination, request->voiceMessages,
                        repeat, request->oneWay, request->useBitMap != 0 ? &map : nullptr);
}

// Action 8: programs the RTU at that index as if the operator had selected it.
void RunProgramRtu(uint32_t index) {
  if (index >= RtuCount) return;
  LogNumberAndSource(Text(kTextClientProgramRtu), index + 1, ActivationSourceName());
  const uint32_t previous = SelectedRtu;
  SelectedRtu = index;
  ProgramRtu(nullptr);
  SelectedRtu = previous;
}

// Action 54: a poll of all RTUs through the station's standing request.
void RunPollAll() {
  LogTextAndSource(Text(kTextClientPollAll), PollSourceName());
  PurgeNonActivationFrames();
  PollRtus(&StandingPollRequest);
}

// Action 58: raw data to an RTU. The length comes from the client: one past
// the record's data field ends the action.
void RunSendData() {
  auto request = std::make_unique<RemoteDataRequest>();
  {
    platform::CriticalSectionLock lock(RemoteRequestLock);
    *request = SharedDataRequest;
  }
  if (request->length > sizeof request->data) {
    LOG_ERROR("A client station's data request longer than 256 bytes was dropped");
    return;
  }
  LogTextAndSource(Text(kTextSendData), NameField(request->sourceName));
  const RtuBitMap map = MapOf(request->bitMap);
  SendRtuData(static_cast<int32_t>(request->destination), request->data, request->length, request->synthetic,
              request->useBitMap != 0 ? &map : nullptr);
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
  if (g_orderHooks != nullptr && g_orderHooks->takeEventId != nullptr) g_orderHooks->takeEventId(order->eventId);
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
    case kRemoteActionBaseUpdate:
      ReplaceSettings(reinterpret_cast<const BaseRecord*>(requestData));
      return;
    case kRemoteActionPoll:
      RunPoll();
      return;
    case kRemoteActionMessageActivate:
      RunMessageActivation();
      return;
    case kRemoteActionProgramRtu:
      RunProgramRtu(static_cast<uint32_t>(requestData));
      return;
    case kRemoteActionGeneralParameters: {
      const uint32_t number = static_cast<uint32_t>(requestData);
      LogNumberAndSource(Text(kTextClientGeneralParameters), number, ActivationSourceName());
      SendGeneralParameters(static_cast<int32_t>(number));
      return;
    }
    case kRemoteActionClearCounters: {
      const uint32_t number = static_cast<uint32_t>(requestData);
      LogNumberAndSource(Text(kTextClientClearCounters), number, ActivationSourceName());
      SendClearCounters(static_cast<int32_t>(number));
      return;
    }
    case kRemoteActionCancelPoll:
      LogTextAndSource(Text(kTextClientCancelPoll), ActivationSourceName());
      PurgeNonActivationFrames();
      return;
    case kRemoteActionPollAll:
      RunPollAll();
      return;
    case kRemoteActionSendData:
      RunSendData();
      return;
    default:
      return;
  }
}

void SetSettingsUpdateHooks(const SettingsUpdateHooks* hooks) { g_settingsHooks = hooks; }
void SetRemoteOrderHooks(const RemoteOrderHooks* hooks) { g_orderHooks = hooks; }
const SettingsUpdateHooks* SettingsUpdateHooksInUse() { return g_settingsHooks; }

bool RefreshSettingsWindows() {
  if (g_settingsHooks == nullptr || g_settingsHooks->refreshSettingsWindows == nullptr) return false;
  g_settingsHooks->refreshSettingsWindows();
  return true;
}
