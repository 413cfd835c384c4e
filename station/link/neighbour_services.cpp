/*
 * Connects the link to the windows and services above it. Window handles sit in one table behind a
 * mutex; posting and appending look the handle up first, so a closed window drops the message. The
 * RTU list, digital voice, remote API and IP link calls go through hooks or tables their owners
 * register, and a call with nothing registered ends in a harmless default. The IP destination
 * lists are plain arrays filled from the front, where 0 marks a free place.
 */
#include "station/link/neighbour_services.h"

#include <memory>
#include <mutex>
#include <string>

#include "platform/text.h"
#include "station/core/api_publisher_table.h"
#include "station/core/missing_service.h"
#include "station/core/station_globals.h"
#include "station/link/rtu_replies.h"

namespace {

std::mutex g_windowsMutex;
HWND g_windows[static_cast<size_t>(LinkWindow::kCount)] = {};

}  // namespace

// ---- Program shell ----

HWND LinkWindowHandle(LinkWindow window) {
  std::lock_guard<std::mutex> lock(g_windowsMutex);
  const size_t i = static_cast<size_t>(window);
  // A value outside the table, such as kCount itself, reads as a closed window instead of indexing
  // past the end.
  return i < static_cast<size_t>(LinkWindow::kCount) ? g_windows[i] : nullptr;
}

void SetLinkWindowHandle(LinkWindow window, HWND hwnd) {
  std::lock_guard<std::mutex> lock(g_windowsMutex);
  const size_t i = static_cast<size_t>(window);
  if (i < static_cast<size_t>(LinkWindow::kCount)) g_windows[i] = hwnd;
}

void PostToLinkWindow(LinkWindow window, UINT msg, WPARAM wParam, LPARAM lParam) {
  const HWND hwnd = LinkWindowHandle(window);
  if (hwnd != nullptr) PostMessage(hwnd, msg, wParam, lParam);
}

void AppendProgressLine(LinkWindow window, const char16_t* text) {
  const HWND hwnd = LinkWindowHandle(window);
  if (hwnd == nullptr) return;
  // Null becomes an empty line, because building a std::u16string from a null pointer is
  // undefined.
  const char16_t* line = text != nullptr ? text : u"";
  if (window == LinkWindow::kHotKeys || window == LinkWindow::kManualActivation || window == LinkWindow::kSendMessage ||
      window == LinkWindow::kDigitalVoice) {
    if (platform::IsUiThread()) {
      // SendMessage returns only after the window has handled the line, so the caller's own
      // pointer can go out uncopied. The mutex is already released here, so the window may call
      // LinkWindowHandle while it handles the line.
      SendMessage(hwnd, kProgressLineMessage, 0, reinterpret_cast<LPARAM>(line));
    } else {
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
  // Table and slot are tested separately, so a window may register hooks with some slots left
  // null.
  if (g_rtuListHooks != nullptr && g_rtuListHooks->updateRow != nullptr) {
    g_rtuListHooks->updateRow(index, rec, select);
  }
}
void UpdateRtuListSignal(uint32_t number, const RtuRecord* rec) {
  if (g_rtuListHooks != nullptr && g_rtuListHooks->updateSignal != nullptr) {
    g_rtuListHooks->updateSignal(number, rec);
  }
}
void SelectRtuListRow(uint32_t index) {
  if (g_rtuListHooks != nullptr && g_rtuListHooks->selectRow != nullptr) {
    g_rtuListHooks->selectRow(index);
  }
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
  // Without the voice service the answer has no reader; the awaited reply is
  // still completed so that the queue moves on.
  LogMissingService("HandleDigitalVoiceList");
  if (frame != nullptr) CompleteAwaitedReply(*frame);
}

// ---- Remote API ----

int32_t PublishRtuStatus(uint32_t number) {
  if (const ApiPublisherTable* t = ApiPublishers(); t != nullptr && t->rtuStatus != nullptr) return t->rtuStatus(number);
  LogMissingService("PublishRtuStatus");
  return 0;
}
void PublishResetRtus(const uint32_t numbers[512]) {
  if (const ApiPublisherTable* t = ApiPublishers(); t != nullptr && t->resetRtus != nullptr) {
    return t->resetRtus(numbers);
  }
  LogMissingService("PublishResetRtus");
}

// ---- Station networking ----

uint16_t IpLinkDestinationList[kIpDestinations] = {};
uint16_t IpLinkAudioDestinationList[kIpDestinations] = {};

namespace {
int32_t AddTo(uint16_t* list, uint32_t number) {
  // The scan ends at the number itself or at the first 0. With {12, 40, 0, ...}, adding 40 returns
  // 0 at index 1, and adding 7 fills index 2 and returns 1. The list must stay without gaps, or a
  // number behind a gap would be added twice. Number 0 is never stored, since it equals the free
  // place it meets.
  for (uint32_t i = 0; i < kIpDestinations; ++i) {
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

// Only the pointer is kept, so the hooks must outlive their registration.
void SetIpLinkStatusHooks(const IpLinkStatusHooks* hooks) { g_ipLinkStatus.store(hooks); }

void UpdateIpLinkStatus(const IpLinkRecord* record) {
  // One load serves both the test and the call, so a change of hooks on another thread cannot slip
  // a null in between.
  if (const IpLinkStatusHooks* h = g_ipLinkStatus.load()) return h->update(record);
  LogMissingService("UpdateIpLinkStatus");
}

bool HasIpServer1Address() {
  const IpLinkStatusHooks* h = g_ipLinkStatus.load();
  return h != nullptr && h->hasServer1Address();
}

