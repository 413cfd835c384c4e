// The status window of the Orvalent-NXBRU units (dialog 32201) on the
// status-window frame: the header, the status list 1696 and beside it the
// list 1697 of the sixteen inputs and four outputs, the "Activate" group 31076
// with the six function buttons, Quiet Test and Select Function, the pictures
// 32183 and 36045, and the legends. FormatNxbruStatus fills both lists. UI
// thread.
#pragma once

#include <cstdint>

#include "platform/win_types.h"
#include "station/controllers/ui/status_window.h"

class QLabel;

namespace status_ui {

inline constexpr int kNxbruTitle = 1019;  // "Status Detail Orvalent-NXBRU"
inline constexpr int kNxbruSmallIcon = 32148;
inline constexpr int kNxbruActivateGroup = 31076;
inline constexpr int kNxbruCornerPicture = 32183;
inline constexpr int kNxbruUnitPicture = 36045;

class NxbruStatusDialog : public StatusWindow {
 public:
  explicit NxbruStatusDialog(QWidget* parent);
  void Refresh() override;

 private:
  // Scales the picture to the control's size and shows it.
  static void ShowPicture(QLabel* label, int resource);
};

}  // namespace status_ui

// The window's handle while it is open, else null: the family's entry of
// StatusWindowHandle, which the frame sets on opening and clears on closing,
// so no second copy can go stale.
HWND NxbruStatusWindow();
// The parent the opener was last given.
extern HWND NxbruParentWindow;
// Creates or focuses the window over the parent; 1 when it exists afterwards.
int32_t ShowNxbruStatusWindow(HWND parent);
// The window's dialog procedure and refresh, by handle.
LRESULT NxbruStatusDialogProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
void RefreshNxbruStatusWindow(HWND window);
