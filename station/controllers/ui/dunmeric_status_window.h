// The status window of the voice sirens and speaker arrays (dialog 112) on
// the status-window frame: the header, status list 1696, the amplifier list
// 1697 (two columns for a DTMF two-way unit, else four), the battery voltage
// and four state-of-charge bars, the ambient level of a YDNT-B, seven function
// buttons with Quiet Test and Select Function, and the menu commands of the
// Battery and Charger Buss Monitors, enabled for units that have them.
// FormatDunmericStatus fills it. UI thread.
#pragma once

#include <QAbstractButton>

#include <vector>

#include "station/controllers/ui/status_window.h"

namespace status_ui {

class DunmericStatusWindow : public StatusWindow {
 public:
  explicit DunmericStatusWindow(QWidget* parent);
  void Refresh() override;

  // The seven function buttons (functions 1 to 7).
  const std::vector<QAbstractButton*>& DunmericFunctionButtons() const { return buttons_; }

 protected:
  bool Command(int id) override;

 private:
  std::vector<QAbstractButton*> buttons_;
};

}  // namespace status_ui

// The window's dialog procedure and refresh, by handle.
LRESULT DunmericStatusDialogProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
void RefreshDunmericStatusWindow(HWND window);
