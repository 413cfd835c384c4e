// The family windows built here on the status-window frame: the reference
// window of the siren controllers (127) and the DIV-800 window (350) that
// shares its layout, and the base unit (128) and repeater (363) windows with
// their Poll and Master Reset buttons. Each family's dialog procedure passes
// the station's messages of its handle to the window; its refresh re-reads
// the selected RTU and hands it to the family's formatter. UI thread.
#pragma once

#include "station/controllers/ui/status_window.h"

namespace status_ui {

// The reference layout: header, list 1696 (column 0 column0Width pixels,
// column 1 130, column 2 the rest minus 5), the "Activate" group with the six
// function buttons, Quiet Test and Select Function, and the legends. Its
// refresh captions the function buttons from FunctionNames and calls the
// formatter.
class ReferenceStatusWindow : public StatusWindow {
 public:
  ReferenceStatusWindow(const StatusWindowLook& look, int column0Width, StatusFormatter formatter, QWidget* parent);
  void Refresh() override;

 private:
  StatusFormatter formatter_;
};

// The base unit and repeater layout: header, the list with the family's
// columns, and at its right the Poll button 1701 and, for the repeater, the
// Master Reset button 1700 (function 51, box caption UI text 30). Its refresh
// reads the record and calls the formatter; it labels no buttons.
class UnitStatusWindow : public StatusWindow {
 public:
  struct Form {
    int statusLabelId = kStatusLabel;
    const char* buttonTemplate = "cyan.3bt";
    bool masterReset = false;
    std::vector<std::pair<int, int>> columns;  // (UI text, width; -1 the rest)
  };
  UnitStatusWindow(const StatusWindowLook& look, const Form& form, StatusFormatter formatter, QWidget* parent);
  void Refresh() override;

 protected:
  bool Command(int id) override;

 private:
  StatusFormatter formatter_;
  bool masterReset_;
};

inline constexpr int kPollButton = 1701;
inline constexpr int kMasterResetButton = 1700;

// The family window behind a handle, or null.
StatusWindow* StatusWindowForHandle(HWND window);

}  // namespace status_ui

// The families' dialog procedures and refreshes, by handle.
LRESULT ControllerStatusDialogProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
void RefreshControllerStatusWindow(HWND window);
LRESULT BaseStatusDialogProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
void RefreshBaseStatusWindow(HWND window);
LRESULT RepeaterStatusDialogProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
void RefreshRepeaterStatusWindow(HWND window);
LRESULT SatelliteTerminalStatusDialogProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
void RefreshSatelliteTerminalStatusWindow(HWND window);
