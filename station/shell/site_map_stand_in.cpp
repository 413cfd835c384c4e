#include "station/shell/site_map_stand_in.h"

#include "station/link/stand_in_journal.h"

int32_t MapDragCountdown = 0;

// Stand-in: the site map window replaces this.
void EndMapDragging() { RecordStandInCall("EndMapDragging"); }
void OpenMapWindow(HWND) { RecordStandInCall("OpenMapWindow"); }
