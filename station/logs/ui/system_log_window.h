// The System Log window (dialog 300): every record of alarmlog.dat (on a
// client station, of the downloaded copy of the server's log) as one coloured
// row of list 1697, Ack Single (18010), Ack All (18011), the Audible Alarm box
// (1361), Quit (179) and the colour legend. Modeless, at most one; its handle
// is SystemLogWindow (station/logs/system_log.h), null while closed. The
// handle takes WM_COMMAND, WM_CLOSE (posts 179), kLogRefreshMessage (1025,
// refill) and kSystemLogAppendMessage (1035, lParam the new record: one row
// appended, sent synchronously by the system-log writers).
#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QDialog>
#include <QString>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/messages.h"
#include "station/core/system_log_record.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QStyleOptionViewItem;
class QTableView;

namespace logs_ui {

// Control ids and commands.
inline constexpr int kSystemLogDialogId = 300;
inline constexpr int kSystemLogListId = 1697;
inline constexpr int kSystemLogAckSingle = 18010;
inline constexpr int kSystemLogAckAll = 18011;
inline constexpr int kSystemLogAudibleAlarm = 1361;
inline constexpr int kSystemLogQuit = 179;
inline constexpr int kSystemLogLegendGroupId = 32063;
// The legend texts 31213 .. 31219 (see the window's table).
inline constexpr int kSystemLogColumnCount = 5;
// The row's colour (0x00BBGGRR) as item data of every cell.
inline constexpr int kSystemLogColourRole = Qt::UserRole + 1;

// The rows of list 1697: texts in column order and the row's colour.
class SystemLogModel : public QAbstractTableModel {
 public:
  struct Row {
    std::array<char, 8> sequence{};  // the record's sequence text, to find the record again
    std::array<QString, kSystemLogColumnCount> cells;
    uint32_t colour = 0;  // 0x00BBGGRR
  };

  using QAbstractTableModel::QAbstractTableModel;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // Replaces every row in one reset.
  void Reset(std::vector<Row> rows);
  // Inserts one row at position (clamped to the end).
  void Insert(int position, Row row);
  void Clear();
  const Row& At(int row) const { return rows_[static_cast<size_t>(row)]; }
  // Whether one of the rows carries that sequence text.
  bool HoldsSequence(const std::array<char, 8>& sequence) const;
  // The last row that carries that sequence text, or -1.
  int RowOfSequence(const std::array<char, 8>& sequence) const;

 private:
  std::vector<Row> rows_;
};

class SystemLogDialog : public QDialog {
 public:
  explicit SystemLogDialog(QWidget* parent = nullptr);
  ~SystemLogDialog() override;

  HWND Handle() const { return handle_; }
  QTableView* List() const { return list_; }
  SystemLogModel* Model() const { return model_; }
  QPushButton* AckSingleButton() const { return ackSingle_; }
  QPushButton* AckAllButton() const { return ackAll_; }
  QPushButton* QuitButton() const { return quit_; }
  QCheckBox* AudibleAlarmBox() const { return audible_; }
  QGroupBox* LegendGroup() const { return legend_; }
  // The selected row, or -1.
  int SelectedRow() const;
  void SelectRow(int row);

  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam);

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;  // Escape closes as the close box does

 private:
  void Command(int id);
  void AckSingle();
  void AckAll();
  void AudibleAlarmClicked();
  void Quit();

  HWND handle_ = nullptr;
  QTableView* list_ = nullptr;
  SystemLogModel* model_ = nullptr;
  QPushButton* ackSingle_ = nullptr;
  QPushButton* ackAll_ = nullptr;
  QPushButton* quit_ = nullptr;
  QCheckBox* audible_ = nullptr;
  QGroupBox* legend_ = nullptr;
  bool quitting_ = false;
};

// The open window, or null.
SystemLogDialog* OpenSystemLogDialog();

// The colours a row is drawn in: its own text colour on white, a selected row
// in the highlight colours. For the list's delegate.
void DrawSystemLogRow(QStyleOptionViewItem* option, const QModelIndex& index);

}  // namespace logs_ui

// Gives the open System Log window the keyboard focus, else creates it
// modeless over parent. 1 when the window exists after the call. UI thread.
int32_t ShowSystemLogWindow(HWND parent);
// The window procedure of the window's handle.
LRESULT SystemLogWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Rebuilds the list from the log in one batch and sets AlarmLogCount to the
// rows listed; scrolls to the end.
void FillSystemLogList(HWND window);
// Adds the record as the row after the last one and scrolls to the end; a
// record the list already holds (one the fill read while its writer was still
// on its way to the window) is not added twice.
void AppendSystemLogRow(HWND window, const SystemLogRecord* rec);
// The five columns: Index 70, Time 120, Site # 70, Description 300, Ack Status
// the rest of the list's width less 25; full-row selection.
void SetupSystemLogColumns(HWND window);
// Inserts row `row` with its texts and colour (0x00BBGGRR); row 0 empties the
// list first.
void InsertSystemLogRow(HWND window, int row, const char* sequence, const char* dateTime, const char* source,
                        const char16_t* description, const char16_t* ackStatus, uint32_t colour);
