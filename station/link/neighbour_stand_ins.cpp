/*
 * Defines the same functions as neighbour_services.cpp, so one program can link only one of the
 * two. Registered hooks and tables are called in the same way, but a call that finds none is
 * written to the journal with RecordStandInCall, as a short text with its main arguments. Progress
 * lines for an open window are journalled as well as delivered. Window handles are shared between
 * threads under a mutex, and the IP destination lists fill from the front.
 */
#include "station/link/neighbour_stand_ins.h"

#include <memory>
#include <mutex>
#include <string>

#include "platform/text.h"
#include "station/core/api_publisher_table.h"
#include "station/core/station_globals.h"
#include "station/link/rtu_replies.h"
#include "station/core/stand_in_journal.h"

namespace {

std::mutex g_windowsMutex;
HWND g_windows[static_cast<size_t>(LinkWindow::kCount)] = {};

const char* WindowName(LinkWindow window) {
  // The names stand in the order of LinkWindow and are picked by its value: kSendMessage is 8 and
  // gives "SendMessage". A window inserted in the enum needs its name at the same position here,
  // or the names after it shift.
  static const char* const kNames[] = {"SiteMap", "Intercom",    "DigitalVoice", "RtuList",  "FirmwareUpdate",
                                       "RemoteStationList", "IpLink1", "IpLink2", "SendMessage", "HotKeys",
                                       "ManualActivation", "Config",  "Program",     "ProgramEntry", "Staging"};
  const size_t i = static_cast<size_t>(window);
  // The limit comes from the array itself, so a window added without a name shows as "?" instead
  // of reading past the end.
  return i < sizeof kNames / sizeof kNames[0] ? kNames[i] : "?";
}

std::string Num(uint64_t n) { return std::to_string(n); }

// A decoder that is not built yet: records the reply and completes the
// waiting entry that it answers. The status decoders leave that to the
// receive tick, which completes a poll once every channel has heard the reply.
void Recorded(const char* name, const DecodedLinkFrame* frame, uint32_t unit) {
  // Unit 7 with a kind-17 frame gives "HandleDigitalVoiceList(7, kind 17)". A null frame is
  // written as kind 0.
  RecordStandInCall(std::string(name) + "(" + Num(unit) + ", kind " + Num(frame != nullptr ? frame->info[0] : 0) + ")");
}
void Decoded(const char* name, const DecodedLinkFrame* frame, uint32_t unit) {
  // The journal entry comes first, so it stands ahead of anything that completing the reply sets
  // off.
  Recorded(name, frame, unit);
  if (frame != nullptr) CompleteAwaitedReply(*frame);
}

}  // namespace

// ---- Program shell ----

HWND LinkWindowHandle(LinkWindow window) {
  std::lock_guard<std::mutex> lock(g_windowsMutex);
  const size_t i = static_cast<size_t>(window);
  return i < static_cast<size_t>(LinkWindow::kCount) ? g_windows[i] : nullptr;
}

void SetLinkWindowHandle(LinkWindow window, HWND hwnd) {
  std::lock_guard<std::mutex> lock(g_windowsMutex);
  const size_t i = static_cast<size_t>(window);
  if (i < static_cast<size_t>(LinkWindow::kCount)) g_windows[i] = hwnd;
}

void PostToLinkWindow(LinkWindow window, UINT msg, WPARAM wParam, LPARAM lParam) {
  const HWND hwnd = LinkWindowHandle(window);
  // The handle was copied out under the mutex, which is free again here; the window may still
  // close before the message is handled.
  if (hwnd != nullptr) PostMessage(hwnd, msg, wParam, lParam);
}

void AppendProgressLine(LinkWindow window, const char16_t* text) {
  const HWND hwnd = LinkWindowHandle(window);
  if (hwnd == nullptr) return;
  const char16_t* line = text != nullptr ? text : u"";
  // Written before the window test below, so a line for an open window without a progress list
  // appears in the journal although it is not delivered. A line for a closed window leaves no
  // entry.
  RecordStandInCall(std::string("Progress(") + WindowName(window) + ", " + platform::U16ToUtf8(line) + ")");
  if (window == LinkWindow::kHotKeys || window == LinkWindow::kManualActivation || window == LinkWindow::kSendMessage ||
      window == LinkWindow::kDigitalVoice) {
    if (platform::IsUiThread()) {
      SendMessage(hwnd, kProgressLineMessage, 0, reinterpret_cast<LPARAM>(line));
    } else {
      // The caller's text may be gone by the time the message is handled, so a copy travels with
      // it. wParam 1 tells the receiver to take ownership, while 0 above means the text is only
      // lent for the call.
      platform::PostOwned(hwnd, kProgressLineMessage, 1, std::make_unique<std::u16string>(line));
    }
  }
}

bool IsDemoModeOn() { return DemoMode.load() != 0; }


// ---- RTU configuration ----

namespace {
const RtuListHooks* g_rtuListHooks = nullptr;  // UI thread
}  // namespace

void RegisterRtuListHooks(const RtuListHooks* hooks) { g_rtuListHooks = hooks; }

void UpdateRtuListRow(uint32_t index, const RtuRecord* rec, uint32_t select) {
  if (g_rtuListHooks != nullptr && g_rtuListHooks->updateRow != nullptr) {
    g_rtuListHooks->updateRow(index, rec, select);
    // Leaving here keeps the journal to calls that no hook took. A table whose slot is null falls
    // through and is recorded like a missing table.
    return;
  }
  RecordStandInCall("UpdateRtuListRow(" + Num(index) + ", " + Num(select) + ")");
}
void UpdateRtuListSignal(uint32_t number, const RtuRecord* rec) {
  if (g_rtuListHooks != nullptr && g_rtuListHooks->updateSignal != nullptr) {
    g_rtuListHooks->updateSignal(number, rec);
    return;
  }
  RecordStandInCall("UpdateRtuListSignal(" + Num(number) + ")");
}
void SelectRtuListRow(uint32_t index) {
  if (g_rtuListHooks != nullptr && g_rtuListHooks->selectRow != nullptr) {
    g_rtuListHooks->selectRow(index);
    return;
  }
  RecordStandInCall("SelectRtuListRow(" + Num(index) + ")");
}

// ---- Status families ----

// ---- Audio and voice ----

std::atomic<const uint8_t*> AudioStreamBuffer{nullptr};
namespace {
DigitalVoiceListHandler g_digitalVoiceList = nullptr;  // UI thread
}  // namespace

void SetDigitalVoiceListHandler(DigitalVoiceListHandler handler) { g_digitalVoiceList = handler; }

void HandleDigitalVoiceList(DecodedLinkFrame* frame, uint32_t unit, RtuRecord* rec) {
  if (g_digitalVoiceList != nullptr) return g_digitalVoiceList(frame, unit, rec);
  // Completing the awaited reply here keeps the queue from waiting for an answer that has already
  // come.
  Decoded("HandleDigitalVoiceList", frame, unit);
}

// ---- Remote API ----

int32_t PublishRtuStatus(uint32_t number) {
  if (const ApiPublisherTable* t = ApiPublishers(); t != nullptr && t->rtuStatus != nullptr) return t->rtuStatus(number);
  RecordStandInCall("PublishRtuStatus(" + Num(number) + ")");
  return 0;
}
void PublishResetRtus(const uint32_t numbers[512]) {
  if (const ApiPublisherTable* t = ApiPublishers(); t != nullptr && t->resetRtus != nullptr) {
    return t->resetRtus(numbers);
  }
  // Null is tested on this path only; a registered publisher gets the pointer as it came.
  if (numbers == nullptr) return;
  // Counts up to the first 0 and at most 512, so a full array needs no end mark: {3, 9, 0, ...} is
  // recorded as "PublishResetRtus(2)".
  uint32_t count = 0;
  while (count < 512 && numbers[count] != 0) ++count;
  RecordStandInCall("PublishResetRtus(" + Num(count) + ")");
}

// ---- Station networking ----

uint16_t IpLinkDestinationList[kIpDestinations] = {};
uint16_t IpLinkAudioDestinationList[kIpDestinations] = {};

namespace {
int32_t AddTo(uint16_t* list, uint32_t number) {
  for (uint32_t i = 0; i < kIpDestinations; ++i) {
    // This test comes before the one for a free place, so a number already listed is refused, and
    // so is 0, which matches the first free place. A full list also returns 0, so the caller
    // cannot tell the cases apart.
    if (list[i] == number) return 0;
    if (list[i] == 0) {
      list[i] = static_cast<uint16_t>(number);
      return 1;
    }
  }
  return 0;
}
}  // namespace

int32_t AddIpDataDestination(uint32_t number) { return AddTo(IpLinkDestinationList, number); }
int32_t AddIpAudioDestination(uint32_t number) { return AddTo(IpLinkAudioDestinationList, number); }
namespace {
std::atomic<const IpLinkStatusHooks*> g_ipLinkStatus{nullptr};
}  // namespace

void SetIpLinkStatusHooks(const IpLinkStatusHooks* hooks) { g_ipLinkStatus.store(hooks); }

void UpdateIpLinkStatus(const IpLinkRecord* record) {
  // The pointer is read once, so the table that was tested is the one that is called.
  if (const IpLinkStatusHooks* h = g_ipLinkStatus.load()) return h->update(record);
  RecordStandInCall("UpdateIpLinkStatus");
}

bool HasIpServer1Address() {
  const IpLinkStatusHooks* h = g_ipLinkStatus.load();
  // Without hooks the answer is false, and no journal entry is made.
  return h != nullptr && h->hasServer1Address();
}

