#include "station/link/xml_console_stand_in.h"
#include <cstring>

#include "station/core/stand_in_journal.h"

// Stand-in: the serial XML console and link pings replace this.
void XmlConsoleTimerProc(HWND, UINT, UINT_PTR, DWORD) { RecordStandInCall("XmlConsoleTimerProc"); }

// Stand-in: the serial XML console replaces this.
uint8_t XmlStationStates[kXmlStationStateBytes] = {};
void CopyXmlConsoleStates(uint8_t out[kXmlStationStateBytes]) {
  std::memcpy(out, XmlStationStates, kXmlStationStateBytes);
}
