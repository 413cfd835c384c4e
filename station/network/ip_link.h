// The links to the IP message servers: one record and one hidden window
// (dialog 149) per link. Links 0 and 1 are the configured servers; links 2
// and 3 are opened briefly to hand a new server list to servers not yet
// configured. The window procedure owns the connection, which the IP client
// library makes; everything here runs on the UI thread unless marked.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "platform/messages.h"
#include "station/audio/ip_audio_ring.h"

struct ActivationRecord;

inline constexpr uint32_t kIpLinkCount = 4;

// IpLinkState values.
inline constexpr int32_t kIpLinkOnline = 1;
inline constexpr int32_t kIpLinkMismatch = 2;  // online, but the server lists disagree
inline constexpr int32_t kIpLinkOffline = 3;

// One IP link, held for the life of the program.
struct IpLinkRecord {
  uint32_t index = 0;             // 0..3, set again when the window is created
  uint32_t state = 0;             // IpLinkState: 0 never connected, 1 Online, 2 Mismatch, 3 Offline
  void* client = nullptr;         // the library's client handle; null while the link has none
  char serverAddress[256] = {};   // host name or dotted IPv4 address
  HWND window = nullptr;          // the link window; null while the link is closed
  uint32_t reconnectCountdown = 0;
  uint8_t registrationCountdown = 0;
  uint32_t lastKnownToggle = 0;
};
extern IpLinkRecord IpLinks[kIpLinkCount];

// The loaded IP client library ("VarnettIP.dll" or "FRClientAPI.dll"), or null.
// The main window loads it at creation; ReloadIpClientLibrary replaces it and
// CloseIpLinks frees it.
extern HMODULE IpClientLibrary;

// The states of links 0 and 1 for other threads (the remote API, the link
// server); a client station mirrors its server's here.
extern std::atomic<int32_t> IpLinkState[2];
// The server address of link 0 or 1 ("" when none). Any thread.
std::string IpLinkServerAddress(uint32_t link);
// Sets the record's address and its copy for other threads.
void SetIpLinkServerAddress(uint32_t link, const std::string& address);
// Sets the record's state and its copy for other threads.
void SetIpLinkRecordState(IpLinkRecord& record, uint32_t state);

// Messages a link window sends, SendMessage(window, msg, payload, length):
// 'D' to IpDataDestinations, 'A' to IpAudioDestinations, 'F' to
// IpFileDestinations, 'S' (posted, with PendingServerListText) without
// destinations.
inline constexpr UINT kIpLinkSendData = WM_USER + 6;
inline constexpr UINT kIpLinkSendAudio = WM_USER + 7;
inline constexpr UINT kIpLinkSendFile = WM_USER + 8;
inline constexpr UINT kIpLinkSendServerList = WM_USER + 9;
// Window messages of the link window beyond platform/messages.h.
inline constexpr UINT kIpLinkActivate = 0x0006;    // WM_ACTIVATE: wParam's low word non-zero when activated
inline constexpr UINT kIpLinkShowWindow = 0x0018;  // WM_SHOWWINDOW
// Commands of the link window.
inline constexpr UINT kIpLinkSendAudioButton = 1423;
inline constexpr UINT kIpLinkCloseCommand = 16001;
inline constexpr UINT kIpLinkShowCommand = 31182;  // Alt+F1: shows or hides every link window
inline constexpr int kIpLinkTrafficList = 1042;

// The destinations of the next 'F' message (station numbers), read up to
// the first 0 or all-call number.
inline constexpr uint32_t kIpFileDestinations = 256;
extern uint16_t IpFileDestinations[kIpFileDestinations];

// Opens (or reopens) the window of the link; 1 when created, 0 for index 4
// or more or on a client station.
int32_t CreateIpLinkWindow(HWND parent, uint32_t link);
// The window procedure of a link window.
LRESULT IpLinkWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// The entry points of the loaded library, resolved by name at each window
// creation. Every one takes the address of the link's client handle first.
struct IpClientApi {
  using Init3 = int (*)(void** handle, HWND window, int datagram);
  using Init2 = int (*)(void** handle, HWND window);
  using Connect = int (*)(void** handle, const char* host, int port);
  using SendRegistration = int (*)(void** handle, const char* deviceType, const void* data, int length);
  using SendData = int (*)(void** handle, const void* data, int length);
  using GetEvent = int (*)(void** handle, int* code, int* value1, int* value2);
  using GetDataSize = int (*)(void** handle);
  using GetData = int (*)(void** handle, void* buffer, int size);
  using SetValue = int (*)(void** handle, int value);
  using Handle = int (*)(void** handle);
  Init3 init3 = nullptr;  // VarnettIP.dll (kinds 0 and 2)
  Init2 init2 = nullptr;  // FRClientAPI.dll (any other kind)
  Handle close = nullptr;
  SendData sendData = nullptr;
  SendRegistration sendRegistration = nullptr;
  Handle destroy = nullptr;
  GetDataSize getDataSize = nullptr;
  GetData getData = nullptr;
  GetEvent getEvent = nullptr;
  SetValue setConnTimeout = nullptr;
  SetValue setKeepAliveTimeout = nullptr;
  SetValue setKeepAliveFreq = nullptr;
  Connect connect = nullptr;
  SetValue setTypeOfService = nullptr;
};
extern IpClientApi IpClientEntryPoints;
// Fills the table from the loaded library for the kind; "" when complete,
// else the missing library or entry point (the table is then cleared).
std::string ResolveIpClientApi(uint8_t ipServerKind);
// The library file and the port of a kind.
const char* IpClientLibraryName(uint8_t ipServerKind);
int IpServerPort(uint8_t ipServerKind);

// ---- IpLinkMessage ------------------------------------------------------

// The bytes a message with these destinations (read up to the first 0 or
// all-call entry) and payload takes.
uint32_t IpLinkMessageSize(const uint16_t* destinations, uint32_t capacity, uint32_t payloadLength);
// Writes the message ("I" when there are destinations, "~C", "P") into out,
// which holds at least IpLinkMessageSize bytes; the length written.
uint32_t WriteIpLinkMessage(uint8_t* out, char type, const uint16_t* destinations, uint32_t capacity,
                            const uint8_t* payload, uint32_t payloadLength);
// Finds the value of key in a received message. False when the key is absent
// or the message's pair count or lengths overrun it (then no key is found).
bool FindMessageValue(const uint8_t* message, uint32_t length, std::string_view key, const uint8_t** value,
                      uint32_t* valueLength);

// ---- Received messages -------------------------------------------------------

// Dispatches one received message of the link by its "~C" type.
void DispatchIpLinkMessage(IpLinkRecord& record, const uint8_t* message, uint32_t length);

// Received audio of link 1 (IpAudioRingBuffer: station/audio/ip_audio_ring.h).
extern IpAudioRingBuffer IpAudioRing;
// Appends one sample.
void PutIpAudioSample(uint8_t sample);
// G.711 mu-law byte -> unsigned 8-bit sample.
extern const uint8_t MuLawExpansion[256];

// SendHotkeyToPeer (station/activation/hotkey_forwarding.h) forwards a
// hot-key activation to the peer station.
// Expands and activates a hot key received from station sender.
void ActivateReceivedHotkey(const uint8_t* data, uint32_t length, uint32_t sender);
// Whether a hot key from that station may run: the forward-to peer, or a
// station of the remote station list.
bool IsKnownPeerStation(uint32_t station);

// ---- Supervision, status and server list -------------------------------------

// The host of serverlist.dat that the mass-notification server link uses next.
extern uint8_t ServerRotationIndex;
struct ServerListEntryRecord {
  char host[256];
  char port[6];
};
inline constexpr uint32_t kServerListEntries = 10;
extern ServerListEntryRecord ServerListEntry[kServerListEntries];
// Fills ServerListEntry from "host:port;host:port;..."; the slot after the
// last complete entry.
uint32_t ParseServerList(const char* text);
// Writes serverlist.dat whole from buffer (write != 0) or reads up to length
// bytes of it into buffer; non-zero on success, 0 when it cannot be opened.
int32_t AccessServerListFile(char* buffer, uint32_t length, int32_t write);

// Once a second on a server station: reopens closed links and closes links
// whose server did not answer the registration.
void SuperviseIpLinks();
// Reloads the library (reloadFlag != 0) and reconnects the links of linkBits
// (bit 0 link 0, bit 1 link 1); a client station forwards the request (link
// command 79) and gets its result.
uint8_t ReloadIpClientLibrary(uint32_t linkBits, uint32_t reloadFlag);
// UpdateIpLinkStatus (station/link/neighbour_services.h) refreshes the pane
// and reports the record's change of state.

// The reads of the server rows: configured and last-known address of server
// 0 or 1. Tests replace it; null restores the station database's.
using IpServerRowReader = void (*)(uint32_t server, std::string* configured, std::string* lastKnown);
void SetIpServerRowReader(IpServerRowReader reader);

// Start-up (server station): links 0 and 1 Offline, their first attempts in
// 2 ticks.
void PrepareIpLinks();
// Shutdown: closes every link window and frees the library.
void CloseIpLinks();

// ---- The window's face ---------------------------------------------------------

// What the link window shows; the Qt window implements it, headless runs
// keep the lines only.
class IpLinkView {
 public:
  virtual ~IpLinkView() = default;
  virtual void SetTitle(const std::u16string& title) = 0;
  virtual void SetButtonText(const std::u16string& text) = 0;
  virtual void SetPosition(int x, int y) = 0;
  virtual void SetShown(bool shown) = 0;
  virtual void SetEnabled(bool enabled) = 0;
  // WM_ACTIVATE: the window becomes (or stops being) the active modeless window.
  virtual void SetActive(bool active) = 0;
  // After Alt+F1 the keyboard focus returns to the main window.
  virtual void FocusMainWindow() = 0;
  // The traffic list changed (its lines are IpLinkTrafficLines).
  virtual void TrafficChanged() = 0;
};
using IpLinkViewFactory = IpLinkView* (*)(HWND parent, HWND link, uint32_t index);
// The shell sets the Qt window's factory; without one the window is headless.
void SetIpLinkViewFactory(IpLinkViewFactory factory);
// The traffic lines of the link's window (empty when closed); the last is selected.
const std::deque<std::u16string>& IpLinkTrafficLines(uint32_t link);
bool IpLinkWindowsShown();

// Between the link's own files: a traffic line of the record's window, and
// WM_CLOSE to the existing windows of the links in mask (bit i = link i).
void AddIpLinkTrafficLine(IpLinkRecord& record, const char* format, uint32_t bytes);
void CloseIpLinkWindows(uint32_t mask);
