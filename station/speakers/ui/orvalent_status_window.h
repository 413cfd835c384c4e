// The status window of the Orvalent-NX and Orvalent-PA units (dialog 32200):
// the reference status window with the ambient sound level group 36043 (bar
// 1787 from 40 to 80 dB, its scale 32212 "40 dB" and 32213 "80", the level
// text 1791), two pictures (32183, 36045) and the "Activate" group 31076.
// Its refresh reads the selected RTU and hands it to FormatOrvalentStatus.
// UI thread.
#pragma once

#include "platform/win_types.h"

// The parent the opener was last given; stepping to another RTU re-opens
// over it.
extern HWND OrvalentWindowParent;
// The window's handle while it is open, else null.
HWND OrvalentStatusWindowHandle();

// Stores the parent, then focuses the open window and posts it message 1025,
// or creates and shows it. 1 when the window exists afterwards.
int32_t ShowOrvalentStatusWindow(HWND parent);
// The window's procedure for the station's messages of its handle.
LRESULT OrvalentStatusDialogProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
// Re-reads the selected RTU and the settings, captions the function buttons
// and runs the formatter.
void RefreshOrvalentStatusWindow(HWND window);

namespace orvalent_ui {
inline constexpr int kAmbientGroup = 36043;
inline constexpr int kScaleLow = 32212;
inline constexpr int kScaleHigh = 32213;
inline constexpr int kUnitPicture = 32183;
inline constexpr int kSpeakerPicture = 36045;
inline constexpr int kActivateGroup = 31076;
inline constexpr int kTitleSlot = 480;
}  // namespace orvalent_ui
