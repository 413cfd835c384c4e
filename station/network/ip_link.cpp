/*
 * Runs the connections to the IP message servers, each driven by messages to its own hidden
 * window. CreateIpLinkWindow ties a window to its record and sends WM_INITDIALOG, which resolves
 * the library and connects; the library then reports through WM_TIMER, where the link registers,
 * hands received messages to the dispatch or closes. The send messages wrap a payload with a
 * global destination list, which the caller fills beforehand. WM_CLOSE releases the client and
 * window but keeps the record for the next opening. Other threads see only copies of address and
 * state, so both should be changed through their setters.
 */
#include "station/network/ip_link.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "platform/audio.h"
#include "platform/clock.h"
#include "platform/dynlib.h"
#include "platform/files.h"
#include "platform/text.h"
#include "station/activation/side_output_services.h"
#include "station/audio/radio_audio.h"
#include "station/core/channel_settings.h"
#include "station/core/error_log.h"
#include "station/core/station_globals.h"
#include "station/core/ui_strings.h"
#include "station/link/neighbour_services.h"
#include "station/link/outgoing_queue.h"
#include "station/link/rtu_commands.h"
#include "station/logs/log_helpers.h"
#include "station/logs/system_alarm_evaluation.h"
#include "station/network/station_database.h"

IpLinkRecord IpLinks[kIpLinkCount];
HMODULE IpClientLibrary = nullptr;
std::atomic<int32_t> IpLinkState[2] = {0, 0};
uint16_t IpFileDestinations[kIpFileDestinations] = {};
// One table serves all link windows and is filled again whenever one of them is created.
IpClientApi IpClientEntryPoints;

namespace {

constexpr const char* kModule = "ferralin";

// Guards g_addresses only. The records' own serverAddress fields belong to the UI thread and are
// used without it.
std::mutex g_addressLock;
std::string g_addresses[2];

// What each open link window keeps besides its record.
struct LinkWindowState {
  // Null while the link is closed; StateOf, the traffic list and ToggleShown take this as the sign
  // of an open window.
  IpLinkRecord* record = nullptr;
  // Null in a headless run, so each use tests it first.
  std::unique_ptr<IpLinkView> view;
  std::deque<std::u16string> traffic;
};
LinkWindowState g_windows[kIpLinkCount];
// IpLinkTrafficLines returns a reference, so a closed link needs a lasting empty list to refer to.
const std::deque<std::u16string> g_noLines;
IpLinkViewFactory g_viewFactory = nullptr;
bool g_windowsShown = false;

uint8_t Kind() { return ActiveSettings != nullptr ? ActiveSettings->ipServerKind : 0; }

// Null for a window not yet tied to a record or already closed. IpLinkWindowProc then returns 0,
// so a message that arrives early or late does nothing.
LinkWindowState* StateOf(HWND hwnd) {
  for (auto& w : g_windows) {
    if (w.record != nullptr && w.record->window == hwnd) return &w;
  }
  return nullptr;
}

// The logged line number is that of the call in here, whichever caller it was, so the step text is
// what tells the places apart.
void Trace(const IpLinkRecord& record, const char* step) {
  char line[300];
  std::snprintf(line, sizeof line, "%s %s %d", record.serverAddress, step, 0);
  LogError(line, __LINE__, kModule);
}

// Only links 0 and 1 have a slot among the station's window handles; 2 and 3 are passed over.
void SetLinkWindowHandles(uint32_t index, HWND hwnd) {
  if (index == 0) SetLinkWindowHandle(LinkWindow::kIpLink1, hwnd);
  if (index == 1) SetLinkWindowHandle(LinkWindow::kIpLink2, hwnd);
}

// The beep's sound output, opened at the first beep and kept for the next
// (UI thread); CloseIpLinks closes it, so that its worker is joined before
// the exit. Never destroyed otherwise: the sound library may have ended
// before the program's static objects go.
platform::AudioOutput* g_beepOutput = nullptr;

// 500 Hz for 100 ms on the sound output; no sound device, no beep.
void Beep() {
  // release() leaves ownership with the plain pointer, which CloseIpLinks deletes. A failed
  // opening leaves it null, so the next beep tries again.
  if (g_beepOutput == nullptr)
    g_beepOutput = platform::AudioOutput::Open(platform::AudioFormat{}, [](uint64_t) {}).release();
  if (g_beepOutput == nullptr) return;
  std::vector<uint8_t> samples(800);
  // Eight samples high and eight low make a period of 16; the 800 samples hold 50 periods, which
  // is 500 Hz over 100 ms. The levels lie 0x20 above and below the unsigned midpoint 0x80.
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = (i / 8) % 2 == 0 ? 0xA0 : 0x60;
  g_beepOutput->Write(std::move(samples), 0);
}

void AddTrafficLine(LinkWindowState& w, const char* format, uint32_t bytes) {
  char text[64];
  std::snprintf(text, sizeof text, format, static_cast<int>(bytes));
  // The oldest line goes only once there are more than 1000, and before the new one is added, so
  // the list settles at 1001 lines.
  if (w.traffic.size() > 1000) w.traffic.pop_front();
  w.traffic.push_back(platform::Cp1252ToU16(text));
  if (w.view) w.view->TrafficChanged();
}

// Resolves, positions and connects (WM_INITDIALOG).
void InitLinkWindow(HWND hwnd, IpLinkRecord& record) {
  LinkWindowState& w = g_windows[record.index];
  // Cleared before anything can fail: if the library is missing, the close that follows finds no
  // client and makes no library call.
  record.client = nullptr;
  if (w.view) w.view->SetButtonText(UiText(412));
  const uint8_t kind = Kind();
  const std::string missing = ResolveIpClientApi(kind);
  if (!missing.empty()) {
    LogError(("IP client library: " + missing + " not found").c_str(), __LINE__, kModule);
    // Posted, not sent, because CreateIpLinkWindow is still waiting for WM_INITDIALOG. It
    // therefore returns 1 even though this window is about to close.
    PostMessage(hwnd, WM_CLOSE, 0, 0);
    return;
  }
  static constexpr int kPositions[4][2] = {{25, 100}, {25, 390}, {250, 100}, {250, 390}};
  if (w.view) w.view->SetPosition(kPositions[record.index][0], kPositions[record.index][1]);
  if (kind == 1) {
    // Zeroed and one byte longer than the read limit, so the text is always terminated for
    // ParseServerList.
    char list[256] = {};
    if (AccessServerListFile(list, 255, 0) != 0) {
      const uint32_t entries = ParseServerList(list);
      if (entries > 0) {
        // The index grows with each lost connection and can pass the end of the list. With three
        // entries, index 3 is reset to 0 and this attempt keeps the address already in the record.
        if (ServerRotationIndex < entries) {
          platform::CopyA(record.serverAddress, sizeof record.serverAddress, ServerListEntry[ServerRotationIndex].host);
          if (record.index < 2) SetIpLinkServerAddress(record.index, record.serverAddress);
        } else {
          ServerRotationIndex = 0;
        }
      }
    }
  }
  const IpClientApi& api = IpClientEntryPoints;
  // After a complete resolve exactly one of the two is set, depending on the kind. The extra
  // argument asks for datagrams and is 1 for kind 2 alone.
  if (api.init3 != nullptr) {
    api.init3(&record.client, hwnd, kind == 2 ? 1 : 0);
  } else {
    api.init2(&record.client, hwnd);
  }
  // The outcome is not read here; it comes later as an event code in OnLibraryEvent.
  api.connect(&record.client, record.serverAddress, IpServerPort(kind));
  if (w.view) w.view->SetEnabled(false);
}

// Runs on event 1. The numbered traces show how far it got if a library call does not return.
void Register(IpLinkRecord& record) {
  const IpClientApi& api = IpClientEntryPoints;
  Trace(record, "registration1");
  const uint32_t own = OwnStationNumberOfSettings();
  // The station number goes low byte first, followed by two zero bytes: 901 (0x0385) is sent as 85
  // 03 00 00 in hex.
  const uint8_t data[4] = {static_cast<uint8_t>(own & 0xFF), static_cast<uint8_t>((own >> 8) & 0xFF), 0, 0};
  api.sendRegistration(&record.client, "SE2", data, 4);
  Trace(record, "registration2");
  api.setTypeOfService(&record.client, ActiveSettings != nullptr ? ActiveSettings->typeOfService : 0);
  Trace(record, "registration3");
  api.setConnTimeout(&record.client, 10);
  Trace(record, "registration4");
  api.setKeepAliveTimeout(&record.client, 15);
  Trace(record, "registration5");
  api.setKeepAliveFreq(&record.client, 15);
  Trace(record, "registration6");
  // CreateIpLinkWindow sets this to 0, so it is non-zero only after a registration has gone out.
  record.registrationCountdown = 15;
  Trace(record, "registration7");
  CheckSystemAlarms(nullptr, 12);
  Trace(record, "registration end");
}

// Reads every waiting message; a buffer that cannot be had leaves the rest
// queued in the library for the next notification.
void DrainMessages(IpLinkRecord& record) {
  const IpClientApi& api = IpClientEntryPoints;
  // The handle is read again on each pass, since handling a message may close the link and
  // CloseLink sets it to null.
  while (record.client != nullptr) {
    const int size = api.getDataSize(&record.client);
    if (size <= 0) break;
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[static_cast<size_t>(size)]);
    if (!buffer) break;
    const int length = api.getData(&record.client, buffer.get(), size);
    // A length beyond the buffer must not reach the dispatch, which would read past its end.
    if (length <= 0 || length > size) break;
    DispatchIpLinkMessage(record, buffer.get(), static_cast<uint32_t>(length));
  }
}

// One notification of the library (WM_TIMER 0).
void OnLibraryEvent(HWND hwnd, IpLinkRecord& record) {
  const IpClientApi& api = IpClientEntryPoints;
  if (record.client == nullptr || api.getEvent == nullptr) return;
  // Code 0 matches no case below, so a notification without an event still drains the waiting data
  // and does nothing else.
  int code = 0;
  int value1 = 0;
  int value2 = 0;
  api.getEvent(&record.client, &code, &value1, &value2);
  // The data that arrived before the event was taken is read first: a quick
  // close would otherwise lose it.
  DrainMessages(record);
  if (record.client == nullptr) return;
  switch (code) {
    case 1: Register(record); break;
    case 8:
    case 9:
    case 11:
      // Moves kind 1 on to another host of the server list at its next opening; other kinds do not
      // read the index.
      ++ServerRotationIndex;
      Beep();
      // Sent, so the client is already destroyed and the record's window null when this returns;
      // nothing may use the client after it.
      SendMessage(hwnd, WM_CLOSE, 0, 0);
      break;
    default: break;
  }
}

// Record is one of the global IpLinks and outlives the window, so it may still be used after its
// window state has been cleared.
void CloseLink(HWND hwnd, IpLinkRecord& record) {
  Trace(record, "WM_CLOSE1");
  // Blocks the UI thread: closing four open links takes at least 800 ms.
  Sleep(200);
  Trace(record, "WM_CLOSE2");
  const IpClientApi& api = IpClientEntryPoints;
  if (record.client != nullptr && api.close != nullptr && api.destroy != nullptr) {
    api.close(&record.client);
    Trace(record, "WM_CLOSE3");
    api.destroy(&record.client);
    Trace(record, "WM_CLOSE4");
  }
  record.client = nullptr;
  LinkWindowState& w = g_windows[record.index];
  // Window and record pointers are cleared before the handle is destroyed, so a message arriving
  // during the destruction finds no state in StateOf and is ignored.
  record.window = nullptr;
  SetLinkWindowHandles(record.index, nullptr);
  w.view.reset();
  w.traffic.clear();
  w.record = nullptr;
  platform::DestroyWindowHandle(hwnd);
  Trace(record, "WM_CLOSE5");
  Trace(record, "WM_CLOSE6");
  uint32_t online = 0;
  uint32_t now = static_cast<uint32_t>(UnixTimeNow());
  AccessIpServerRow(nullptr, kIpServerRowSetOnline, static_cast<int32_t>(record.index), nullptr, nullptr, &online,
                    &now, 0);
  // A link that was already Offline, as after PrepareIpLinks, is not set again.
  if (record.state != static_cast<uint32_t>(kIpLinkOffline)) {
    SetIpLinkRecordState(record, kIpLinkOffline);
    Trace(record, "WM_CLOSE7");
    Trace(record, "WM_CLOSE8");
    Trace(record, "WM_CLOSE9");
  }
  Trace(record, "WM_CLOSE end");
  if (record.index < 2) UpdateIpLinkStatus(&record);
}

// Sends one message of type with the destinations (none for 'S').
void SendLinkMessage(LinkWindowState& w, char type, const uint8_t* payload, uint32_t length) {
  // The destination lists are globals read at this moment, so the caller must fill them before
  // sending the window message. 'S' keeps a null list with capacity 0 and thus has no
  // destinations.
  IpLinkRecord& record = *w.record;
  const uint16_t* list = nullptr;
  uint32_t capacity = 0;
  const char* line = "'S' Sent: %d Bytes";
  switch (type) {
    case 'D':
      list = IpLinkDestinationList;
      capacity = kIpDestinations;
      line = "'D' Sent: %d Bytes";
      break;
    case 'A':
      list = IpLinkAudioDestinationList;
      capacity = kIpDestinations;
      line = "'A' Sent: %d Bytes";
      break;
    case 'F':
      list = IpFileDestinations;
      capacity = kIpFileDestinations;
      line = "'F' Sent: %d Bytes";
      break;
    default: break;
  }
  // Keeps size and content in step: without a payload, neither the size calculation nor the writer
  // may count its length.
  if (payload == nullptr) length = 0;
  const uint32_t size = IpLinkMessageSize(list, capacity, length);
  std::unique_ptr<uint8_t[]> message(new (std::nothrow) uint8_t[size]);
  if (!message) return;
  const uint32_t written = WriteIpLinkMessage(message.get(), type, list, capacity, payload, length);
  if (record.client != nullptr && IpClientEntryPoints.sendData != nullptr) {
    IpClientEntryPoints.sendData(&record.client, message.get(), static_cast<int>(written));
  }
  // The number shown is the whole message with its keys and destinations, not just the payload.
  AddTrafficLine(w, line, written);
}

// The "Send Audio" test: temp.wav to every unit over the IP links.
void SendAudioTest(HWND hwnd) {
  PurgeNonActivationFrames();
  // A list is read up to its first 0, so a cleared one names no unit.
  std::memset(IpLinkAudioDestinationList, 0, sizeof IpLinkAudioDestinationList);
  std::memset(IpLinkDestinationList, 0, sizeof IpLinkDestinationList);
  const uint32_t allCall = GroupAddressBase;
  if (HasRtuDataChannel()) SendActivation(1, allCall, 0, 1);
  if (HasIpLinkChannel()) {
    const uint8_t function = 0x04;
    SendRtuData(static_cast<int32_t>(allCall), &function, 1, 0, nullptr);
  }
  TransmitSettleTicks = 10;
  // Both the settle ticks and the queue must reach zero before the audio starts. The loop runs
  // timers only, so other window messages wait until it ends.
  while (TransmitSettleTicks != 0 || OutgoingQueueCount() != 0) {
    platform::PumpTimersOnly();
    Sleep(5);
  }
  const std::string wave = platform::ResolveDataPath(DataFolder, "temp.wav");
  SendWaveFile(hwnd, wave.c_str(), kRouteIpLinks, 0, 0);
}

void ToggleShown() {
  // One flag for all windows, so they are shown or hidden together, whatever each was before.
  g_windowsShown = !g_windowsShown;
  for (auto& w : g_windows) {
    if (w.record == nullptr || !w.view) continue;
    w.view->SetShown(g_windowsShown);
    // InitLinkWindow disabled the view after connecting; showing it makes it usable again.
    if (g_windowsShown) w.view->SetEnabled(true);
  }
  for (auto& w : g_windows) {
    if (w.record != nullptr && w.view) {
      w.view->FocusMainWindow();
      break;
    }
  }
}

}  // namespace

// Returns a copy made under the lock, so the caller's string cannot change when the UI thread sets
// a new address.
std::string IpLinkServerAddress(uint32_t link) {
  std::lock_guard<std::mutex> lock(g_addressLock);
  return link < 2 ? g_addresses[link] : std::string();
}

void SetIpLinkServerAddress(uint32_t link, const std::string& address) {
  if (link >= kIpLinkCount) return;
  platform::CopyA(IpLinks[link].serverAddress, sizeof IpLinks[link].serverAddress, address);
  if (link >= 2) return;
  std::lock_guard<std::mutex> lock(g_addressLock);
  // Copied from the record, not from the argument, so other threads see the same text even if it
  // was cut to fit the field.
  g_addresses[link] = IpLinks[link].serverAddress;
}

void SetIpLinkRecordState(IpLinkRecord& record, uint32_t state) {
  record.state = state;
  // The address test keeps a record outside the array from changing the shared state; such a
  // record has index 0 by default and would pass for link 0.
  if (record.index < 2 && &record == &IpLinks[record.index]) IpLinkState[record.index] = static_cast<int32_t>(state);
}

const char* IpClientLibraryName(uint8_t ipServerKind) {
  return ipServerKind == 0 || ipServerKind == 2 ? "VarnettIP.dll" : "FRClientAPI.dll";
}

int IpServerPort(uint8_t ipServerKind) { return ipServerKind == 2 ? 16889 : 16887; }

std::string ResolveIpClientApi(uint8_t ipServerKind) {
  // The table stays cleared unless every name is found. The pointers gather in a local copy first,
  // so a half-filled table is never published.
  IpClientEntryPoints = IpClientApi{};
  if (IpClientLibrary == nullptr) return IpClientLibraryName(ipServerKind);
  IpClientApi api;
  std::string missing;
  auto get = [&missing](const char* name) {
    void* p = GetProcAddress(IpClientLibrary, name);
    // Keeps the first missing name only, though the remaining ones are still looked up.
    if (p == nullptr && missing.empty()) missing = name;
    return p;
  };
  // Both libraries export the same name with different parameters, so the kind decides which
  // signature the pointer gets.
  if (ipServerKind == 0 || ipServerKind == 2) {
    api.init3 = reinterpret_cast<IpClientApi::Init3>(get("FRClient_Init"));
  } else {
    api.init2 = reinterpret_cast<IpClientApi::Init2>(get("FRClient_Init"));
  }
  api.close = reinterpret_cast<IpClientApi::Handle>(get("FRClient_Close"));
  api.sendData = reinterpret_cast<IpClientApi::SendData>(get("FRClient_SendData"));
  api.sendRegistration = reinterpret_cast<IpClientApi::SendRegistration>(get("FRClient_SendRegistration"));
  api.destroy = reinterpret_cast<IpClientApi::Handle>(get("FRClient_Destroy"));
  api.getDataSize = reinterpret_cast<IpClientApi::GetDataSize>(get("FRClient_GetDataSize"));
  api.getData = reinterpret_cast<IpClientApi::GetData>(get("FRClient_GetData"));
  api.getEvent = reinterpret_cast<IpClientApi::GetEvent>(get("FRClient_GetEvent"));
  api.setConnTimeout = reinterpret_cast<IpClientApi::SetValue>(get("FRClient_SetConnTimeout"));
  api.setKeepAliveTimeout = reinterpret_cast<IpClientApi::SetValue>(get("FRClient_SetKeepAliveTimeout"));
  api.setKeepAliveFreq = reinterpret_cast<IpClientApi::SetValue>(get("FRClient_SetKeepAliveFreq"));
  api.connect = reinterpret_cast<IpClientApi::Connect>(get("FRClient_Connect"));
  api.setTypeOfService = reinterpret_cast<IpClientApi::SetValue>(get("FRClient_SetTypeOfService"));
  if (!missing.empty()) return missing;
  IpClientEntryPoints = api;
  return "";
}

void SetIpLinkViewFactory(IpLinkViewFactory factory) { g_viewFactory = factory; }

const std::deque<std::u16string>& IpLinkTrafficLines(uint32_t link) {
  return link < kIpLinkCount && g_windows[link].record != nullptr ? g_windows[link].traffic : g_noLines;
}

bool IpLinkWindowsShown() { return g_windowsShown; }

int32_t CreateIpLinkWindow(HWND parent, uint32_t link) {
  if (link >= kIpLinkCount || IsClientStation != 0) return 0;
  IpLinkRecord& record = IpLinks[link];
  record.reconnectCountdown = 15;
  record.registrationCountdown = 0;
  // Sent, so the old client and window are gone before the record is used for the new one.
  if (record.window != nullptr) SendMessage(record.window, WM_CLOSE, 0, 0);
  record.index = link;
  const HWND hwnd = platform::CreateWindowHandle(&IpLinkWindowProc);
  if (hwnd == nullptr) return 0;
  record.window = hwnd;
  LinkWindowState& w = g_windows[link];
  // StateOf finds a window through its record, so both must be tied together before WM_INITDIALOG
  // is sent, or the procedure would ignore it. The view is made before it too, as InitLinkWindow
  // sets its text and position.
  w.record = &record;
  w.traffic.clear();
  if (g_viewFactory != nullptr) w.view.reset(g_viewFactory(parent, hwnd, link));
  SetLinkWindowHandles(link, hwnd);
  SendMessage(hwnd, WM_INITDIALOG, 0, reinterpret_cast<LPARAM>(&record));
  return 1;
}

LRESULT IpLinkWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  LinkWindowState* w = StateOf(hwnd);
  if (w == nullptr) return 0;
  IpLinkRecord& record = *w->record;
  switch (msg) {
    case WM_INITDIALOG: InitLinkWindow(hwnd, record); return 1;
    case kIpLinkActivate:
      if (w->view) w->view->SetActive((wParam & 0xFFFF) != 0);
      return 0;
    case kIpLinkShowWindow:
      if (w->view) w->view->SetTitle(platform::FormatW(u"%s %d", UiText(624), static_cast<int>(record.index + 1)));
      return 1;
    case WM_TIMER: OnLibraryEvent(hwnd, record); return 1;
    case WM_CLOSE: CloseLink(hwnd, record); return 1;
    case WM_COMMAND:
      switch (wParam & 0xFFFF) {
        case kIpLinkSendAudioButton: SendAudioTest(hwnd); return 1;
        // Posted, so the window is closed after this command has returned.
        case kIpLinkCloseCommand: PostMessage(hwnd, WM_CLOSE, 0, 0); return 1;
        case kIpLinkShowCommand: ToggleShown(); return 1;
        default: return 0;
      }
    case kIpLinkSendData:
    case kIpLinkSendAudio:
    case kIpLinkSendFile:
    case kIpLinkSendServerList: {
      static constexpr char kTypes[4] = {'D', 'A', 'F', 'S'};
      // Relies on the four send messages being consecutive and in the order of kTypes:
      // kIpLinkSendFile is two above kIpLinkSendData and gives 'F'. The payload pointer must stay
      // valid until the message is handled.
      SendLinkMessage(*w, kTypes[msg - kIpLinkSendData], reinterpret_cast<const uint8_t*>(wParam),
                      static_cast<uint32_t>(lParam));
      return 1;
    }
    default: return 0;
  }
}

// The link window as the dispatch sees it: its traffic list.
void AddIpLinkTrafficLine(IpLinkRecord& record, const char* format, uint32_t bytes) {
  if (record.index >= kIpLinkCount) return;
  LinkWindowState& w = g_windows[record.index];
  // Only the record tied to the open window gets a line, so nothing is added for a closed link.
  if (w.record == &record) AddTrafficLine(w, format, bytes);
}

void PrepareIpLinks() {
  for (uint32_t i = 0; i < 2; ++i) {
    // Must come before the state is set: with link 1's index still 0, SetIpLinkRecordState would
    // not recognise the record and IpLinkState[1] would stay unchanged.
    IpLinks[i].index = i;
    SetIpLinkRecordState(IpLinks[i], kIpLinkOffline);
    IpLinks[i].reconnectCountdown = 2;
  }
}

void CloseIpLinkWindows(uint32_t mask) {
  for (uint32_t i = 0; i < kIpLinkCount; ++i) {
    // Bit i stands for link i, so 0xC closes links 2 and 3. Each close is sent and has finished
    // before the next begins.
    if ((mask & (1u << i)) != 0 && IpLinks[i].window != nullptr) SendMessage(IpLinks[i].window, WM_CLOSE, 0, 0);
  }
}

void CloseIpLinks() {
  // Every client made with the library is closed and destroyed (its threads
  // joined) before the library goes.
  CloseIpLinkWindows(0xF);
  // Cleared before the library is freed, since the pointers lead into its code; the send and event
  // paths test for null.
  IpClientEntryPoints = IpClientApi{};
  if (IpClientLibrary != nullptr) FreeLibrary(IpClientLibrary);
  IpClientLibrary = nullptr;
  delete g_beepOutput;  // its worker is joined
  g_beepOutput = nullptr;
}
