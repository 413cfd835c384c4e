#include "station/rtuconfig/ui/general_parameters_window.h"

#include "station/link/stand_in_journal.h"

// Stand-in: the General Parameters window replaces this.
bool ShowGeneralParametersWindow(HWND) {
  RecordStandInCall("ShowGeneralParametersWindow");
  return false;
}
