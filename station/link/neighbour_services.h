// What the link asks of its neighbours above it: windows of the shell, the
// family decoders, the station networking, the channels of other kinds and
// staging. Each is reached through a hook or table its owner fills; an
// unfilled slot of a service the program always fills logs the gap once
// (LogMissingService) and does the least that keeps the link's own behaviour
// whole. Owners: the comment before each group.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/messages.h"
#include "station/core/zone_record.h"
#include "station/link/link_frame.h"
#include "station/link/status_windows.h"

// ---- Program shell: windows, Demo Mode, menus, status windows ------------

// The windows the link writes to or posts to; null while closed.
enum class LinkWindow : uint8_t {
  kSiteMap,            // WM_COMMAND 18009 with an RTU number redraws its dot
  kIntercom,           // WM_USER+2 with an RTU number refreshes its entry
  kDigitalVoice,       // WM_USER+3 ends its message upload; progress list 32142
  kRtuList,            // WM_USER+1 reloads it
  kFirmwareUpdate,     // WM_USER+12 with a version report
  kRemoteStationList,  // WM_USER+1 re-reads the peer states
  kIpLink1,            // the IP server link windows: WM_USER+6 sends bytes
  kIpLink2,
  kSendMessage,        // progress list 597
  kHotKeys,            // progress list 1212
  kManualActivation,   // progress list 1212
  kConfig,             // RTU configuration "Config" window (dialog 500): WM_USER+3 with a ParameterReport
  kProgram,            // controller Program window (dialog 9000): WM_USER+3 with six ControllerProgramEntry
  kProgramEntry,       // the open function-table window: WM_USER+3 with 200 ProgramEntry
  kStaging,            // alert-assist staging window: WM_USER+4 with an RTU number and its staging byte
  kCount,
};
// The link's own registry of the windows it posts to: the windows live above
// the link, so each sets its handle here when it opens and clears it when it
// closes (beside its entry in core/ui's StationWindowHandle, which the link
// cannot include; the staging menu sets kStaging). Any thread.
HWND LinkWindowHandle(LinkWindow window);
void SetLinkWindowHandle(LinkWindow window, HWND hwnd);
// Posts the message to the window when it is open.
void PostToLinkWindow(LinkWindow window, UINT msg, WPARAM wParam, LPARAM lParam);
// WM_COMMAND of the site map window that redraws the dots of the RTU in lParam.
constexpr WPARAM kMapRedrawCommand = 18009;
// Appends the line to the window's progress list and selects it, when the
// window is open. The hot-keys and Manual Activation windows' lists 1212, the
// Send Message to RTU dialog's list 597 and the Digital Voice dialog's list
// 32142 get the line as kProgressLineMessage: sent on the UI thread (lParam: const
// char16_t*), posted from other threads as a copy (wParam 1, lParam: a
// std::u16string to take with platform::TakeOwned). The other windows have
// no progress list: the line is dropped.
void AppendProgressLine(LinkWindow window, const char16_t* text);
inline constexpr UINT kProgressLineMessage = WM_APP + 1212;
// Whether System Setup's Demo Mode (DemoMode, station/core/station_globals.h) is on.
bool IsDemoModeOn();
// EnableMainMenuCommand (station/core/main_window_controls.h) enables or
// greys an item of the main window's menu.

// ---- RTU configuration (RTU list, firmware update) ------------

// The RTU list window's row refreshes. The window lives above the link, so it
// registers these three while it is open (RegisterRtuListHooks); while it is
// closed each call does nothing. UpdateRtuListRow: the
// row of RTU index + 1 gets its icon, mode text and version, and is selected
// (select 1) or only focused; UpdateRtuListSignal: column 4 of RTU number gets
// the satellite level, the row focused; SelectRtuListRow: selects the row of
// RTU index + 1. UI thread.
void UpdateRtuListRow(uint32_t index, const RtuRecord* rec, uint32_t select);
void UpdateRtuListSignal(uint32_t number, const RtuRecord* rec);
void SelectRtuListRow(uint32_t index);
struct RtuListHooks {
  void (*updateRow)(uint32_t index, const RtuRecord* rec, uint32_t select);
  void (*updateSignal)(uint32_t number, const RtuRecord* rec);
  void (*selectRow)(uint32_t index);
};
// The open RTU list's hooks, or null when it closes.
void RegisterRtuListHooks(const RtuListHooks* hooks);
// The level test's replies and the firmware update's version reports and
// progress lines reach the RTU configuration through its table
// (station/link/rtu_config_handlers.h).

// ---- Status families (siren controllers, IP speaker units) ----------------
// The siren controller and IP speaker unit families' decoders are reached
// through their table (station/link/status_family_table.h).

// ---- Audio and voice --------------------------------------------------------

// The buffer the IP audio stream holds (station/network/audio_stream.h
// publishes it), or null.
extern std::atomic<const uint8_t*> AudioStreamBuffer;
// A kind-17 answer of a digital voice upload: handed to the handler that
// station/audio registers at start-up (RegisterDigitalVoice); without one the
// gap is logged once and the awaited reply is completed.
void HandleDigitalVoiceList(DecodedLinkFrame* frame, uint32_t unit, RtuRecord* rec);
using DigitalVoiceListHandler = void (*)(DecodedLinkFrame* frame, uint32_t unit, RtuRecord* rec);
// UI thread, before the link runs; null empties it.
void SetDigitalVoiceListHandler(DigitalVoiceListHandler handler);

// ---- Remote API ---------------------------------------------------------------

// The remote API's publishers, reached through the table it fills at start-up
// (station/core/api_publisher_table.h); without it the gap is logged once and
// nothing is published. PublishRtuStatus: push event 2 of the RTU; the
// cloud link's answer, 0 for an RTU without a virtual site number.
// PublishResetRtus: event 17 with the RTU numbers (ended by the first 0).
int32_t PublishRtuStatus(uint32_t number);
void PublishResetRtus(const uint32_t numbers[512]);

// ---- Station networking -------------------------------------------------------

// The IP link destination lists (0 = free place), filled for each frame.
constexpr uint32_t kIpDestinations = 612;
// Sent to an IP link window: wParam the bytes, lParam their count (at most 500).
constexpr UINT kIpLinkSendBytes = WM_USER + 6;
// The destinations of the next 'D' and 'A' message of the IP links.
extern uint16_t IpLinkDestinationList[kIpDestinations];
extern uint16_t IpLinkAudioDestinationList[kIpDestinations];
// 1 when added at the first free place, 0 when the number is already in the
// list before it or the list is full.
int32_t AddIpDataDestination(uint32_t number);
int32_t AddIpAudioDestination(uint32_t number);
// The IP links' status pane of the status bar; with a link record, also the
// report of that link's change of state. And whether IP server 1 has an
// address. The IP links (station/network) register the two at start-up
// (SetIpLinkStatusHooks); without them the gap is logged once, the pane keeps
// its text and there is no address.
struct IpLinkRecord;
void UpdateIpLinkStatus(const IpLinkRecord* record);
bool HasIpServer1Address();
struct IpLinkStatusHooks {
  void (*update)(const IpLinkRecord* record);
  bool (*hasServer1Address)();
};
void SetIpLinkStatusHooks(const IpLinkStatusHooks* hooks);

// ---- Channels of other kinds ----------------------------------------------------
// The TETRA and satellite gateways are reached through their table
// (station/link/channel_gateway_table.h).
