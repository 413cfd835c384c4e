// The Command Log window (dialog 315): the activation records (event 16) of
// the system log in list box 1042, each line in its colour; modeless, at most
// one, its handle CommandLogWindow (station/logs/system_log.h), null while
// closed; kLogRefreshMessage (1025) refills it. And the modal "RTU Last
// Communication Times" dialog 361: list view 1678 with every RTU's last
// communication time on each configured channel, Quit 1211; it cannot be
// moved, minimised or maximised.
#pragma once

#include <QDialog>
#include <QPoint>
#include <cstdint>
#include <string>

#include "platform/messages.h"

class QListWidget;
class QPushButton;
class QTreeWidget;

namespace logs_ui {

inline constexpr int kCommandLogDialogId = 315;
inline constexpr int kCommandLogListId = 1042;
inline constexpr int kLastCommDialogId = 361;
inline constexpr int kLastCommListId = 1678;
inline constexpr int kLastCommQuit = 1211;
inline constexpr int kLastCommIcon = 243;
// The line's colour (0x00BBGGRR) as its item data.
inline constexpr int kCommandLogColourRole = Qt::UserRole + 1;
// WM_SYSCOMMAND's close command; every other system command is ignored.
inline constexpr WPARAM kSysCommandClose = 0xF060;

class CommandLogDialog : public QDialog {
 public:
  explicit CommandLogDialog(QWidget* parent = nullptr);
  ~CommandLogDialog() override;

  HWND Handle() const { return handle_; }
  QListWidget* List() const { return list_; }
  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam);
  // Centres the window over the main window's client area less the status bar.
  void CentreOverMainWindow();

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  void Close();

  HWND handle_ = nullptr;
  QListWidget* list_ = nullptr;
  bool closing_ = false;
};

// The open Command Log, or null.
CommandLogDialog* OpenCommandLogDialog();

class LastCommDialog : public QDialog {
 public:
  explicit LastCommDialog(QWidget* parent = nullptr);
  ~LastCommDialog() override;

  HWND Handle() const { return handle_; }
  QTreeWidget* List() const { return list_; }
  QPushButton* QuitButton() const { return quit_; }
  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam);

 protected:
  void showEvent(QShowEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void Fill();

  HWND handle_ = nullptr;
  QTreeWidget* list_ = nullptr;
  QPushButton* quit_ = nullptr;
  QPoint placed_;
  bool settled_ = false;
};

// The open Last Communication Times dialog, or null.
LastCommDialog* OpenLastCommDialog();

}  // namespace logs_ui

// Refills and raises the open Command Log (posting it 1025), without moving
// or sizing it; else creates it modeless over the main window. UI thread.
void ShowCommandLogWindow();
// The window procedure of the Command Log's handle: 1025 refills, WM_CLOSE
// closes.
LRESULT CommandLogDialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Lists the activation records of the log in one batch, selects the last
// line; on a server station sets AlarmLogCount to the whole records of
// alarmlog.dat.
void FillCommandLog(HWND window);

// Runs the modal "RTU Last Communication Times" dialog 361 (LastCommDialogProc)
// over the main window; the RTU list's command 156 opens it. UI thread.
int32_t RunLastCommDialog(HWND owner);
// The procedure of the dialog's handle: WM_COMMAND 1211 and WM_CLOSE end it,
// WM_SYSCOMMAND other than close is ignored.
LRESULT LastCommDialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
