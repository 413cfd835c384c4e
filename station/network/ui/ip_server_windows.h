// The "VarnettIP Status" window (dialog 32215, modeless): each IP server's
// client units in list views 1902 and 1903 under coloured captions 1904 and
// 1905, Delete Selected / Delete All of offline units, Reconnect. And the
// "VarnettIP Setup" dialog (32216, modal): the two server addresses and Send
// Server List. Controls carry their identifiers as object names. UI thread.
#pragma once

#include <QDialog>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/messages.h"
#include "station/network/server_list.h"
#include "station/network/station_database.h"

class QLineEdit;
class QTreeWidget;

namespace ip_server_windows {
inline constexpr int kStatusDialogId = 32215, kServerListDialogId = 32216;
inline constexpr int kList1 = 1902, kList2 = 1903, kCaption1 = 1904, kCaption2 = 1905;
inline constexpr int kDeleteSelected1 = 1906, kDeleteAll1 = 1907, kDeleteSelected2 = 1908, kDeleteAll2 = 1909;
inline constexpr int kReconnect1 = 1911, kReconnect2 = 1912, kQuit = 1748;
inline constexpr int kSendServerList = 1912, kEdit1 = 1914, kEdit2 = 1915, kServerNumberLabel = 36162;
inline constexpr int kServerListLabel = 1916;
inline constexpr int kIconOnline = 199, kIconOffline = 200, kIconNone = 198, kWindowIcon = 457;
// Column 0 of a client row holds its image (1 online, 2 offline) in this role.
inline constexpr int kRowImageRole = Qt::UserRole + 1;
inline constexpr uint32_t kClientRowsMax = 1000;

// A server's caption, drawn from its link record each time it is painted.
class ServerCaptionLabel : public QWidget {
 public:
  ServerCaptionLabel(CaptionWindow window, uint32_t server, QWidget* parent);
  IpServerCaption Current() const { return ServerCaption(window_, server_); }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  CaptionWindow window_;
  uint32_t server_;
};

class IpServerStatusDialog : public QDialog {
 public:
  explicit IpServerStatusDialog(QWidget* parent = nullptr);
  ~IpServerStatusDialog() override;

  template <typename T>
  T* Control(int id) const {
    return findChild<T*>(QString::number(id));
  }
  HWND Handle() const { return handle_; }
  HWND ListHandle(uint32_t server) const { return listHandles_[server]; }
  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void reject() override;

 private:
  void Refresh();
  void DeleteSelected(uint32_t server);
  void DeleteAll(uint32_t server);
  void Close();

  HWND handle_ = nullptr;
  HWND listHandles_[2] = {};
  QTreeWidget* lists_[2] = {};
  ServerCaptionLabel* captions_[2] = {};
  bool closing_ = false;
  bool shown_ = false;
};

class ServerListDialog : public QDialog {
 public:
  explicit ServerListDialog(QWidget* parent = nullptr);
  ~ServerListDialog() override;

  template <typename T>
  T* Control(int id) const {
    return findChild<T*>(QString::number(id));
  }
  HWND Handle() const { return handle_; }
  const ServerListDistribution& Distribution() const { return *distribution_; }
  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  std::string EditText(int id) const;

  HWND handle_ = nullptr;
  std::unique_ptr<ServerListDistribution> distribution_;
  ServerCaptionLabel* captions_[2] = {};
  QLineEdit* edits_[2] = {};
};

// The open windows, or null.
IpServerStatusDialog* OpenIpServerStatusDialog();
ServerListDialog* OpenServerListDialog();

// Where FillIpClientList reads its rows (default ReadIpClientRows); tests
// give rows of their own. Null restores the default.
using IpClientRowReader = std::function<int32_t(void* rows, int32_t capacity)>;
void SetIpClientRowReader(IpClientRowReader reader);
// Where Delete Selected and Delete All send their deletions (default
// DeleteIpClients); tests see the calls. Null restores the default.
using IpClientDeleter = std::function<void(HWND list, int32_t server, int32_t scope)>;
void SetIpClientDeleter(IpClientDeleter deleter);

}  // namespace ip_server_windows

// Focuses the open status window and posts it the refresh (WM_USER+1) with
// refresh, or creates it modeless. Returns 1.
int32_t ShowIpServerStatus(HWND parent, int32_t refresh);
LRESULT IpServerStatusDialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Full-row selection; "Status" 75, "ID" 50, "Date/Time" 125, "IP Address"
// 105, "Transport" the rest less 25; "ID" shown first.
void SetupIpClientColumns(QTreeWidget* list);
// Appends one client row (item data = the unit id).
void AddIpClientListRow(QTreeWidget* list, const IpClientRow& row);
// Empties the list of server 0 or 1 and reads up to 1,000 rows into it.
void FillIpClientList(HWND list, int32_t server);

// Runs dialog 32216 modally over owner (main-menu command 211).
void RunServerListDialog(HWND owner);
LRESULT ServerListDialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
