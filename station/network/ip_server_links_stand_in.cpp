#include "station/network/ip_server_links_stand_in.h"

#include "station/core/stand_in_journal.h"

// Stand-in: the IP server links' audio replaces these.
void AudioStreamTimerProc(HWND, UINT, UINT_PTR, DWORD) { RecordStandInCall("AudioStreamTimerProc"); }
void AudioPortTimerProc(HWND, UINT, UINT_PTR, DWORD) { RecordStandInCall("AudioPortTimerProc"); }
