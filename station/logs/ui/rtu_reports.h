// The RTU Parameters Report (dialog 101) and Current RTU Status Report
// (dialog 113) windows: modeless, one each, with the report menu 165 and the
// range edits 1406 "From RTU" and 1407 "To RTU". The reports themselves are
// station/logs/rtu_reports.h.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win_types.h"

// Show the window, or focus the open one. UI thread.
void ShowRtuParametersReport(HWND parent);
void ShowRtuStatusReport(HWND parent);

// The windows' procedures: WM_COMMAND 1017, 1018, 1019 and 123 (menu 165),
// WM_CLOSE (posts 123). Messages to a handle that is not the open window's
// are ignored.
LRESULT RtuParametersReportProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT RtuStatusReportProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// The open windows' handles, null while closed. UI thread.
extern HWND RtuParametersReportWindow;
extern HWND RtuStatusReportWindow;
