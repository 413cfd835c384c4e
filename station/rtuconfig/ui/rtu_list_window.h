// The RTU list window ("Status Summary of Listed RTUs", dialog 150): every
// listed RTU in one row (state icon and mode text, name, address, virtual
// number, version or satellite level), kept current by the link's row
// refreshes, with the commands of menu 168 on the selected RTU or on all
// RTUs, the search by name (1703) or address (1735), the column sort and the
// legend. Modeless, at most one. Its handle takes WM_INITDIALOG (initialise
// again), WM_COMMAND (the menu commands; 108 closes), WM_CLOSE, WM_TIMER and
// WM_USER+1 (refill). UI thread.
#pragma once

#include <QDialog>
#include <QIcon>
#include <QRect>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/messages.h"
#include "station/rtuconfig/rtu_list.h"

class QLineEdit;
class QLabel;
class QGroupBox;
class QMenuBar;
class QTreeWidget;
class QTreeWidgetItem;
struct RtuRecord;

// Control ids.
inline constexpr int kRtuListId = 1042;
inline constexpr int kRtuNameSearchId = 1703;
inline constexpr int kRtuAddressSearchId = 1735;
inline constexpr int kRtuSearchGroupId = 36074;
inline constexpr int kRtuNameLabelId = 36014;
inline constexpr int kRtuAddressLabelId = 36015;
// Menu 168.
inline constexpr int kRtuListConfigure = 101;
inline constexpr int kRtuListStatusDetail = 105;
inline constexpr int kRtuListPollAll = 106;
inline constexpr int kRtuListPollSelected = 107;
inline constexpr int kRtuListQuit = 108;
inline constexpr int kRtuListPocsagReset = 109;
inline constexpr int kRtuListResetStatus = 141;
inline constexpr int kRtuListCommTimes = 156;
inline constexpr int kRtuListCancelPoll = 202;
inline constexpr int kRtuListMasterResetAll = 1040;
inline constexpr int kRtuListQuietTestAll = 1079;
inline constexpr UINT kRtuListRefill = WM_USER + 1;
// The search fields are emptied this many seconds after the last keystroke.
inline constexpr uint8_t kRtuSearchSeconds = 5;

class RtuListWindow : public QDialog {
 public:
  explicit RtuListWindow(QWidget* parent = nullptr);
  ~RtuListWindow() override;

  HWND Handle() const { return handle_; }
  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam);

  // The operations of the open window.
  void Fill();
  void UpdateRow(uint32_t index, const RtuRecord& rec, uint32_t select);
  void UpdateSignal(uint32_t number, const RtuRecord& rec);
  void SelectRow(uint32_t index);
  int32_t SelectedIndex() const;
  int32_t Search(const char16_t* key, const std::u16string& text);
  void SaveColumns();
  // After a language change: the title, the search group's texts, the menu
  // and the column titles again (the rows get theirs through UpdateRow).
  void RenewTexts();

  QTreeWidget* List() const { return list_; }
  QLineEdit* NameSearch() const { return nameSearch_; }
  QLineEdit* AddressSearch() const { return addressSearch_; }
  QMenuBar* Menu() const { return menu_; }
  QAction* MenuItem(int id) const;
  uint8_t SearchCountdown() const { return countdown_; }
  // The row of RTU number, or null.
  QTreeWidgetItem* RowOf(uint32_t number) const;
  const std::vector<QIcon>& SmallIcons() const { return small_; }

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void Initialise();
  void InitColumns();
  void Place();
  void SetTexts();
  void SetMenuTexts();
  void LayoutList();
  void Command(int id);
  void Tick();
  void Quit();
  bool HaveSelection(bool statusCommand);
  void SearchChanged(const char16_t* key, QLineEdit* field);
  void SetRowTexts(QTreeWidgetItem* item, const RtuListRow& row);
  void ShowRow(QTreeWidgetItem* item, bool select);

  HWND handle_ = nullptr;
  QMenuBar* menu_ = nullptr;
  QTreeWidget* list_ = nullptr;
  QGroupBox* searchGroup_ = nullptr;
  QLabel* nameLabel_ = nullptr;
  QLabel* addressLabel_ = nullptr;
  QLineEdit* nameSearch_ = nullptr;
  QLineEdit* addressSearch_ = nullptr;
  std::vector<QIcon> small_, large_;
  std::unordered_map<uint32_t, QTreeWidgetItem*> rows_;  // RTU number -> row
  std::unique_ptr<RtuRecord> buffer_;                   // the window's own record buffer
  uint8_t countdown_ = 0;
  bool satellite_ = false;
  bool closing_ = false;
  bool clearingSearch_ = false;
  uint32_t busy_ = 0;  // commands running
};

// The open RTU list, or null.
RtuListWindow* OpenRtuListWindow();
// Shows the open window, else creates dialog 150 over parent; true when it
// exists afterwards.
bool ShowRtuListWindow(HWND parent);
// The window's message function (its handle's procedure).
LRESULT RtuListDialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// The window's steps, on the open window (nothing while it is closed).
void FillRtuList(QTreeWidget* list);
void InitRtuListColumns(QTreeWidget* list);
void SaveRtuListColumns(QTreeWidget* list);
// The seven state icons at 16 and 32 pixels, in image-index order.
void CreateRtuListImageLists(QTreeWidget* list, std::vector<QIcon>* small, std::vector<QIcon>* large);
// The index (RTU number - 1) of the selected row, or -1.
int32_t GetSelectedRtuIndex();
// Selects the first RTU whose key ("Name" or "Address") matches text; its
// number, or -1.
int32_t SearchRtuList(QTreeWidget* list, const char16_t* key, const std::u16string& text);
// The remembered placement of this run is forgotten (tests; program start).
void ForgetRtuListPlacement();
// RenewTexts of the open RTU list; nothing while it is closed.
void RenewRtuListTexts();
// Adds RenewRtuListTexts to the language change's refreshers
// (station/core/window_text_refreshers.h); start-up.
void RegisterRtuListTexts();
