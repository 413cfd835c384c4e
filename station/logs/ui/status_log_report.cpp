/*
 * Runs the system log history report from one modeless window, which is at once the selection
 * form, the display list and the sink of the report. A menu command fills a set of hooks for the
 * report runner: prepare reads the selections and hands back Step, the list is flushed after a
 * slice, and ReportFinished tidies up. Step leaves the scan to a StatusLogReportRun, which calls
 * back into the window with records, separators, progress and errors. Records go to the list, the
 * printer or the export file by the target read in the first step. Line-printer logging is
 * suspended from that step until the report ends, and g_window links the window procedure to the
 * window.
 */
#include "station/logs/ui/status_log_report.h"

#include <QAbstractTableModel>
#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <cstring>

#include "platform/clock.h"
#include "platform/messages.h"
#include "platform/text.h"
#include "platform/ui_services.h"
#include "station/core/base_record.h"
#include "station/core/record_files.h"
#include "station/core/report_menu.h"
#include "station/core/report_runner.h"
#include "station/core/station_globals.h"
#include "station/core/ui/qt_window_registry.h"
#include "station/core/ui/report_menu_bar.h"
#include "station/core/ui/skinned_buttons.h"
#include "station/core/ui/station_windows.h"
#include "station/core/ui/ui_text_binding.h"
#include "station/core/ui_strings.h"
#include "station/logs/system_log.h"
#include "station/logs/system_log_heading.h"

namespace {

// UI texts.
constexpr int kTextError = 32, kTextIndex = 214, kTextDescription = 215, kTextTime = 154;
constexpr int kTextTitle = 362;
constexpr int kTextFrom = 366, kTextTo = 367, kTextFromRtu = 368, kTextToRtu = 369, kTextFromIndex = 370;
constexpr int kTextToIndex = 371, kTextMessageFilter = 387, kTextClearAll = 388, kTextSortByRtu = 401;
constexpr int kTextSortYears = 404, kTextRtuNumber = 405, kTextSelectAll = 462;

// The line count after a heading block. The block comes again once the count is above 55, so lines
// go out at counts 9 to 55, which is 47 lines between two blocks.
constexpr int kHeadingCounter = 9;
// The count before the first heading. BeginReport outputs that heading itself, which sets the
// count to 9; an export has no headings and goes on from 66 without comparing it.
constexpr int kStartCounter = 66;
constexpr int kHeadingAbove = 55;

// The one open window, or null. Close clears it before the object is deleted, so a new window can
// open while the old one still waits for its deletion.
StatusLogReportWindow* g_window = nullptr;

// The text is looked up at each call, so calling it again after a language change gives the new
// text.
QString Text(int slot) { return QString::fromUtf16(u_strings[slot]); }
QString FromU16(const std::u16string& text) { return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())); }
// Takes 0x00RRGGBB. A row's stored colour has red in the low byte and must go through
// DrawStatusLogReportRow first.
QColor FromRgb(uint32_t rgb) { return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

SYSTEMTIME FromQt(const QDateTime& at) {
  SYSTEMTIME t{};
  t.wYear = static_cast<uint16_t>(at.date().year());
  t.wMonth = static_cast<uint16_t>(at.date().month());
  t.wDay = static_cast<uint16_t>(at.date().day());
  // Qt counts Monday 1 to Sunday 7, SYSTEMTIME Sunday 0 to Saturday 6. The remainder turns 7 into
  // 0 and leaves 1 to 6 as they are.
  t.wDayOfWeek = static_cast<uint16_t>(at.date().dayOfWeek() % 7);
  t.wHour = static_cast<uint16_t>(at.time().hour());
  t.wMinute = static_cast<uint16_t>(at.time().minute());
  t.wSecond = static_cast<uint16_t>(at.time().second());
  return t;
}

// Milliseconds are dropped, so a time that goes through ToQt and FromQt comes back with zero
// milliseconds.
QDateTime ToQt(const SYSTEMTIME& t) {
  return QDateTime(QDate(t.wYear, t.wMonth, t.wDay), QTime(t.wHour, t.wMinute, t.wSecond));
}

}  // namespace

// ---- the report list's rows ----

// Rows are appended in batches: InsertStatusLogReportRow adds to the pending
// rows, and each slice of the report shows them in one insertion.
class StatusLogRowsModel : public QAbstractTableModel {
 public:
  // The texts stand in column order: index, time, RTU number, description. The colour keeps red in
  // the low byte, as the report delivers it.
  struct Row {
    std::u16string texts[4];
    uint32_t colour;
  };

  explicit StatusLogRowsModel(QObject* parent) : QAbstractTableModel(parent) {}

  // Pending rows are not counted: the view may learn of them only through the insertion in Flush.
  // A valid parent has no children, since this is a flat table.
  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
  }
  int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 4; }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || static_cast<size_t>(index.row()) >= rows_.size()) return {};
    const Row& row = rows_[static_cast<size_t>(index.row())];
    switch (role) {
      case Qt::DisplayRole: return FromU16(row.texts[index.column()]);
      // A model does not know the view's selection, so the colours are asked for as unselected.
      case Qt::ForegroundRole: return FromRgb(DrawStatusLogReportRow(row.colour, false).text);
      case Qt::BackgroundRole: return FromRgb(DrawStatusLogReportRow(row.colour, false).background);
      default: return {};
    }
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    static constexpr int kTitles[4] = {kTextIndex, kTextTime, kTextRtuNumber, kTextDescription};
    return section >= 0 && section < 4 ? Text(kTitles[section]) : QVariant();
  }

  // Drops the pending rows as well, or rows of an earlier report would turn up at the next Flush.
  void Clear() {
    beginResetModel();
    rows_.clear();
    pending_.clear();
    endResetModel();
  }
  void Add(Row row) { pending_.push_back(std::move(row)); }
  // Shows the pending rows in one insertion. With 200 rows shown and 50 pending, the new rows are
  // announced as 200 to 249, before rows_ changes, as Qt requires.
  void Flush() {
    // Without rows the last index would lie below the first, a range that beginInsertRows does not
    // accept.
    if (pending_.empty()) return;
    const int first = static_cast<int>(rows_.size());
    beginInsertRows({}, first, first + static_cast<int>(pending_.size()) - 1);
    rows_.insert(rows_.end(), std::make_move_iterator(pending_.begin()), std::make_move_iterator(pending_.end()));
    pending_.clear();
    endInsertRows();
  }
  const std::vector<Row>& Rows() const { return rows_; }

 private:
  std::vector<Row> rows_;
  std::vector<Row> pending_;
};

StatusLogRowColours DrawStatusLogReportRow(uint32_t colour, bool selected) {
  // Swaps the red and blue bytes and keeps green: 0xE16941 becomes 0x4169E1.
  const uint32_t rgb = ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
  if (selected) return {0xFFFFFF, rgb};
  return {rgb, 0xFFFFFF};
}

// ---- the window ----

StatusLogReportWindow::StatusLogReportWindow(QWidget* parent) : QDialog(parent) {
  g_window = this;
  // The handle has to exist before the registrations below and before AddReportMenu, which all
  // take it.
  handle_ = platform::CreateWindowHandle(StatusLogReportProc);
  shell::RegisterWidgetHandle(handle_, this);
  SetStationWindowHandle(StationWindow::kStatusLogReport, handle_);
  ui_text::BindWindowTitle(this, kTextTitle);
  skin::SubclassContainer(this);

  // The settings record, read again for the filter's server item.
  {
    auto settings = std::make_unique<BaseRecord>();
    BaseRecord* rec = settings.get();
    // Only a complete record counts. After a short or failed read ipServerKind_ stays 0, and the
    // filter item texts are made for that value.
    if (read_base(&rec) == kBaseRecordSize) ipServerKind_ = rec->ipServerKind;
  }

  auto* grid = new QGridLayout(this);
  menu_ = report_ui::AddReportMenu(this, handle_);

  const auto label = [this](int slot) {
    auto* l = new QLabel(this);
    ui_text::BindLabel(l, slot);
    return l;
  };
  // The object name carries the dialog's control id, so a control can be found by its number.
  const auto edit = [this](int id, int length) {
    auto* e = new QLineEdit(this);
    e->setObjectName(QString::number(id));
    e->setMaxLength(length);
    return e;
  };
  const auto picker = [this](int id) {
    auto* p = new QDateTimeEdit(this);
    p->setObjectName(QString::number(id));
    // The quoted parts are literal separators. Seconds can be edited, fractions of a second
    // cannot.
    p->setDisplayFormat("MM'/'dd'/'yyyy  HH':'mm':'ss");
    p->setCalendarPopup(true);
    return p;
  };
  // The lengths 7 and 3 are the same limits that ReadSelections applies to these texts.
  fromIndex_ = edit(kStatusLogFromIndexId, 7);
  toIndex_ = edit(kStatusLogToIndexId, 7);
  fromTime_ = picker(kStatusLogFromTimeId);
  toTime_ = picker(kStatusLogToTimeId);
  fromRtu_ = edit(kStatusLogFromRtuId, 3);
  toRtu_ = edit(kStatusLogToRtuId, 3);
  sortByRtu_ = new QCheckBox(this);
  ui_text::BindButton(sortByRtu_, kTextSortByRtu);
  sortByRtu_->setObjectName(QString::number(kStatusLogSortByRtuId));
  filter_ = new QTreeWidget(this);
  filter_->setObjectName(QString::number(kStatusLogFilterId));
  progress_ = new QProgressBar(this);
  progress_->setObjectName(QString::number(kStatusLogProgressId));
  progress_->setRange(0, 100);
  progress_->setValue(0);
  progress_->setTextVisible(false);
  list_ = new QTreeView(this);
  list_->setObjectName(QString::number(kStatusLogListId));
  // The model is a child of the list and is deleted with it, so rows_ needs no clean-up of its
  // own.
  rows_ = new StatusLogRowsModel(list_);
  list_->setModel(rows_);
  list_->setRootIsDecorated(false);
  // Lets the view take one row's height for all, which keeps a long report quick to lay out.
  list_->setUniformRowHeights(true);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The model stores no titles. This signal makes the view ask headerData again, which looks the
  // texts up in the current language.
  ui_text::Bind(list_, [this] { emit rows_->headerDataChanged(Qt::Horizontal, 0, 3); });

  grid->addWidget(label(kTextFromIndex), 0, 0);
  grid->addWidget(fromIndex_, 0, 1);
  grid->addWidget(label(kTextToIndex), 0, 2);
  grid->addWidget(toIndex_, 0, 3);
  grid->addWidget(label(kTextFrom), 1, 0);
  grid->addWidget(fromTime_, 1, 1);
  grid->addWidget(label(kTextTo), 1, 2);
  grid->addWidget(toTime_, 1, 3);
  grid->addWidget(label(kTextFromRtu), 2, 0);
  grid->addWidget(fromRtu_, 2, 1);
  grid->addWidget(label(kTextToRtu), 2, 2);
  grid->addWidget(toRtu_, 2, 3);
  grid->addWidget(sortByRtu_, 3, 0, 1, 2);
  grid->addWidget(label(kTextMessageFilter), 4, 0, 1, 4);
  grid->addWidget(filter_, 5, 0, 1, 4);
  grid->addWidget(progress_, 6, 0, 1, 4);
  // The list fills column 4 beside all seven rows of controls, and that column takes the spare
  // width.
  grid->addWidget(list_, 0, 4, 7, 1);
  grid->setColumnStretch(4, 1);

  // The selection defaults.
  SYSTEMTIME today;
  GetLocalTime(&today);
  // The defaults depend on the current date and the number of RTUs: on 03/15/2026 with 48 RTUs
  // they are 00:00:00 to 23:59:00 of that day and RTUs 001 to 048.
  const StatusLogSelections defaults = DefaultStatusLogSelections(today, RtuCount);
  fromIndex_->setText(QString::fromLatin1(defaults.fromIndex.c_str()));
  toIndex_->setText(QString::fromLatin1(defaults.toIndex.c_str()));
  fromTime_->setDateTime(ToQt(defaults.from));
  toTime_->setDateTime(ToQt(defaults.to));
  fromRtu_->setText(QString::fromLatin1(defaults.fromRtu.c_str()));
  toRtu_->setText(QString::fromLatin1(defaults.toRtu.c_str()));
  sortByRtu_->setChecked(false);
  // A client station cannot sort by RTU. ReadSelections tests the enabled state again, so a
  // disabled box counts as unchecked.
  sortByRtu_->setEnabled(IsClientStation == 0);
  // Needs list_, filter_ and ipServerKind_, so it comes after the controls are made and the
  // settings are read.
  SetupStatusLogReportLists(this);
  // After a language change: the filter's column titles and item texts.
  ui_text::Bind(filter_, [this] {
    filter_->setHeaderLabels({Text(kTextSelectAll), Text(kTextClearAll)});
    for (int i = 0; i < filter_->topLevelItemCount(); ++i) {
      // Items were added in order, so the position is the item number. Only the text changes; the
      // user's check marks stay.
      filter_->topLevelItem(i)->setText(0, FromU16(StatusLogFilterItemText(static_cast<uint32_t>(i), ipServerKind_)));
    }
  });
  resize(1000, 620);
}

StatusLogReportWindow::~StatusLogReportWindow() {
  StopReport(handle_);  // a report still running ends before the window goes
  // The run holds a reference to this window as its sink and must not outlive it.
  run_.reset();
  skin::UnsubclassContainer(this);
  // After Close a new window may already hold these globals. Each is therefore cleared only while
  // it still belongs to this window.
  if (g_window == this) g_window = nullptr;
  if (StationWindowHandle(StationWindow::kStatusLogReport) == handle_) {
    SetStationWindowHandle(StationWindow::kStatusLogReport, nullptr);
  }
  if (ActiveModelessWindow == handle_) ActiveModelessWindow = nullptr;
  // The handle is taken out of the widget table before it is destroyed, so it no longer leads to
  // this object.
  shell::RegisterWidgetHandle(handle_, nullptr);
  platform::DestroyWindowHandle(handle_);
}

QAction* StatusLogReportWindow::MenuAction(int command) const {
  // The command number is kept in the action's data. A command that the menu does not have gives
  // null.
  for (QAction* action : menu_->actions()) {
    if (action->data().toInt() == command) return action;
  }
  return nullptr;
}

size_t StatusLogReportWindow::RowCount() const { return rows_->Rows().size(); }

std::vector<std::u16string> StatusLogReportWindow::RowTexts(size_t row) const {
  // at() throws for a row that is not shown; rows still pending count as not shown.
  const auto& r = rows_->Rows().at(row);
  return {r.texts[0], r.texts[1], r.texts[2], r.texts[3]};
}

uint32_t StatusLogReportWindow::RowColour(size_t row) const { return rows_->Rows().at(row).colour; }

void StatusLogReportWindow::FilterHeaderClicked(int column) {
  // Both columns act on the check boxes in column 0. Column 1 has no boxes; its header serves as
  // the button that clears them.
  const Qt::CheckState state = column == 0 ? Qt::Checked : Qt::Unchecked;
  if (column != 0 && column != 1) return;
  for (int i = 0; i < filter_->topLevelItemCount(); ++i) filter_->topLevelItem(i)->setCheckState(0, state);
}

void SetupStatusLogReportLists(StatusLogReportWindow* w) {
  // List 1697: Index 70, Time 120, RTU Number 80, Description the rest.
  w->list_->header()->setStretchLastSection(true);
  w->list_->setColumnWidth(0, 70);
  w->list_->setColumnWidth(1, 120);
  w->list_->setColumnWidth(2, 80);

  // The message filter: two columns whose headers check or clear every item.
  QTreeWidget* filter = w->filter_;
  filter->clear();
  filter->setColumnCount(2);
  filter->setHeaderLabels({Text(kTextSelectAll), Text(kTextClearAll)});
  filter->setRootIsDecorated(false);
  filter->setColumnWidth(0, 150);
  filter->header()->setSectionsClickable(true);
  // With w as the context object, the connection ends together with the window.
  QObject::connect(filter->header(), &QHeaderView::sectionClicked, w,
                   [w](int column) { w->FilterHeaderClicked(column); });
  const QColor colour(65, 112, 190);
  // The item's position is its number in sel.filter, which ReadSelections relies on, so the items
  // must be added in this order and in full.
  for (uint32_t item = 0; item < kStatusLogFilterItems; ++item) {
    auto* row = new QTreeWidgetItem(filter);
    row->setText(0, FromU16(StatusLogFilterItemText(item, w->ipServerKind_)));
    row->setForeground(0, colour);
    row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
    // The check box appears because a check state is set; the flag above only lets the user change
    // it.
    row->setCheckState(0, Qt::Checked);
  }
}


void InsertStatusLogReportRow(StatusLogReportWindow* w, uint32_t row, const SystemLogRecord& rec,
                              const std::u16string& dateTime, const std::u16string& source,
                              const std::u16string& description, uint32_t colour) {
  // Row 0 marks the start of a new display report and removes the rows of the last one.
  if (row == 0) w->rows_->Clear();
  StatusLogRowsModel::Row r;
  r.texts[0] = platform::Cp1252ToU16(platform::FieldText(rec.sequence, sizeof rec.sequence));
  r.texts[1] = dateTime;
  r.texts[2] = source;
  r.texts[3] = description;
  r.colour = colour;
  // The row is pending for now and becomes visible with the Flush after the slice, which spares
  // the view one update per record.
  w->rows_->Add(std::move(r));
}

// ---- the report ----

StatusLogSelections StatusLogReportWindow::ReadSelections() const {
  StatusLogSelections sel;
  sel.fromIndex = fromIndex_->text().left(7).toStdString();
  sel.toIndex = toIndex_->text().left(7).toStdString();
  // The RTU numbers pass through StatusLogRtuText, while the index texts are taken as typed.
  sel.fromRtu = StatusLogRtuText(fromRtu_->text().left(3).toStdString());
  sel.toRtu = StatusLogRtuText(toRtu_->text().left(3).toStdString());
  sel.from = FromQt(fromTime_->dateTime());
  sel.to = FromQt(toTime_->dateTime());
  sel.sortByRtu = sortByRtu_->isEnabled() && sortByRtu_->isChecked();
  for (uint32_t i = 0; i < kStatusLogFilterItems; ++i) {
    // topLevelItem gives null for a missing item, so the filter must hold all
    // kStatusLogFilterItems items before a report starts.
    sel.filter[i] = filter_->topLevelItem(static_cast<int>(i))->checkState(0) == Qt::Checked;
  }
  return sel;
}

void RunStatusLogReport(StatusLogReportWindow* w) {
  // 1. The selections, read anew; the target is already set.
  w->sel_ = w->ReadSelections();
  // Makes the next Step the first one again. Nothing is output here, because the report's own
  // steps do that.
  w->begun_ = false;
  w->run_.reset();
}

// The first step runs steps 2 to 5 of the report, so that its heading lines
// are the report's own; the next steps scan the months; the last one outputs
// the closing heading (step 6).
bool StatusLogReportWindow::Step() {
  if (!begun_) {
    begun_ = true;
    BeginReport();
    // BeginReport returns without a run when the years do not match. EndReport still has to
    // follow, to undo the suspension of the line printer.
    if (run_ == nullptr) {  // the year check ended it
      EndReport();
      return false;
    }
    return true;
  }
  // The run's Step returns false while months remain to be scanned. The budget limits the work of
  // one call, so the UI thread gets back to its messages.
  if (run_ != nullptr && !run_->Step(StatusLogReportRun::kStepBudget)) return true;
  EndReport();
  return false;
}

void StatusLogReportWindow::BeginReport() {
  target_ = CurrentReportTarget();
  const bool exporting = target_ == ReportTarget::kExportFile;
  // 2. No system-log line is printed into the report: line-printer logging
  //    is suspended for its duration.
  savedLinePrinter_ = LinePrinterLogging.load();
  // Set even if line printing was off, so that the saved value is put back in either case and
  // exactly once.
  suspended_ = true;
  if (savedLinePrinter_ != 0) {
    // The heading goes out while the flag is still on, before the report's own heading. An export
    // file gets neither, since it holds only records and separators.
    if (!exporting) WriteSystemLogHeading();
    LinePrinterLogging = 0;
  }
  // 3. The start, the line counter and the heading block.
  GetLocalTime(&started_);
  lineCounter_ = kStartCounter;
  if (!exporting) OutputStatusLogHeading(this);
  // 5. The order: by date, or by RTU within one year.
  if (sel_.sortByRtu && !StatusLogSortYearsMatch(sel_)) {
    platform::MessageBoxU16(handle_, u_strings[kTextSortYears], u_strings[kTextError], MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  // The sink is a private base, so the conversion is possible here in a member but not inside
  // make_unique.
  StatusLogReportSink& sink = *this;
  run_ = std::make_unique<StatusLogReportRun>(sel_, sink);
}

void StatusLogReportWindow::EndReport() {
  // 6. The line-printer flag back, and its heading when it is on.
  run_.reset();
  if (suspended_) {
    // The flag is restored before the closing heading, which goes out only if line printing was on
    // at the start.
    LinePrinterLogging = savedLinePrinter_;
    // Tells ReportFinished that the flag is back already, so it is not written a second time.
    suspended_ = false;
    if (target_ != ReportTarget::kExportFile && savedLinePrinter_ != 0) PrintSystemLogHeading();
  }
  progress_->setValue(0);
}

void StatusLogReportWindow::ReportFinished() {
  // Also when the run was stopped mid-report: the flag is restored, nothing
  // more is output.
  run_.reset();
  // True only if the report stopped before EndReport. A normal end has already restored the flag
  // and output its closing heading.
  if (suspended_) {
    LinePrinterLogging = savedLinePrinter_;
    suspended_ = false;
  }
  begun_ = false;
  // Rows added since the last slice's flush would otherwise stay hidden.
  rows_->Flush();
  progress_->setValue(0);
}

void OutputStatusLogHeading(StatusLogReportWindow* w) {
  for (const std::u16string& line : StatusLogHeadingLines(w->sel_, w->started_)) PrintReportLine(line.c_str(), 0);
  w->lineCounter_ = kHeadingCounter;
}

void OutputStatusLogLine(StatusLogReportWindow* w, const SystemLogRecord& rec, uint32_t row) {
  const ReportTarget target = w->target_;
  // Tested before the line is output, so a heading appears only when another record follows it.
  if (target != ReportTarget::kExportFile && w->lineCounter_ > kHeadingAbove) OutputStatusLogHeading(w);
  const std::u16string line = FormatStatusLogLine(rec, target == ReportTarget::kExportFile);
  const uint32_t colour = StatusLogRowColour(rec);
  if (target == ReportTarget::kDisplay) {
    const std::u16string date = platform::Cp1252ToU16(platform::FieldText(rec.date, sizeof rec.date));
    const std::u16string time = platform::Cp1252ToU16(platform::FieldText(rec.time, sizeof rec.time));
    // The list takes the fields as separate columns, not the formatted line used for the file and
    // the printer.
    InsertStatusLogReportRow(w, row, rec, platform::FormatW(u"%s %s", date, time),
                             platform::Cp1252ToU16(platform::FieldText(rec.source, sizeof rec.source)),
                             platform::FieldTextU16(rec.text, std::size(rec.text)), colour);
  } else if (target == ReportTarget::kExportFile) {
    PrintReportLine(line.c_str(), 0);
  } else {
    PrintReportLine(line.c_str(), colour);
  }
  ++w->lineCounter_;
}

void StatusLogReportWindow::OutputRecord(const SystemLogRecord& rec, uint32_t row) { OutputStatusLogLine(this, rec, row); }

void StatusLogReportWindow::OutputSeparator() {
  // The list shows no separator, but the line counts for every target.
  if (target_ != ReportTarget::kDisplay) PrintReportLine(kStatusLogSeparator, 0);
  ++lineCounter_;
}

void StatusLogReportWindow::SetProgress(uint32_t position) { progress_->setValue(static_cast<int>(position)); }

void StatusLogReportWindow::ShowError(const char16_t* text) {
  platform::MessageBoxU16(handle_, text, u_strings[kTextError], MB_OK | MB_ICONEXCLAMATION);
}

// ---- commands and messages ----

void StatusLogReportWindow::Command(int id) {
  // A command that arrives while the window is closing, such as a second Quit, has no effect.
  if (closing_) return;
  ReportWindowHooks hooks;
  hooks.window = handle_;
  hooks.displayTarget = ReportTarget::kDisplay;
  hooks.exportSpec = kStatusLogExport;
  hooks.clearList = [this] { rows_->Clear(); };
  // The selections are read when the runner prepares the report, not when the menu is clicked. The
  // function it returns is called until it gives false.
  hooks.prepare = [this]() -> std::function<bool()> {
    RunStatusLogReport(this);
    return [this] { return Step(); };
  };
  hooks.afterSlice = [this] { rows_->Flush(); };
  hooks.setRunning = [this](bool running) { report_ui::EnableReportMenu(menu_, !running); };
  // The outcome does not matter: ReportFinished does the same work after a full, stopped or failed
  // run.
  hooks.finished = [this](ReportOutcome) { ReportFinished(); };
  hooks.close = [this] { Close(); };
  HandleReportMenuCommand(static_cast<UINT>(id), hooks);
}

LRESULT StatusLogReportProc(HWND, UINT msg, WPARAM wParam, LPARAM) {
  StatusLogReportWindow* w = g_window;
  if (w == nullptr) return 0;
  switch (msg) {
    case WM_COMMAND:
      // The command id is in the low 16 bits of wParam; the high bits are dropped.
      w->Command(static_cast<int>(wParam & 0xFFFF));
      return 0;
    case WM_CLOSE:
      // Posted, not handled at once, so that closing takes the same path as Quit from the menu.
      PostMessage(w->Handle(), WM_COMMAND, kQuitReportCommand, 0);
      return 0;
    default:
      return 0;
  }
}

void StatusLogReportWindow::Close() {
  if (closing_) return;
  // Set before StopReport, so that a command arriving during the stop finds the window closing.
  closing_ = true;
  StopReport(handle_);  // a running report ends cleanly first
  // The globals are cleared now because the object lives on until the event loop deletes it. Until
  // then it must not pass for the open window.
  SetStationWindowHandle(StationWindow::kStatusLogReport, nullptr);
  if (ActiveModelessWindow == handle_) ActiveModelessWindow = nullptr;
  if (g_window == this) g_window = nullptr;
  hide();
  // Close can be called from the window's own Command, so the object must not be deleted under the
  // running call.
  deleteLater();
}

bool StatusLogReportWindow::event(QEvent* event) {
  if (event->type() == QEvent::WindowActivate) {
    ActiveModelessWindow = handle_;
  } else if (event->type() == QEvent::WindowDeactivate && ActiveModelessWindow == handle_) {
    ActiveModelessWindow = nullptr;
  }
  return QDialog::event(event);
}

void StatusLogReportWindow::showEvent(QShowEvent* event) {
  setWindowTitle(Text(kTextTitle));
  QDialog::showEvent(event);
}

// The close box and Escape post Quit, as the window's close does.
void StatusLogReportWindow::reject() { PostMessage(handle_, WM_COMMAND, kQuitReportCommand, 0); }

void StatusLogReportWindow::closeEvent(QCloseEvent* event) {
  // Qt must not close the dialog itself; the posted Quit stops a running report first and then
  // closes the window.
  event->ignore();
  if (!closing_) PostMessage(handle_, WM_COMMAND, kQuitReportCommand, 0);
}

StatusLogReportWindow* OpenStatusLogReport() { return g_window; }

void ShowStatusLogReport(HWND parent) {
  if (g_window != nullptr) {
    g_window->raise();
    g_window->activateWindow();
    return;
  }
  auto* window = new StatusLogReportWindow(shell::WidgetForHandle(parent));
  // Gives the dialog its own top-level window even with a parent. This comes before show, since
  // changing the flags hides a visible widget.
  window->setWindowFlag(Qt::Window, true);
  window->setModal(false);
  window->show();
}
