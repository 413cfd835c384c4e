// The modal "CSV Logging Setup" dialog (template 362): the folder and the
// modes of the four CSV logs (station/logs/csv_log_settings.h). Save writes
// them in one rewrite of varnett.ini; Quit and the close box ask first and
// write nothing. Controls carry their identifiers as object names. Its handle
// takes WM_COMMAND (wParam: the id of Select, Save or Quit) and WM_CLOSE (as
// Quit). UI thread.
#pragma once

#include <QDialog>
#include <QString>
#include <string>

#include "platform/messages.h"
#include "station/logs/csv_log_settings.h"
#include "station/core/ui/quit_routed_dialog.h"

namespace csv_logging {
inline constexpr int kLocationLabel = 1679, kLocation = 1680, kSelect = 1681, kSave = 1401, kQuit = 1211;
// The group boxes, by CsvLog.
inline constexpr int kGroups[kCsvLogCount] = {36009, 1690, 31077, 1870};
// The radio buttons of each group, by CsvLog: Disabled, Single File, Monthly, Yearly.
inline constexpr int kModeButtons[kCsvLogCount][4] = {
    {1682, 1683, 1684, 1685}, {1693, 1696, 1694, 1695}, {1697, 1700, 1698, 1699}, {1701, 1704, 1702, 1703}};
}  // namespace csv_logging

class CsvLoggingDialog : public shell::QuitRoutedDialog {
 public:
  explicit CsvLoggingDialog(QWidget* parent = nullptr);
  ~CsvLoggingDialog() override;

  HWND Handle() const { return handle_; }
  LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam);
  // The control with the identifier as its object name.
  template <typename T>
  T* Control(int id) const {
    return findChild<T*>(QString::number(id));
  }

  void Select();
  void Save();
  void Quit() override;

 private:
  void Build();
  void Show(const CsvLogSettings& settings);
  CsvLogMode CheckedMode(CsvLog log) const;

  HWND handle_ = nullptr;
  // The location as stored and as shown: an edit left as shown saves the
  // stored bytes unchanged, whatever their encoding.
  std::string storedLocation_;
  QString shownLocation_;
};

// The dialog procedure of an open dialog's handle.
LRESULT LoggingSetupDialogProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);
// Runs the dialog modally over owner (System Setup's "CSV Logging Setup").
void RunCsvLoggingDialog(HWND owner);
