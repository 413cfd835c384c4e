#include "station/link/xml_console_stand_in.h"
#include <cstring>

#include "station/link/stand_in_journal.h"

// Stand-in: the serial XML console and link pings replace this.
void XmlConsoleTimerProc(HWND, UINT, UINT_PTR, DWORD) { RecordStandInCall("XmlConsoleTimerProc"); }

// Stand-in: the serial XML console replaces this. No stations known yet.
void CopyXmlConsoleStates(uint8_t out[800]) { std::memset(out, 0, 800); }
