// The supervision of the IP links, their reload, the status pane and the
// server's list of servers (serverlist.dat).
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/dynlib.h"
#include "platform/files.h"
#include "platform/text.h"
#include "station/core/api_publisher_table.h"
#include "station/core/missing_service.h"
#include "station/core/link_clients.h"
#include "station/core/link_command.h"
#include "station/core/main_window_controls.h"
#include "station/core/record_files.h"
#include "station/core/station_globals.h"
#include "station/core/ui_strings.h"
#include "station/link/neighbour_services.h"
#include "station/logs/log_helpers.h"
#include "station/logs/system_alarm_evaluation.h"
#include "station/logs/system_log.h"
#include "station/network/ip_link.h"
#include "station/network/link_protocol.h"
#include "station/network/server_list.h"
#include "station/network/station_database.h"

uint8_t ServerRotationIndex = 0;
ServerListEntryRecord ServerListEntry[kServerListEntries] = {};

namespace {

// The remote API's IP-server status event (push event 19) when its
// publishers are registered; without them the gap is logged once.
void AnnounceIpServerStatus() {
  if (const ApiPublisherTable* t = ApiPublishers(); t != nullptr && t->ipServerStatus != nullptr) {
    return t->ipServerStatus();
  }
  LogMissingService("PublishIpServerStatus");
}

constexpr int kStatusPart = 3;
// The states of links 0 and 1 at the last status update. UpdateStatus compares against them so
// that each change is reported once.
int32_t g_remembered[2] = {0, 0};

// Until the settings are loaded the kind counts as 0, so two links are assumed.
uint8_t Kind() { return ActiveSettings != nullptr ? ActiveSettings->ipServerKind : 0; }

void ReadRowsFromDatabase(uint32_t server, std::string* configured, std::string* lastKnown) {
  char config[256] = {};
  char known[256] = {};
  AccessIpServerRow(nullptr, kIpServerRowRead, static_cast<int32_t>(server), config, known, nullptr, nullptr,
                    sizeof config);
  *configured = platform::FieldText(config, sizeof config);
  *lastKnown = platform::FieldText(known, sizeof known);
}
// Supervision and reload both read the rows through this pointer, so a replaced reader affects
// both.
IpServerRowReader g_rowReader = &ReadRowsFromDatabase;

std::string ServerListPath() { return platform::ResolveDataPath(DataFolder, "serverlist.dat"); }

// Any state other than online or mismatch is shown with the offline text.
std::u16string StateText(int32_t state) {
  if (state == kIpLinkOnline) return UiText(1213);
  if (state == kIpLinkMismatch) return UiText(1221);
  return UiText(943);
}

// A link without an address gives an empty line and so drops out of the pane. Links count from 0
// but are shown from 1.
std::u16string PaneLine(uint32_t link) {
  if (IpLinkServerAddress(link).empty()) return u"";
  return platform::FormatW(u"%s%d %s", UiText(624), static_cast<int>(link + 1), StateText(IpLinkState[link].load()));
}

// The pane of the status bar, and the report of the record's change of state.
void UpdateStatus(const IpLinkRecord* record) {
  // A client station has no links: its pane shows the server station's text
  // (the link client's status-bar refresh).
  if (IsClientStation != 0) return;
  const std::u16string line1 = PaneLine(0);
  // Kind 1 uses a single server, so the second line is suppressed even if link 1 still holds an
  // address.
  const std::u16string line2 = Kind() != 1 ? PaneLine(1) : u"";
  std::u16string pane;
  if (!line1.empty() && !line2.empty()) {
    pane = platform::FormatW(u"%s - %s", line1, line2);
  } else {
    pane = !line1.empty() ? line1 : line2;
  }
  SetStatusBarText(kStatusPart, pane);
  if (pane.empty()) {
    SetStatusBarIcon(kStatusPart, 0);
  } else {
    // The icon follows the pane's text: one link that is offline or in mismatch is enough for the
    // fault icon, even if the other is online.
    const bool fault = pane.find(UiText(943)) != std::u16string::npos || pane.find(UiText(1221)) != std::u16string::npos;
    SetStatusBarIcon(kStatusPart, fault ? kIconIpServersFault : kIconIpServersUp);
  }
  // Both states are read once, so the values compared here are the same ones remembered at the
  // end.
  const int32_t states[2] = {IpLinkState[0].load(), IpLinkState[1].load()};
  if (states[0] != g_remembered[0] || states[1] != g_remembered[1]) {
    if (HWND dialog = IpServerListDialog.load()) PostMessage(dialog, WM_USER + 1, 0, 0);
    AnnounceIpServerStatus();
    MarkFileChanged(kChangedIpServerState);
  }
  // A null record refreshes the pane but logs no event. This test needs the old remembered state,
  // so the assignments below must come after it.
  if (record != nullptr && record->index < 2 && static_cast<int32_t>(record->state) != g_remembered[record->index]) {
    const uint32_t own = OwnStationNumberOfSettings();
    const auto sub = static_cast<uint8_t>(record->index);
    switch (static_cast<int32_t>(record->state)) {
      case kIpLinkOnline:
        LogSystemEvent(88, own, sub, nullptr, 0, 0, nullptr);
        CheckSystemAlarms(nullptr, 8);
        break;
      case kIpLinkMismatch:
        LogSystemEvent(96, own, sub, nullptr, 0, 0, nullptr);
        CheckSystemAlarms(nullptr, 8);
        break;
      case kIpLinkOffline: LogSystemEvent(87, own, sub, nullptr, 0, 0, nullptr); break;
      default: break;
    }
  }
  g_remembered[0] = states[0];
  g_remembered[1] = states[1];
  if (HWND status = IpServerStatusWindow.load()) PostMessage(status, WM_USER + 1, 0, 0);
}

bool HasServer1Address() { return !IpLinkServerAddress(0).empty(); }

// Needs static storage, because its address is handed over for later calls.
const IpLinkStatusHooks kStatusHooks = {&UpdateStatus, &HasServer1Address};
// The link reaches the status through these once this file is part of the program.
const bool g_hooksSet = (SetIpLinkStatusHooks(&kStatusHooks), true);

}  // namespace

// Null restores the database reader, so the pointer is never null when it is called.
void SetIpServerRowReader(IpServerRowReader reader) { g_rowReader = reader != nullptr ? reader : &ReadRowsFromDatabase; }

// Writing replaces the whole file. The result is 1 once the file could be opened and does not tell
// how many bytes were moved.
int32_t AccessServerListFile(char* buffer, uint32_t length, int32_t write) {
  std::FILE* file = std::fopen(ServerListPath().c_str(), write != 0 ? "wb" : "rb");
  if (file == nullptr) return 0;
  if (write != 0) {
    if (length != 0) std::fwrite(buffer, 1, length, file);
  } else if (length != 0) {
    const size_t n = std::fread(buffer, 1, length, file);
    // The terminator is added only if the file is shorter than the buffer. A file that fills it
    // leaves the text unterminated.
    if (n < length) buffer[n] = '\0';
  }
  std::fclose(file);
  return 1;
}

// Reads host and port pairs and returns the index after the last complete one. "a:1;b:2" gives 2,
// while "a:1;b" gives 1 although the second host is stored.
uint32_t ParseServerList(const char* text) {
  // Cleared first, so entries of an earlier list do not survive, even for a null text.
  std::memset(ServerListEntry, 0, sizeof ServerListEntry);
  if (text == nullptr) return 0;
  const char* p = text;
  // Treats ':' and ';' alike and skips runs of them, so empty fields vanish. The token is a view
  // into the text, not a copy.
  auto next = [&p](std::string_view* token) {
    while (*p == ':' || *p == ';') ++p;
    if (*p == '\0') return false;
    const char* start = p;
    while (*p != '\0' && *p != ':' && *p != ';') ++p;
    *token = std::string_view(start, static_cast<size_t>(p - start));
    return true;
  };
  // A leading ';' means that the first server is absent: ";b:2" leaves entry 0 empty, fills entry
  // 1 and returns 2.
  uint32_t entry = text[0] == ';' ? 1 : 0;
  uint32_t complete = 0;
  for (; entry < kServerListEntries; ++entry) {
    std::string_view host;
    std::string_view port;
    if (!next(&host)) break;
    platform::CopyA(ServerListEntry[entry].host, sizeof ServerListEntry[entry].host, host.substr(0, 255));
    if (!next(&port)) break;
    platform::CopyA(ServerListEntry[entry].port, sizeof ServerListEntry[entry].port, port.substr(0, 5));
    complete = entry + 1;
  }
  return complete;
}

// One call is one tick of both countdowns, so the periods depend on how often it is called.
void SuperviseIpLinks() {
  if (IsClientStation != 0) return;
  const uint8_t kind = Kind();
  const uint32_t links = kind == 1 ? 1 : 2;
  for (uint32_t i = 0; i < links; ++i) {
    IpLinkRecord& r = IpLinks[i];
    // The tick that reaches 0 does nothing more and the next one acts: a countdown of 2 leads to
    // an attempt on the third call.
    if (r.reconnectCountdown != 0) {
      --r.reconnectCountdown;
    } else {
      if (r.window == nullptr) {
        std::string configured;
        std::string lastKnown;
        g_rowReader(i, &configured, &lastKnown);
        const std::string* address = nullptr;
        // Alternates between the two addresses when both exist: toggle 0 takes the configured one,
        // toggle 1 the last known. If only one exists it is used each time, except that kind 1
        // ignores the last known.
        if (kind != 1 && !lastKnown.empty() && (r.lastKnownToggle != 0 || configured.empty())) {
          address = &lastKnown;
        } else if (!configured.empty()) {
          address = &configured;
        }
        if (address != nullptr) {
          // The creation call receives only the link number, so the address and index are put in
          // the record before it.
          SetIpLinkServerAddress(i, *address);
          r.index = i;
          CreateIpLinkWindow(MainWindow, i);
          // Flipped whatever the creation returned, so the next attempt turns to the other
          // address. OnRegistrationAnswer relies on this flip.
          r.lastKnownToggle ^= 1;
        } else if (r.serverAddress[0] != '\0') {
          // Neither row holds an address any more. Clearing the record's copy makes the clean-up
          // run once instead of at every attempt.
          SetIpLinkServerAddress(i, "");
          DeleteIpClients(nullptr, static_cast<int32_t>(i), -2);
          UpdateIpLinkStatus(nullptr);
        }
      }
      // Set again even while the window is open, so a lost link may wait up to 15 more ticks
      // unless its countdown is changed elsewhere.
      r.reconnectCountdown = 15;
    }
    // Runs independently of the reconnect countdown. 0 means that no answer is awaited, which is
    // what an accepted registration sets.
    if (r.registrationCountdown != 0) {
      --r.registrationCountdown;
      // The server did not answer the registration in time.
      if (r.registrationCountdown == 0 && r.window != nullptr) SendMessage(r.window, WM_CLOSE, 0, 0);
    }
  }
}

// Restarts the links whose bits are set, after replacing the client library if asked. A client
// station sends the request on as a command and touches nothing locally.
uint8_t ReloadIpClientLibrary(uint32_t linkBits, uint32_t reloadFlag) {
  if (IsClientStation != 0) {
    uint8_t order[kLinkReconnectBytes] = {};
    order[0] = static_cast<uint8_t>(linkBits);
    std::memcpy(order + 4, &reloadFlag, 4);
    return static_cast<uint8_t>(LinkCommand(kLinkReconnect, order));
  }
  std::remove(ServerListPath().c_str());
  if (reloadFlag != 0) {
    // Every client made with the old library, links 2 and 3 included, is
    // closed and destroyed before the library goes.
    CloseIpLinkWindows(0xF);
    // The entry points are cleared before the library is freed, so no pointer into unloaded code
    // remains.
    IpClientEntryPoints = IpClientApi{};
    if (IpClientLibrary != nullptr) FreeLibrary(IpClientLibrary);
    IpClientLibrary = LoadLibrary(IpClientLibraryName(Kind()));
    // A new library concerns both servers, so the caller's choice of links is overridden.
    linkBits = 3;
  }
  const uint32_t own = OwnStationNumberOfSettings();
  for (uint32_t i = 0; i < 2; ++i) {
    // Bit 0 selects link 0 and bit 1 link 1, so a value of 2 restarts only the second server.
    if ((linkBits & (1u << i)) == 0) continue;
    IpLinkRecord& r = IpLinks[i];
    SetIpClientOnline(i, own, 0);
    if (r.window != nullptr) {
      SendMessage(r.window, WM_CLOSE, 0, 0);
      r.reconnectCountdown = 5;
    } else {
      r.reconnectCountdown = 2;
    }
    // Makes the next attempt start with the configured address. It is set after the close, which
    // SendMessage completes before returning.
    r.lastKnownToggle = 0;
    std::string configured;
    std::string lastKnown;
    g_rowReader(i, &configured, &lastKnown);
    SetIpLinkServerAddress(i, configured);
  }
  return 0;
}
