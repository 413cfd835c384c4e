#include "station/core/stand_in_journal.h"
#include "station/rtuconfig/rtu_programming.h"
#include "station/core/station_globals.h"

#include <string>

// Stand-in: the RTU programming upload replaces this; it records the call.
int32_t ProgramRtu(HWND owner) {
  RecordStandInCall("ProgramRtu(" + std::to_string(SelectedRtu) + (owner != nullptr ? ", window)" : ")"));
  return 1;
}
