/*
 * Shows the system log as coloured rows of a table, lets the operator acknowledge one record or
 * all of them, and switches the audible alarm. Clicks and outside messages take one path: they go
 * to the window's handle, SystemLogWindowProc finds the dialog through g_dialog, and OnMessage
 * hands command ids to Command. Rows enter by a full refill or by a single append, and the
 * sequence text of a record ties the two together, so that a record is recognised after its row
 * has moved. On a client station the acknowledgements go out as link commands and the list waits
 * for the next refill. Requests to close end in Quit, which unhooks the globals at once and leaves
 * the deletion to the event loop.
 */
#include "station/logs/ui/system_log_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>
#include <cstring>
#include <string>
#include <utility>

#include "platform/files.h"
#include "platform/text.h"
#include "station/core/link_command.h"
#include "station/core/station_globals.h"
#include "station/core/ui/qt_window_registry.h"
#include "station/core/ui/skinned_buttons.h"
#include "station/core/ui/station_windows.h"
#include "station/core/ui/ui_text_binding.h"
#include "station/core/ui_strings.h"
#include "station/logs/log_window_rows.h"
#include "station/logs/system_log.h"

namespace logs_ui {
namespace {

// UI texts.
constexpr int kTextQuit = 6;
constexpr int kTextSystemLog = 8;
constexpr int kTextTime = 154;
constexpr int kTextSiteNumber = 166;
constexpr int kTextAckAll = 205;
constexpr int kTextAckSingle = 206;
constexpr int kTextAudibleAlarm = 207;
constexpr int kTextColorLegend = 213;
constexpr int kTextIndex = 214;
constexpr int kTextDescription = 215;
constexpr int kTextAckStatus = 216;

// Link commands of a client station.

// Column widths; the last column takes the list's width less their sum less 25.
constexpr int kColumnWidths[] = {70, 120, 70, 300};
// The sum of kColumnWidths, 70 + 120 + 70 + 300, and to be changed with it. With a list 760 wide
// the last column gets 760 - 560 - 25 = 175.
constexpr int kFixedColumnsWidth = 560;
constexpr int kListWidth = 760;

// The id becomes the label's object name, text is the number of its UI text, and colour has red in
// the low byte.
struct LegendEntry {
  int id;
  int text;
  uint32_t colour;
};
// The order here decides the place in the legend, three to a row; the ids do not, so 31218 comes
// before 31217 and opens the second row.
constexpr LegendEntry kLegend[] = {
    {31213, 208, LogRgb(0, 0, 0)},      {31214, 211, LogRgb(255, 0, 0)},   {31215, 210, LogRgb(73, 200, 6)},
    {31218, 209, LogRgb(0, 0, 255)},    {31217, 390, LogRgb(208, 101, 220)}, {31219, 380, LogRgb(0, 200, 200)},
};

// Set by the constructor and cleared by Quit or the destructor. A dialog that has quit but is not
// yet deleted is no longer found here, so a new one can be opened meanwhile.
SystemLogDialog* g_dialog = nullptr;

QString Q(const std::u16string& text) { return QString::fromStdU16String(text); }
// A null text gives an empty string.
QString Q(const char16_t* text) { return QString::fromUtf16(text != nullptr ? text : u""); }
QString Ansi(const std::string& text) { return Q(platform::Cp1252ToU16(text)); }
// Reads the string table on each call, so a caller that asks again after a language change gets
// the new text.
QString Ui(int n) { return Q(u_strings[n]); }

// Red is the low byte: 0x0006C849 gives red 0x49 = 73, green 0xC8 = 200 and blue 6.
QColor FromRef(uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// Gives the dialog only for the handle of the open window. Null, foreign and already closed
// handles give null, which the functions taking an HWND treat as nothing to do.
SystemLogDialog* DialogOf(HWND window) {
  return g_dialog != nullptr && window != nullptr && g_dialog->Handle() == window ? g_dialog : nullptr;
}

SystemLogModel::Row MakeRow(const char* sequence, const QString& dateTime, const QString& source,
                            const QString& description, const QString& ackStatus, uint32_t colour) {
  SystemLogModel::Row row;
  // Copies at most seven characters; the array starts zeroed, so the eighth byte stays the
  // terminator. "12345678" is kept, and shown, as "1234567".
  if (sequence != nullptr) std::strncpy(row.sequence.data(), sequence, row.sequence.size() - 1);
  row.cells = {Ansi(platform::FieldText(row.sequence.data(), row.sequence.size())), dateTime, source, description,
               ackStatus};
  row.colour = colour;
  return row;
}

SystemLogModel::Row RowOf(const SystemLogRecord& rec) {
  const SystemLogRowTexts texts = MakeSystemLogRow(rec);
  SystemLogModel::Row row;
  // Copies the field as raw bytes, so it must not be larger than the eight bytes of the row. The
  // last byte is then zeroed to keep the text terminated.
  std::memcpy(row.sequence.data(), rec.sequence, sizeof rec.sequence);
  row.sequence.back() = 0;
  row.cells = {Ansi(texts.sequence), Ansi(texts.dateTime), Ansi(texts.source), Q(texts.text), Q(texts.ackStatus)};
  row.colour = texts.colour;
  return row;
}

class SystemLogRowDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    // The base class fills the option from the model first; the row colours are set afterwards so
    // that they are the ones that remain.
    QStyledItemDelegate::initStyleOption(option, index);
    DrawSystemLogRow(option, index);
  }
};

}  // namespace

// ---- the model ----

int SystemLogModel::rowCount(const QModelIndex& parent) const {
  // The table is flat: a valid parent is a cell, and cells have no children.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int SystemLogModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kSystemLogColumnCount;
}

QVariant SystemLogModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
  const Row& row = rows_[static_cast<size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole: return row.cells[static_cast<size_t>(index.column())];
    case Qt::ForegroundRole: return FromRef(row.colour);
    case Qt::BackgroundRole: return QColor(Qt::white);
    // The raw colour number, from which DrawSystemLogRow makes the text colour.
    case kSystemLogColourRole: return static_cast<uint>(row.colour);
    default: return {};
  }
}

QVariant SystemLogModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  // Text numbers in column order. The title is looked up at every request, so announcing a header
  // change is enough to show another language.
  static constexpr int kTitles[kSystemLogColumnCount] = {kTextIndex, kTextTime, kTextSiteNumber, kTextDescription,
                                                         kTextAckStatus};
  return section >= 0 && section < kSystemLogColumnCount ? Ui(kTitles[section]) : QVariant();
}

void SystemLogModel::Reset(std::vector<Row> rows) {
  // A model reset makes the views drop their selection and current row, so a caller that wants to
  // keep them must note them beforehand.
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

void SystemLogModel::Insert(int position, Row row) {
  // A negative position or one past the end appends: with three rows, both -1 and 7 insert at 3.
  const int at = position < 0 || position > static_cast<int>(rows_.size()) ? static_cast<int>(rows_.size()) : position;
  // Qt needs the insertion announced before the rows change and closed after it; otherwise the
  // view and the model disagree on the row count.
  beginInsertRows(QModelIndex(), at, at);
  rows_.insert(rows_.begin() + at, std::move(row));
  endInsertRows();
}

void SystemLogModel::Clear() { Reset({}); }

bool SystemLogModel::HoldsSequence(const std::array<char, 8>& sequence) const { return RowOfSequence(sequence) >= 0; }

int SystemLogModel::RowOfSequence(const std::array<char, 8>& sequence) const {
  // Newest first: a duplicate is a record near the end.
  for (size_t i = rows_.size(); i-- > 0;) {
    // Compares all eight bytes, including those after the terminator, so equal texts match only if
    // the bytes behind them are equal too.
    if (rows_[i].sequence == sequence) return static_cast<int>(i);
  }
  return -1;
}

void DrawSystemLogRow(QStyleOptionViewItem* option, const QModelIndex& index) {
  if (option == nullptr || !index.isValid()) return;
  // Leaving the option untouched keeps the palette's highlight for a selected row, whatever the
  // colour of its record.
  if ((option->state & QStyle::State_Selected) != 0) return;  // the highlight colours
  const QColor text = FromRef(index.data(kSystemLogColourRole).toUInt());
  // Sets both text roles, so the colour does not depend on which of the two the style paints with.
  option->palette.setColor(QPalette::Text, text);
  option->palette.setColor(QPalette::WindowText, text);
  option->backgroundBrush = QBrush(Qt::white);
}

// ---- the window ----

SystemLogDialog::SystemLogDialog(QWidget* parent) : QDialog(parent) {
  // Set first, because the column set-up and the fill later in this constructor find the dialog
  // through DialogOf.
  g_dialog = this;
  setObjectName(QString::number(kSystemLogDialogId));
  handle_ = platform::CreateWindowHandle(SystemLogWindowProc);
  shell::RegisterWidgetHandle(handle_, this);

  // 1. The container skin; brought to the top when shown.
  skin::SubclassContainer(this);
  ui_text::BindWindowTitle(this, kTextSystemLog);

  // A table view: rows are inserted without laying out the whole list again.
  list_ = new QTableView(this);
  list_->setObjectName(QString::number(kSystemLogListId));
  // The list is the parent of the model and of the delegate, so both are deleted with it.
  model_ = new SystemLogModel(list_);
  list_->setModel(model_);
  list_->verticalHeader()->hide();
  // Fixed heights spare the view from measuring rows by their contents, which matters with a long
  // log.
  list_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  list_->verticalHeader()->setDefaultSectionSize(list_->fontMetrics().height() + 4);
  list_->setShowGrid(false);
  list_->setWordWrap(false);
  // Acknowledging works on one record, so at most one row can be selected.
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setItemDelegate(new SystemLogRowDelegate(list_));
  // The width is fixed because the last column is computed from it once and is not adjusted on a
  // resize.
  list_->setFixedWidth(kListWidth);
  list_->setMinimumHeight(360);

  ackSingle_ = new QPushButton(this);
  ackAll_ = new QPushButton(this);
  quit_ = new QPushButton(this);
  audible_ = new QCheckBox(this);
  ackSingle_->setObjectName(QString::number(kSystemLogAckSingle));
  ackAll_->setObjectName(QString::number(kSystemLogAckAll));
  quit_->setObjectName(QString::number(kSystemLogQuit));
  audible_->setObjectName(QString::number(kSystemLogAudibleAlarm));
  for (QPushButton* button : {ackSingle_, ackAll_, quit_}) {
    // In a QDialog, push buttons are auto-default; without this the Enter key could press an
    // acknowledge button or Quit.
    button->setAutoDefault(false);
    button->setMinimumSize(110, 30);
    // The id is read back from the object name, so the names must be set before this loop.
    const int id = button->objectName().toInt();
    connect(button, &QPushButton::clicked, this, [this, id] { SendMessage(handle_, WM_COMMAND, id, 0); });
  }
  // Bound to clicked and not to toggled, so that setting the box from the stored flag below sends
  // no command. The box has its new state by the time the signal comes.
  connect(audible_, &QCheckBox::clicked, this,
          [this] { SendMessage(handle_, WM_COMMAND, kSystemLogAudibleAlarm, 0); });

  // The colour legend: each text in its colour on the window's background.
  legend_ = new QGroupBox(this);
  legend_->setObjectName(QString::number(kSystemLogLegendGroupId));
  auto* legendGrid = new QGridLayout(legend_);
  int place = 0;
  for (const LegendEntry& entry : kLegend) {
    auto* label = new QLabel(legend_);
    ui_text::BindLabel(label, entry.text);
    label->setObjectName(QString::number(entry.id));
    label->setAttribute(Qt::WA_TranslucentBackground);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, FromRef(entry.colour));
    label->setPalette(palette);
    // Fills the grid row by row: the fifth entry has place 4 and goes to row 1, column 1.
    legendGrid->addWidget(label, place / 3, place % 3);
    ++place;
  }

  auto* buttons = new QVBoxLayout;
  buttons->addWidget(ackSingle_);
  buttons->addWidget(ackAll_);
  buttons->addWidget(audible_);
  buttons->addStretch();
  buttons->addWidget(quit_);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(legend_, 1);
  bottom->addLayout(buttons);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(list_, 1);
  layout->addLayout(bottom);

  // 2. The audible alarm as the run-time flag holds it.
  audible_->setChecked(AudibleAlarmOption != 0);
  // 3. The texts (again after a language change).
  ui_text::BindButton(quit_, kTextQuit);
  ui_text::BindButton(audible_, kTextAudibleAlarm);
  ui_text::BindTitle(legend_, kTextColorLegend);
  // 4. The acknowledge buttons wear the blue template of the templates folder.
  const std::string blue = platform::ResolveDataPath(TemplatesFolder, "blue.3bt");
  for (QPushButton* button : {ackAll_, ackSingle_}) {
    skin::SubclassButton(this, button);
    skin::LoadTemplate(button, blue);
    ui_text::BindSkinnedButton(button, button == ackAll_ ? kTextAckAll : kTextAckSingle);
  }

  // The writers find the window from here on; a record they send while the
  // fill below reads is not listed twice.
  SystemLogWindow = handle_;
  // 5. The columns and the rows; after a language change the column titles
  // and the rows' acknowledgement texts anew.
  SetupSystemLogColumns(handle_);
  // The same closure serves the first fill and every language change. The titles are only
  // announced as changed, while the rows hold finished texts and must be built again.
  ui_text::Bind(list_, [this] {
    emit model_->headerDataChanged(Qt::Horizontal, 0, kSystemLogColumnCount - 1);
    FillSystemLogList(handle_);
  });
}

SystemLogDialog::~SystemLogDialog() {
  skin::UnsubclassContainer(this);
  // Each global is cleared only if it still refers to this dialog: after Quit a new dialog may
  // have taken its place before this one is deleted. The checks also cover a deletion by the
  // parent without Quit.
  if (g_dialog == this) g_dialog = nullptr;
  if (SystemLogWindow.load() == handle_) SystemLogWindow = nullptr;
  if (ActiveModelessWindow == handle_) ActiveModelessWindow = nullptr;
  shell::RegisterWidgetHandle(handle_, nullptr);
  // Destroyed last, when neither the globals nor the widget registry lead to it any more.
  platform::DestroyWindowHandle(handle_);
}

int SystemLogDialog::SelectedRow() const {
  // Counts only rows selected in every column, which holds because SetupSystemLogColumns turns on
  // selection by rows.
  const QModelIndexList rows = list_->selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : rows.first().row();
}

void SystemLogDialog::SelectRow(int row) {
  list_->selectionModel()->clearSelection();
  // A row outside the list just leaves nothing selected; the refill relies on this when it passes
  // -1 for an empty list.
  if (row < 0 || row >= model_->rowCount()) return;
  list_->selectionModel()->select(model_->index(row, 0),
                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
  // Moves the current index too, so that the arrow keys go on from the selected row.
  list_->setCurrentIndex(model_->index(row, 0));
}

LRESULT SystemLogDialog::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_COMMAND:
      // The command id is in the low word; the high word is ignored.
      Command(static_cast<int>(wParam & 0xFFFF));
      return 0;
    case WM_CLOSE:
      // Posted and not run directly, so the sender's call returns before the window goes away.
      PostMessage(handle_, WM_COMMAND, kSystemLogQuit, 0);
      return 0;
    case kLogRefreshMessage:
      FillSystemLogList(handle_);
      return 0;
    case kSystemLogAppendMessage:
      // The record belongs to the sender and need only live for the length of this call, since its
      // texts are copied into the row.
      AppendSystemLogRow(handle_, reinterpret_cast<const SystemLogRecord*>(lParam));
      return 0;
    default:
      return 0;
  }
}

void SystemLogDialog::Command(int id) {
  // Quit leaves the object alive until the event loop deletes it; commands arriving in that gap
  // are dropped.
  if (quitting_) return;
  switch (id) {
    case kSystemLogAckSingle: AckSingle(); break;
    case kSystemLogAckAll: AckAll(); break;
    case kSystemLogAudibleAlarm: AudibleAlarmClicked(); break;
    case kSystemLogQuit: Quit(); break;
    default: break;
  }
}

void SystemLogDialog::AckSingle() {
  const int row = SelectedRow();
  if (row < 0) return;
  if (IsClientStation) {
    // The server acknowledges its record at the index the wire carries; the
    // list follows with the next download of the log.
    LinkArgument = static_cast<uint32_t>(row);
    // The command has no parameter for the row; it travels in LinkArgument, which must therefore
    // be set before this call.
    LinkCommand(kLinkAckSingle, nullptr);
    return;
  }
  // By its sequence number: a trim since the fill may have moved the record.
  AcknowledgeSystemLogRecord(row, model_->At(row).sequence.data());
  LoadAlarmLogState();
  // Reads the records again, so the row shows its new status; the refill finds the selected record
  // by its sequence text.
  FillSystemLogList(handle_);
}

void SystemLogDialog::AckAll() {
  if (IsClientStation) {
    // Nothing is refilled here, as the local copy of the log has not changed yet.
    LinkCommand(kLinkAckAll, nullptr);
    return;
  }
  AcknowledgeAllSystemLogRecords();
  LoadAlarmLogState();
  FillSystemLogList(handle_);
}

void SystemLogDialog::AudibleAlarmClicked() {
  const bool on = audible_->isChecked();
  // The run-time flag is set before the setting is stored, so the choice holds for this run even
  // if the write fails.
  AudibleAlarmOption = on ? 1 : 0;
  StoreAudibleAlarmSetting(on);  // a failed write is not reported
}

void SystemLogDialog::Quit() {
  // Set before anything else, so that the activation and close events that hiding may cause find
  // the dialog already quitting. The globals are cleared next, which lets writers stop sending and
  // a new window open before the deletion.
  quitting_ = true;
  if (SystemLogWindow.load() == handle_) SystemLogWindow = nullptr;
  if (ActiveModelessWindow == handle_) ActiveModelessWindow = nullptr;
  if (g_dialog == this) g_dialog = nullptr;
  hide();
  // Deleted once the click or message that brought the command has returned.
  deleteLater();
}

bool SystemLogDialog::event(QEvent* event) {
  if (event->type() == QEvent::WindowActivate) {
    // A dialog on its way out must not put its handle back into the global that Quit has just
    // cleared.
    if (!quitting_) ActiveModelessWindow = handle_;
  } else if (event->type() == QEvent::WindowDeactivate && ActiveModelessWindow == handle_) {
    // Clears only its own handle, since the window activated next may have entered its handle
    // already.
    ActiveModelessWindow = nullptr;
  }
  return QDialog::event(event);
}

void SystemLogDialog::closeEvent(QCloseEvent* event) {
  // Qt must not close the dialog by itself; the posted command brings the close box to Quit like
  // the other ways out.
  event->ignore();
  if (!quitting_) PostMessage(handle_, WM_COMMAND, kSystemLogQuit, 0);
}

void SystemLogDialog::reject() {
  // QDialog::reject is not called, as it would hide the dialog without clearing the globals.
  if (!quitting_) PostMessage(handle_, WM_COMMAND, kSystemLogQuit, 0);
}

SystemLogDialog* OpenSystemLogDialog() { return g_dialog; }

}  // namespace logs_ui

using logs_ui::DialogOf;
using logs_ui::SystemLogDialog;
using logs_ui::SystemLogModel;

int32_t ShowSystemLogWindow(HWND parent) {
  // An open window is brought forward and the parent argument plays no part.
  if (SystemLogDialog* open = logs_ui::OpenSystemLogDialog()) {
    open->raise();
    open->activateWindow();
    open->setFocus();
    return 1;
  }
  // No owner is kept here: the dialog deletes itself after Quit, or goes with its parent widget.
  auto* dialog = new SystemLogDialog(shell::WidgetForHandle(parent));
  // Must come before show, because changing window flags hides a widget that is already visible.
  dialog->setWindowFlag(Qt::Window, true);
  dialog->setModal(false);
  dialog->show();
  dialog->raise();
  return 1;
}

LRESULT SystemLogWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  SystemLogDialog* dialog = DialogOf(hwnd);
  // Messages that arrive after Quit find no dialog and are answered with 0.
  return dialog != nullptr ? dialog->OnMessage(msg, wParam, lParam) : 0;
}

void FillSystemLogList(HWND window) {
  SystemLogDialog* dialog = DialogOf(window);
  if (dialog == nullptr) return;
  const std::vector<SystemLogRecord> records = ReadLogListRecords(LogListCount::kRows);
  std::vector<SystemLogModel::Row> rows;
  rows.reserve(records.size());
  for (const SystemLogRecord& rec : records) rows.push_back(logs_ui::RowOf(rec));
  // A refill (an acknowledgement here, on the server or by another client
  // station, a download of the log) keeps the operator's record selected
  // while the list still holds it; a selected record that left the list
  // gives way to the last line; no selection stays none.
  const int selected = dialog->SelectedRow();
  std::array<char, 8> sequence{};
  // Taken before the reset, which discards both the old rows and the selection.
  if (selected >= 0) sequence = dialog->Model()->At(selected).sequence;
  dialog->Model()->Reset(std::move(rows));
  // A blank sequence identifies no record and is not searched for, so such a selection counts as
  // gone.
  const int kept = sequence[0] != 0 ? dialog->Model()->RowOfSequence(sequence) : -1;
  // If row 4 was selected and two older records were trimmed, its record is found at row 2 and
  // selected there. With no rows left the fallback is -1, which selects nothing.
  if (selected >= 0) dialog->SelectRow(kept >= 0 ? kept : dialog->Model()->rowCount() - 1);
  if (kept >= 0) {
    dialog->List()->scrollTo(dialog->Model()->index(kept, 0));
  } else {
    dialog->List()->scrollToBottom();
  }
}

void AppendSystemLogRow(HWND window, const SystemLogRecord* rec) {
  SystemLogDialog* dialog = DialogOf(window);
  if (dialog == nullptr || rec == nullptr) return;
  SystemLogModel::Row row = logs_ui::RowOf(*rec);
  // Skips a record that a fill has already listed. Records with a blank sequence cannot be told
  // apart, so they are added each time.
  if (row.sequence[0] != 0 && dialog->Model()->HoldsSequence(row.sequence)) return;
  dialog->Model()->Insert(dialog->Model()->rowCount(), std::move(row));
  dialog->List()->scrollToBottom();
}

void SetupSystemLogColumns(HWND window) {
  SystemLogDialog* dialog = DialogOf(window);
  if (dialog == nullptr) return;
  QTableView* list = dialog->List();
  list->setSelectionBehavior(QAbstractItemView::SelectRows);  // full-row select
  QHeaderView* header = list->horizontalHeader();
  // Stretching would override the width computed for the last column below.
  header->setStretchLastSection(false);
  header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // Sections exist only once the model is attached, so this must run after setModel.
  for (int c = 0; c < 4; ++c) header->resizeSection(c, logs_ui::kColumnWidths[c]);
  header->resizeSection(4, list->width() - logs_ui::kFixedColumnsWidth - 25);
}

void InsertSystemLogRow(HWND window, int row, const char* sequence, const char* dateTime, const char* source,
                        const char16_t* description, const char16_t* ackStatus, uint32_t colour) {
  SystemLogDialog* dialog = DialogOf(window);
  if (dialog == nullptr) return;
  // A caller can rebuild the list by inserting from row 0 upwards, with no separate call to empty
  // it.
  if (row == 0) dialog->Model()->Clear();
  // Null texts become empty cells. Unlike the append, this does not look for a row with the same
  // sequence.
  dialog->Model()->Insert(row, logs_ui::MakeRow(sequence, logs_ui::Ansi(dateTime != nullptr ? dateTime : ""),
                                                logs_ui::Ansi(source != nullptr ? source : ""),
                                                logs_ui::Q(description), logs_ui::Q(ackStatus), colour));
}
