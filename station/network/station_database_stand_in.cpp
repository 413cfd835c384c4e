#include "station/network/station_database_stand_in.h"

#include <string>

#include "station/link/stand_in_journal.h"

// Stand-in: the station database replaces this.
int32_t OpenStationDatabase(int32_t open) {
  RecordStandInCall("OpenStationDatabase(" + std::to_string(open) + ")");
  return 0;
}

void PurgeIpClientLogDaily() { RecordStandInCall("PurgeIpClientLogDaily"); }

// Stand-in: the station database replaces this. No client rows.
int32_t ReadIpClientRows(void*, int32_t) { return 0; }
