// The modeless "System Alarm" window (dialog 364): every system alarm with its
// name, the RTUs in fault and the faults found, active alarms in the alarm
// colour; Reset Selected, Reset All, Stop Audible Alarm and Quit. At most one;
// its handle is SystemAlarmWindow while it is open. The handle takes
// WM_COMMAND (the button ids), WM_NOTIFY from the list (wParam 1712, lParam
// the notification code: a double-click resets the first selected alarm),
// WM_USER + 1 (refresh) and WM_CLOSE. UI thread.
#pragma once

#include <QDialog>
#include <cstdint>
#include <vector>

#include "platform/messages.h"

class QPushButton;
class QTreeWidget;

inline constexpr int kSystemAlarmListId = 1712;
inline constexpr int kResetSelectedAlarmsId = 1713;
inline constexpr int kResetAllAlarmsId = 1714;
inline constexpr int kStopAudibleAlarmId = 1715;
inline constexpr int kSystemAlarmQuitId = 1414;
inline constexpr UINT kSystemAlarmRefreshMessage = WM_USER + 1;
inline constexpr UINT kListDoubleClick = static_cast<UINT>(-3);

class SystemAlarmWindowDialog : public QDialog {
 public:
  explicit SystemAlarmWindowDialog(QWidget* parent = nullptr);
  ~SystemAlarmWindowDialog() override;

  HWND Handle() const { return handle_; }
  QTreeWidget* List() const { return list_; }
  QPushButton* Button(int id) const;
  // WM_USER + 1: refills the list from the record files; a file that cannot
  // be opened closes the window.
  void Refresh();
  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam);

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;  // Escape closes as Quit does
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Command(int id);
  void ResetSelected();
  void ResetFirstSelected();
  std::vector<uint32_t> SelectedRows() const;
  void Close();
  void SizeColumns();

  HWND handle_ = nullptr;
  QTreeWidget* list_ = nullptr;
  bool closing_ = false;
};

// The open window, or null.
SystemAlarmWindowDialog* OpenSystemAlarmWindow();
// Focuses the open window and posts it WM_USER + 1, or creates it modeless
// over the parent's widget. Non-zero when the window exists afterwards.
int32_t ShowSystemAlarmWindow(HWND parent);
// The window procedure of its handle.
LRESULT SystemAlarmWindowProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
