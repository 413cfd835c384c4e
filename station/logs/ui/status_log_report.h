// The status log report window (dialog 550, "System Log Report Selections"):
// the selections of the history of the system log (sequence numbers, time,
// RTU numbers, the 53-item message filter, the order by RTU), the report
// list 1697 and the report menu (Display Report, Print Report, Export,
// Quit). Modeless, at most one; its handle is the station's kStatusLogReport
// window while it is open. The report runs in slices on the UI thread with
// the menu disabled; Quit (command 123, also sent at shutdown, logout and
// minimise) ends a running report cleanly and closes the window.
#pragma once

#include <QDialog>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/win_types.h"
#include "station/core/report_menu.h"
#include "station/core/report_output.h"
#include "station/core/system_log_record.h"
#include "station/logs/status_log_report.h"

class QAction;
class QMenuBar;
class QCheckBox;
class QDateTimeEdit;
class QLineEdit;
class QProgressBar;
class QTreeView;
class QTreeWidget;

// Control ids and commands.
inline constexpr int kStatusLogFromIndexId = 560;
inline constexpr int kStatusLogToIndexId = 561;
inline constexpr int kStatusLogFromTimeId = 1698;
inline constexpr int kStatusLogToTimeId = 1699;
inline constexpr int kStatusLogFromRtuId = 460;
inline constexpr int kStatusLogToRtuId = 461;
inline constexpr int kStatusLogSortByRtuId = 456;
inline constexpr int kStatusLogFilterId = 1814;
inline constexpr int kStatusLogProgressId = 1294;
inline constexpr int kStatusLogListId = 1697;

class StatusLogRowsModel;
class StatusLogReportWindow;

// Shows the modeless status log report window (dialog 550), or focuses the
// open one. UI thread.
void ShowStatusLogReport(HWND parent);
// The open window, or null.
StatusLogReportWindow* OpenStatusLogReport();

// The window procedure of dialog 550: WM_COMMAND (the report menu, 123),
// WM_CLOSE (as 123).
LRESULT StatusLogReportProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Starts the report on the window with the report target already set; it
// runs in slices and ends by itself (or when the window closes).
void RunStatusLogReport(StatusLogReportWindow* window);
// Formats and outputs one selected record to the report target.
void OutputStatusLogLine(StatusLogReportWindow* window, const SystemLogRecord& rec, uint32_t row);
// Outputs the heading block and sets the report's line counter to 9.
void OutputStatusLogHeading(StatusLogReportWindow* window);
// The columns of list 1697, the columns and items of the message filter (all checked).
void SetupStatusLogReportLists(StatusLogReportWindow* window);
// One display row (row 0 empties the list first).
void InsertStatusLogReportRow(StatusLogReportWindow* window, uint32_t row, const SystemLogRecord& rec,
                              const std::u16string& dateTime, const std::u16string& source,
                              const std::u16string& description, uint32_t colour);
// The text and background colours (0x00RRGGBB) of a display row of that
// colour (red in the low byte), selected or not: the row's colour on white.
struct StatusLogRowColours {
  uint32_t text;
  uint32_t background;
};
StatusLogRowColours DrawStatusLogReportRow(uint32_t colour, bool selected);

class StatusLogReportWindow : public QDialog, private StatusLogReportSink {
 public:
  explicit StatusLogReportWindow(QWidget* parent = nullptr);
  ~StatusLogReportWindow() override;

  HWND Handle() const { return handle_; }
  // A command of the report menu, as WM_COMMAND brings it.
  void Command(int id);
  bool Running() const { return run_ != nullptr; }

  // The controls, for the tests.
  QLineEdit* FromIndexEdit() const { return fromIndex_; }
  QLineEdit* ToIndexEdit() const { return toIndex_; }
  QDateTimeEdit* FromTimeEdit() const { return fromTime_; }
  QDateTimeEdit* ToTimeEdit() const { return toTime_; }
  QLineEdit* FromRtuEdit() const { return fromRtu_; }
  QLineEdit* ToRtuEdit() const { return toRtu_; }
  QCheckBox* SortByRtuBox() const { return sortByRtu_; }
  QTreeWidget* FilterList() const { return filter_; }
  QProgressBar* Progress() const { return progress_; }
  QTreeView* ReportList() const { return list_; }
  QAction* MenuAction(int command) const;
  // The displayed rows: their four column texts.
  size_t RowCount() const;
  std::vector<std::u16string> RowTexts(size_t row) const;
  uint32_t RowColour(size_t row) const;
  // Clicks on the message filter's column headers: 0 "Select All", 1 "Clear All".
  void FilterHeaderClicked(int column);

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void reject() override;

 private:
  friend void RunStatusLogReport(StatusLogReportWindow* window);
  friend void OutputStatusLogLine(StatusLogReportWindow* window, const SystemLogRecord& rec, uint32_t row);
  friend void OutputStatusLogHeading(StatusLogReportWindow* window);
  friend void SetupStatusLogReportLists(StatusLogReportWindow* window);
  friend void InsertStatusLogReportRow(StatusLogReportWindow*, uint32_t, const SystemLogRecord&,
                                       const std::u16string&, const std::u16string&, const std::u16string&,
                                       uint32_t);
  friend LRESULT StatusLogReportProc(HWND, UINT, WPARAM, LPARAM);

  // The report's sink.
  void OutputRecord(const SystemLogRecord& rec, uint32_t row) override;
  void OutputSeparator() override;
  void SetProgress(uint32_t position) override;
  void ShowError(const char16_t* text) override;

  StatusLogSelections ReadSelections() const;
  bool Step();                     // one step of the running report; false once it has ended
  void BeginReport();              // steps 2 to 5, in the report's first step
  void EndReport();                // step 6 (its lines in the report's last step)
  void ReportFinished();           // after every run, however it ended
  void Close();

  HWND handle_ = nullptr;
  QLineEdit* fromIndex_ = nullptr;
  QLineEdit* toIndex_ = nullptr;
  QDateTimeEdit* fromTime_ = nullptr;
  QDateTimeEdit* toTime_ = nullptr;
  QLineEdit* fromRtu_ = nullptr;
  QLineEdit* toRtu_ = nullptr;
  QCheckBox* sortByRtu_ = nullptr;
  QTreeWidget* filter_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QTreeView* list_ = nullptr;
  StatusLogRowsModel* rows_ = nullptr;
  QMenuBar* menu_ = nullptr;
  uint8_t ipServerKind_ = 0;

  // The running report.
  StatusLogSelections sel_;
  SYSTEMTIME started_{};
  std::unique_ptr<StatusLogReportRun> run_;
  ReportTarget target_ = ReportTarget::kNone;
  uint32_t lineCounter_ = 0;
  uint8_t savedLinePrinter_ = 0;
  bool begun_ = false;
  bool suspended_ = false;
  bool closing_ = false;
};
