/*
 * Keeps the addresses of the two IP servers in memory and reports calls through RecordStandInCall,
 * with no SQLite behind them. AccessIpServerRow is the one function with state here: it reads and
 * changes g_rows and g_present under g_rowsMutex. Open, purge, delete, online and register calls
 * leave just a recorded line, and a client read yields no rows.
 */
#include "station/network/station_database.h"

#include <mutex>
#include <string>

#include "platform/text.h"
#include "station/link/stand_in_journal.h"

// Stand-in: the station database replaces this.
int32_t OpenStationDatabase(int32_t open) {
  RecordStandInCall("OpenStationDatabase(" + std::to_string(open) + ")");
  return 0;
}

void PurgeIpClientLogDaily() { RecordStandInCall("PurgeIpClientLogDaily"); }

// Stand-in: the station database replaces this. No client rows.
int32_t ReadIpClientRows(void*, int32_t) { return 0; }

namespace {

std::mutex g_rowsMutex;
std::string g_rows[2];
// A row can be stored with an empty address, so its presence is kept apart from its text.
bool g_present[2] = {false, false};

}  // namespace

// Stand-in: the station database's IP server table replaces this.
int32_t AccessIpServerRow(void*, int32_t operation, int32_t serverIndex, char* text1, char*, uint32_t*, uint32_t*,
                          uint32_t textCapacity) {
  if (serverIndex < 0 || serverIndex > 1) return 0;
  std::lock_guard<std::mutex> lock(g_rowsMutex);
  const auto i = static_cast<size_t>(serverIndex);
  switch (operation) {
    case kIpServerRowRead:
      // Without a row the caller gets the empty text; the 0 returned below tells that from a
      // stored empty address, which returns 1.
      if (text1 != nullptr && textCapacity > 0) platform::CopyA(text1, textCapacity, g_present[i] ? g_rows[i] : "");
      return g_present[i] ? 1 : 0;
    case kIpServerRowSetConfigResetOnline:
    case kIpServerRowSetConfig:
      if (text1 == nullptr) return 0;
      g_rows[i] = platform::FieldText(text1, textCapacity);
      g_present[i] = true;
      RecordStandInCall("AccessIpServerRow(store, " + std::to_string(serverIndex) + ", " + g_rows[i] + ")");
      return 0;
    case kIpServerRowDelete:
      g_rows[i].clear();
      g_present[i] = false;
      RecordStandInCall("AccessIpServerRow(delete, " + std::to_string(serverIndex) + ")");
      return 0;
    // The last-known, online, server-list and count operations end here: they return 0 and record
    // nothing.
    default:
      return 0;
  }
}

void DeleteIpClients(HWND, int32_t serverIndex, int32_t scope) {
  RecordStandInCall("DeleteIpClients(" + std::to_string(serverIndex) + ", " + std::to_string(scope) + ")");
}

void SetIpClientOnline(uint32_t serverIndex, uint32_t unitId, uint32_t online) {
  RecordStandInCall("SetIpClientOnline(" + std::to_string(serverIndex) + ", " + std::to_string(unitId) + ", " +
                    std::to_string(online) + ")");
}

void RegisterIpServers(int32_t start) { RecordStandInCall("RegisterIpServers(" + std::to_string(start) + ")"); }
