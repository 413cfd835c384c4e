// The remote station list: view window 32213 "NQ4100+ IP Status" (modeless,
// the stations with their connection state) and edit dialog 414 "NQ4100+ IP
// Setup" (modal: add, edit, remove, Save), with the one-station dialog 416.
// List view 1887; controls carry their identifiers as object names. UI thread.
#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>

#include "platform/messages.h"
#include "station/network/peer_stations.h"

class QComboBox;
class QLineEdit;
class QTreeWidget;

namespace peer_station_ui {
inline constexpr int kViewDialogId = 32213, kEditDialogId = 414, kStationDialogId = 416;
inline constexpr int kList = 1887, kSave = 1747, kQuit = 1748, kEdit = 1727, kAdd = 1726, kRemove = 1782;
inline constexpr int kRemoveAll = 1882, kLabel = 36149, kNameEdit = 1703, kNumberBox = 36150;
inline constexpr int kStationOk = 1, kStationCancel = 2;

class PeerStationListDialog : public QDialog {
 public:
  PeerStationListDialog(bool edit, QWidget* parent = nullptr);
  ~PeerStationListDialog() override;

  template <typename T>
  T* Control(int id) const {
    return findChild<T*>(QString::number(id));
  }
  HWND Handle() const { return handle_; }
  bool Editing() const { return edit_; }
  QTreeWidget* List() const { return list_; }
  std::vector<PeerStationRow> Rows() const;
  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void reject() override;

 private:
  void Fill();
  void UpdateStatus(uint32_t index);
  void Add();
  void EditSelected();
  void Remove();
  void Save();
  void Close();

  bool edit_;
  bool closing_ = false;
  bool shown_ = false;
  HWND handle_ = nullptr;
  QTreeWidget* list_ = nullptr;
};

// The one-station dialog 416: number box 900..999 (disabled when editing)
// and the name, at most 24 characters.
class PeerStationEditDialog : public QDialog {
 public:
  PeerStationEditDialog(PeerStationRow& station, QWidget* parent = nullptr);
  ~PeerStationEditDialog() override;

  template <typename T>
  T* Control(int id) const {
    return findChild<T*>(QString::number(id));
  }
  HWND Handle() const { return handle_; }
  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam);

 protected:
  void reject() override;

 private:
  PeerStationRow& station_;
  HWND handle_ = nullptr;
  QComboBox* number_ = nullptr;
  QLineEdit* name_ = nullptr;
};

// The open view window, or null.
PeerStationListDialog* OpenPeerStationView();

// How Add and Edit ask for one station (default: dialog 416); 1 on OK. Tests
// answer in its place; null restores the dialog.
using PeerStationAsker = std::function<int32_t(QWidget* parent, PeerStationRow& station)>;
void SetPeerStationAsker(PeerStationAsker asker);

}  // namespace peer_station_ui

// With edit set: closes the view window and runs dialog 414 modally; else
// raises the open view window and posts it the refresh, or creates it. Returns 1.
int32_t ShowPeerStationList(HWND parent, int32_t edit);
LRESULT PeerStationListDialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Runs dialog 416 over owner on the station; 1 on OK (number and name taken), else 0.
int32_t PeerStationEditDialogProc(HWND owner, PeerStationRow& station);
// Full-row selection; "Status" (100, hidden while editing), "Ossary Addr" 60
// (shown first), "Name" the rest less 10.
void SetupPeerStationColumns(QTreeWidget* list, bool edit);
// Appends a row: item data the number, its status, "%03d" and the name.
void AddPeerStationRow(QTreeWidget* list, uint32_t number, const std::u16string& name);
