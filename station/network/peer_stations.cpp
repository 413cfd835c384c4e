/*
 * Lists the peer stations of the active settings, saves their edited names, and shows their
 * connection state in a list window and on the status bar. Channels in routed mode take their
 * peers from the remoteStations table, the others from the per-channel nqPeer and nqPeerNames.
 * Incoming state tables go through TakePeerStationTable into PeerPingState, and a visible change
 * posts a message to the list window and recomputes the status icon. ActiveSettings is read and
 * written here under ActiveSettingsLock.
 */
#include "station/network/peer_stations.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/sync.h"
#include "station/core/base_record.h"
#include "station/core/channel_settings.h"
#include "station/core/main_window_controls.h"
#include "station/core/record_files.h"
#include "station/core/station_globals.h"
#include "station/core/ui_strings.h"
#include "station/link/neighbour_services.h"
#include "station/link/xml_console.h"

namespace {

constexpr int kTextDisconnected = 414, kTextConnected = 416;
constexpr int kStatusPane = 4;

bool IsPeerNumber(uint32_t number) { return number >= kPeerStationFirst && number <= kPeerStationLast; }

// Does no range check of its own: call IsPeerNumber first, or the subtraction can index outside
// the table.
uint8_t StateOf(uint32_t number) { return PeerPingState[number - kPeerStationFirst]; }

std::u16string NameText(const char16_t* name) {
  // A name without a terminator makes find stop one past kPeerNameChars, and substr cuts that
  // extra character off.
  return std::u16string(name, std::find(name, name + kPeerNameChars + 1, u'\0') - name).substr(0, kPeerNameChars);
}

void StoreName(char16_t (&field)[25], const std::u16string& name) {
  // Clearing the whole field first keeps the tail of a longer old name from showing after a
  // shorter new one.
  std::fill(std::begin(field), std::end(field), u'\0');
  const size_t n = std::min<size_t>(name.size(), kPeerNameChars);
  std::copy_n(name.data(), n, field);
}

// The routed table's entries up to the first whose number is below 1.
template <class Visit>
void ForEachRemoteStation(const BaseRecord& settings, Visit visit) {
  for (const RemoteStation& entry : settings.remoteStations) {
    if (entry.stationNumber < 1) break;
    visit(entry);
  }
}

// Null while there is no list window; status changes then update only the status bar.
HWND g_listWindow = nullptr;

}  // namespace

bool AnyChannelInMode(const BaseRecord& settings, uint8_t mode) {
  return std::any_of(std::begin(settings.channels), std::end(settings.channels),
                     [mode](const ChannelSettings& c) { return c.mode == mode; });
}

std::vector<PeerStationRow> ListedPeerStations(const BaseRecord& settings) {
  std::vector<PeerStationRow> rows;
  // One routed channel is enough to make the table the source of the whole list, and the
  // per-channel peers are then left out.
  if (AnyChannelInMode(settings, kChannelNq4100IpRouted)) {
    ForEachRemoteStation(settings, [&](const RemoteStation& entry) {
      rows.push_back({entry.stationNumber, NameText(entry.name)});
    });
    return rows;
  }
  for (int k = 0; k < 4; ++k) {
    if (settings.channels[k].mode != kChannelNq4100Ip) continue;
    // nqPeer counts from zero, so a value of 3 is listed as kPeerStationFirst + 3. Two channels
    // with the same peer give two rows.
    rows.push_back({kPeerStationFirst + settings.nqPeer[k], NameText(settings.nqPeerNames[k])});
  }
  return rows;
}

std::vector<PeerStationRow> ListedPeerStations() {
  // The lock is held until the rows are built; they own copies of the names, so the caller can use
  // them after it is released.
  platform::CriticalSectionLock lock(ActiveSettingsLock);
  if (ActiveSettings == nullptr) return {};
  return ListedPeerStations(*ActiveSettings);
}

PeerStatus PeerStationStatus(uint32_t number) {
  if (!IsPeerNumber(number)) return {};
  switch (StateOf(number)) {
    case 0: return {};
    case 1: return {2, kTextDisconnected};
    default: return {1, kTextConnected};
  }
}

bool SavePeerStations(const std::vector<PeerStationRow>& rows) {
  auto buffer = std::make_unique<BaseRecord>();
  BaseRecord* rec = buffer.get();
  if (read_base(&rec) != kBaseRecordSize) return false;
  const bool routed = AnyChannelInMode(*rec, kChannelNq4100IpRouted);
  if (routed) {
    // Clearing the table leaves number 0 after the last row, which is where ForEachRemoteStation
    // stops. Rows beyond kRemoteStationEntries are dropped.
    std::memset(rec->remoteStations, 0, sizeof rec->remoteStations);
    for (size_t i = 0; i < rows.size() && i < kRemoteStationEntries; ++i) {
      rec->remoteStations[i].stationNumber = rows[i].number;
      StoreName(rec->remoteStations[i].name, rows[i].name);
    }
  } else {
    // Here only names are saved, never peer numbers. A row names every channel with its number,
    // and of several rows with one number the last wins.
    for (const PeerStationRow& row : rows) {
      for (int k = 0; k < 4; ++k) {
        if (rec->channels[k].mode == kChannelNq4100Ip && row.number == kPeerStationFirst + rec->nqPeer[k]) {
          StoreName(rec->nqPeerNames[k], row.name);
        }
      }
    }
  }
  if (write_base(&rec) != kBaseRecordSize) return false;
  // The working record takes the stored list and names (a client station's
  // record is the mirror that was just sent).
  platform::CriticalSectionLock lock(ActiveSettingsLock);
  // Reached only after the record was written, so a failed save leaves the working settings as
  // they were. If rec already is the active record there is nothing to copy.
  if (ActiveSettings != nullptr && ActiveSettings != rec) {
    std::memcpy(ActiveSettings->remoteStations, rec->remoteStations, sizeof rec->remoteStations);
    std::memcpy(ActiveSettings->nqPeerNames, rec->nqPeerNames, sizeof rec->nqPeerNames);
  }
  return true;
}

HWND PeerStationListWindow() { return g_listWindow; }

void SetPeerStationListWindow(HWND hwnd) {
  g_listWindow = hwnd;
  SetLinkWindowHandle(LinkWindow::kRemoteStationList, hwnd);
}

void NotifyPeerStatusChanged(uint32_t index) {
  if (g_listWindow != nullptr && index < kRemoteStationEntries) {
    PostMessage(g_listWindow, kPeerStatusMessage, 0, static_cast<LPARAM>(index));
  }
  UpdatePeerLinkIcon();
}

void TakePeerStationTable(const uint8_t* table, uint32_t length) {
  if (table == nullptr || length != kPeerStateTableBytes) return;
  // The status a state shows: 0 none, 1 disconnected, 2 connected.
  const auto shown = [](uint8_t state) { return state == 0 ? 0 : state == 1 ? 1 : 2; };
  for (uint32_t i = 0; i < kRemoteStationEntries; ++i) {
    uint32_t pingSent = 0, state = 0;
    // Each entry takes 8 bytes, so entry 2 has its ping word at byte 16 and its state at 20.
    // memcpy copes with a table at any alignment.
    std::memcpy(&pingSent, table + 8 * i, sizeof pingSent);
    std::memcpy(&state, table + 8 * i + 4, sizeof state);
    const uint8_t taken = state <= 4 ? static_cast<uint8_t>(state) : 0;
    // Must be read before SetPeerPingEntry stores the new state, or no change would be seen. A
    // move from 2 to 3 shows the same status and sends no notice.
    const uint8_t before = PeerPingState[i];
    SetPeerPingEntry(i, pingSent != 0 ? 1 : 0, taken);
    if (shown(taken) != shown(before)) NotifyPeerStatusChanged(i);
  }
}

void UpdatePeerLinkIcon() {
  bool disconnected = false;
  {
    // The block ends the lock before the status bar is touched. With no active settings the bar
    // shows connected.
    platform::CriticalSectionLock lock(ActiveSettingsLock);
    if (ActiveSettings != nullptr) {
      const BaseRecord& settings = *ActiveSettings;
      if (AnyChannelInMode(settings, kChannelNq4100Ip)) {
        for (int k = 0; k < 4; ++k) {
          // The range test comes before the lookup because nqPeer indexes PeerPingState directly.
          // Only state 1 counts as disconnected, and a single such peer decides the icon; state 0
          // does not.
          if (settings.channels[k].mode == kChannelNq4100Ip && settings.nqPeer[k] < kRemoteStationEntries &&
              PeerPingState[settings.nqPeer[k]] == 1) {
            disconnected = true;
          }
        }
      } else if (AnyChannelInMode(settings, kChannelNq4100IpRouted)) {
        ForEachRemoteStation(settings, [&](const RemoteStation& entry) {
          if (IsPeerNumber(entry.stationNumber) && StateOf(entry.stationNumber) == 1) disconnected = true;
        });
      }
      if (!disconnected && AnyChannelInMode(settings, kChannelNq4100PSerial) && SerialControllerState == 1) {
        disconnected = true;
      }
    }
  }
  SetStatusBarText(kStatusPane, u_strings[disconnected ? kTextDisconnected : kTextConnected]);
  SetStatusBarIcon(kStatusPane, disconnected ? kIconPeerDisconnected : kIconPeerConnected);
}
