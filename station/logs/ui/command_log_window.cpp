/*
 * Shows two log windows: the modeless Command Log and the modal table of the RTUs' last
 * communication times. Each is a Qt dialog paired with a platform window handle; messages to the
 * handle pass through the window procedures at the end to the dialog's OnMessage. A global pointer
 * per dialog leads back from handle to object. The Command Log also publishes its handle in
 * CommandLogWindow, where the log posts its refresh requests, and withdraws it as soon as it
 * closes, before the object is deleted.
 */
#include "station/logs/ui/command_log_window.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QListWidget>
#include <QMoveEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <vector>

#include "station/core/main_window_controls.h"
#include "station/core/station_globals.h"
#include "station/core/ui/owner_drawn.h"
#include "station/core/ui/qt_window_registry.h"
#include "station/core/ui/station_icons.h"
#include "station/core/ui/station_windows.h"
#include "station/core/ui/ui_text_binding.h"
#include "station/core/ui_strings.h"
#include "station/logs/log_window_rows.h"
#include "station/logs/system_log.h"

namespace logs_ui {
namespace {

constexpr int kTextQuit = 6;
constexpr int kTextRtuNumber = 374;
constexpr int kTextLastCommunicationTimes = 417;
constexpr int kTextCommandLog = 418;

constexpr int kSiteColumnWidth = 55;
constexpr int kChannelColumnWidth = 150;

// Each points to the open dialog of its kind or is null; neither owns it.
CommandLogDialog* g_commandLog = nullptr;
LastCommDialog* g_lastComm = nullptr;

QString Q(const std::u16string& text) { return QString::fromStdU16String(text); }
QString Ui(int n) { return QString::fromUtf16(u_strings[n]); }

// The lines of list 1042, each drawn in the colour it carries.
class CommandLogLines : public QStyledItemDelegate {
 public:
  // The list is the delegate's Qt parent and deletes it, so list_ is only borrowed.
  explicit CommandLogLines(QListWidget* list) : QStyledItemDelegate(list), list_(list) {}
  // Translates Qt's paint call into an owner-draw record, because the drawing itself is done by
  // DrawListItemText. The colour travels as item data from the role that FillCommandLog sets on
  // each row.
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    OwnerDrawRecord r;
    r.controlKind = ODT_LISTBOX;
    r.controlId = kCommandLogListId;
    r.itemId = index.row();
    r.itemState = (option.state & QStyle::State_Selected) ? ODS_SELECTED : 0;
    r.control = list_;
    r.painter = painter;
    r.itemRect = option.rect;
    r.itemData = static_cast<uintptr_t>(index.data(kCommandLogColourRole).toUInt());
    DrawListItemText(list_, r);
  }

 private:
  QListWidget* list_;
};

// Returns null for any handle but that of the open Command Log, so messages that arrive after
// closing are dropped.
CommandLogDialog* CommandLogOf(HWND window) {
  return g_commandLog != nullptr && window != nullptr && g_commandLog->Handle() == window ? g_commandLog : nullptr;
}

}  // namespace

// ---- Command Log ----

CommandLogDialog::CommandLogDialog(QWidget* parent) : QDialog(parent) {
  g_commandLog = this;
  setObjectName(QString::number(kCommandLogDialogId));
  handle_ = platform::CreateWindowHandle(CommandLogDialogProc);
  shell::RegisterWidgetHandle(handle_, this);

  list_ = new QListWidget(this);
  list_->setObjectName(QString::number(kCommandLogListId));
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  // Qt may then measure one row and use its size for all, which keeps long logs quick to lay out.
  list_->setUniformItemSizes(true);
  list_->setItemDelegate(new CommandLogLines(list_));
  list_->setMinimumSize(560, 380);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(list_);

  ui_text::BindWindowTitle(this, kTextCommandLog);
  adjustSize();
  CentreOverMainWindow();
  // The handle is published before the first fill, so an activation logged during the fill can
  // already post a refresh.
  CommandLogWindow = handle_;
  // FillCommandLog finds the dialog through g_commandLog and its handle and then uses the list, so
  // all three must be set by now.
  FillCommandLog(handle_);
}

CommandLogDialog::~CommandLogDialog() {
  // Deletion is deferred after Close, so a new Command Log may already be open here. The
  // comparisons keep this destructor from clearing the newer window's entries.
  if (g_commandLog == this) g_commandLog = nullptr;
  if (CommandLogWindow.load() == handle_) CommandLogWindow = nullptr;
  if (ActiveModelessWindow == handle_) ActiveModelessWindow = nullptr;
  shell::RegisterWidgetHandle(handle_, nullptr);
  platform::DestroyWindowHandle(handle_);
}

void CommandLogDialog::CentreOverMainWindow() {
  QWidget* main = shell::WidgetForHandle(MainWindow);
  if (main == nullptr) return;
  QWidget* statusBar = shell::WidgetForHandle(MainStatusBar);
  const int statusHeight = statusBar != nullptr ? statusBar->height() : 0;
  const QSize size = frameGeometry().size();
  // Centres on the area above the status bar. A 600 x 400 dialog over a 1000 x 700 window with a
  // 20 pixel bar goes to (200, 140), counted from the main window's corner and then mapped to the
  // screen.
  const QPoint place((main->width() - size.width()) / 2, (main->height() - statusHeight - size.height()) / 2);
  move(main->mapToGlobal(place));
}

LRESULT CommandLogDialog::OnMessage(UINT msg, WPARAM, LPARAM) {
  // The object outlives Close until the event loop deletes it, and a message in that time must not
  // refill it.
  if (closing_) return 0;
  switch (msg) {
    case kLogRefreshMessage: FillCommandLog(handle_); return 0;
    case WM_CLOSE: Close(); return 0;
    default: return 0;
  }
}

// Withdraws the window from the globals first and then hides it. Deletion waits for the event loop
// because Close runs inside this dialog's own message and event handlers.
void CommandLogDialog::Close() {
  closing_ = true;
  if (CommandLogWindow.load() == handle_) CommandLogWindow = nullptr;
  if (ActiveModelessWindow == handle_) ActiveModelessWindow = nullptr;
  if (g_commandLog == this) g_commandLog = nullptr;
  hide();
  deleteLater();
}

bool CommandLogDialog::event(QEvent* event) {
  if (event->type() == QEvent::WindowActivate) {
    // A closing window must not enter itself again, or the global would keep a handle about to be
    // destroyed.
    if (!closing_) ActiveModelessWindow = handle_;
  } else if (event->type() == QEvent::WindowDeactivate && ActiveModelessWindow == handle_) {
    ActiveModelessWindow = nullptr;
  }
  return QDialog::event(event);
}

void CommandLogDialog::closeEvent(QCloseEvent* event) {
  // Qt's own close handling is refused; Close hides and deletes the dialog instead.
  event->ignore();
  if (!closing_) Close();
}

// Escape arrives here and takes the same way out as the close box.
void CommandLogDialog::reject() {
  if (!closing_) Close();
}

CommandLogDialog* OpenCommandLogDialog() { return g_commandLog; }

// ---- RTU Last Communication Times ----

LastCommDialog::LastCommDialog(QWidget* parent) : QDialog(parent) {
  g_lastComm = this;
  setObjectName(QString::number(kLastCommDialogId));
  handle_ = platform::CreateWindowHandle(LastCommDialogProc);
  shell::RegisterWidgetHandle(handle_, this);
  // A caption with the close box only.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);

  // 1. Icon, caption, Quit, the list view.
  setWindowIcon(StationIcon(kLastCommIcon));
  setWindowTitle(Ui(kTextLastCommunicationTimes));
  list_ = new QTreeWidget(this);
  list_->setObjectName(QString::number(kLastCommListId));
  list_->setRootIsDecorated(false);
  list_->setItemsExpandable(false);
  list_->setUniformRowHeights(true);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);  // full-row select
  list_->setAllColumnsShowFocus(true);
  list_->header()->setSectionsMovable(true);                  // draggable headers
  list_->header()->setStretchLastSection(false);
  QPalette palette = list_->palette();
  palette.setColor(QPalette::Text, QColor(0, 0, 128));
  list_->setPalette(palette);

  quit_ = new QPushButton(Ui(kTextQuit), this);
  quit_->setObjectName(QString::number(kLastCommQuit));
  // Without this, Enter anywhere in the dialog could press Quit.
  quit_->setAutoDefault(false);
  // Quit goes through the window procedure as a command, which turns it into WM_CLOSE and ends in
  // done(0).
  connect(quit_, &QPushButton::clicked, this, [this] { SendMessage(handle_, WM_COMMAND, kLastCommQuit, 0); });
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(quit_);
  buttons->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(list_, 1);
  layout->addLayout(buttons);
  Fill();
}

LastCommDialog::~LastCommDialog() {
  if (g_lastComm == this) g_lastComm = nullptr;
  shell::RegisterWidgetHandle(handle_, nullptr);
  platform::DestroyWindowHandle(handle_);
}

void LastCommDialog::Fill() {
  list_->clear();
  const std::vector<LastCommColumn> columns = LastCommColumns();
  QStringList titles{Ui(kTextRtuNumber)};
  for (const LastCommColumn& c : columns) titles << Q(c.title);
  list_->setColumnCount(static_cast<int>(titles.size()));
  list_->setHeaderLabels(titles);
  // Adds up the column widths for the minimum size below: three channels give 55 + 3 * 150 = 505.
  int width = kSiteColumnWidth;
  list_->header()->resizeSection(0, kSiteColumnWidth);
  for (int i = 0; i < static_cast<int>(titles.size()); ++i) {
    list_->headerItem()->setTextAlignment(i, Qt::AlignCenter);
    if (i > 0) {
      list_->header()->resizeSection(i, kChannelColumnWidth);
      width += kChannelColumnWidth;
    }
  }
  // 2. One row per RTU; each configured channel's time in its own column.
  QList<QTreeWidgetItem*> items;
  for (const LastCommRow& row : ReadLastCommRows()) {
    auto* item = new QTreeWidgetItem;
    item->setText(0, QString::fromLatin1(row.site.c_str()));
    item->setTextAlignment(0, Qt::AlignCenter);
    for (size_t k = 0; k < columns.size(); ++k) {
      // Column 0 holds the site, so entry k goes into column k + 1. The times are indexed by
      // channel number, which need not equal k.
      const int column = static_cast<int>(k) + 1;
      item->setText(column, QString::fromLatin1(row.times[columns[k].channel].c_str()));
      item->setTextAlignment(column, Qt::AlignCenter);
    }
    items.append(item);
  }
  list_->addTopLevelItems(items);
  list_->setMinimumSize(width + 2 * list_->frameWidth() + 24, 420);
}

LRESULT LastCommDialog::OnMessage(UINT msg, WPARAM wParam, LPARAM) {
  switch (msg) {
    case WM_COMMAND:
      // The low 16 bits of wParam carry the control's number.
      if ((wParam & 0xFFFF) == static_cast<WPARAM>(kLastCommQuit)) SendMessage(handle_, WM_CLOSE, 0, 0);
      return 0;
    case WM_CLOSE:
      done(0);
      return 0;
    case WM_SYSCOMMAND:
      // Only the close command: the window cannot be moved, minimised or maximised.
      if ((wParam & 0xFFF0) == kSysCommandClose) done(0);
      return 0;
    default:
      return 0;
  }
}

void LastCommDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Until the position is recorded, moves made by the window system while showing are accepted.
  settled_ = false;
  // Where the window system put it once shown is where it stays.
  QTimer::singleShot(0, this, [this] {
    placed_ = pos();
    settled_ = true;
  });
}

void LastCommDialog::moveEvent(QMoveEvent* event) {
  QDialog::moveEvent(event);
  // Only moves from outside the program are undone. Once the window is back at placed_ the
  // comparison fails, so the correction does not repeat.
  if (settled_ && event->spontaneous() && pos() != placed_) move(placed_);
}

void LastCommDialog::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange &&
      (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)) != 0) {
    // Removes just these two flags. The state change this causes finds neither set and ends there.
    setWindowState(windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
  }
}

LastCommDialog* OpenLastCommDialog() { return g_lastComm; }

}  // namespace logs_ui

using logs_ui::CommandLogDialog;
using logs_ui::LastCommDialog;

void ShowCommandLogWindow() {
  // An open Command Log is refilled and brought to the front, so there is never a second one.
  if (CommandLogDialog* open = logs_ui::OpenCommandLogDialog()) {
    PostMessage(open->Handle(), kLogRefreshMessage, 0, 0);
    open->show();
    open->raise();
    return;
  }
  // Not deleted here: the dialog deletes itself after Close.
  auto* dialog = new CommandLogDialog(shell::WidgetForHandle(MainWindow));
  dialog->setWindowFlag(Qt::Window, true);
  dialog->setModal(false);
  dialog->show();
  // Centred again because the frame's true size is known only once the window is shown.
  dialog->CentreOverMainWindow();
}

LRESULT CommandLogDialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  CommandLogDialog* dialog = logs_ui::CommandLogOf(hwnd);
  return dialog != nullptr ? dialog->OnMessage(msg, wParam, lParam) : 0;
}

void FillCommandLog(HWND window) {
  CommandLogDialog* dialog = logs_ui::CommandLogOf(window);
  if (dialog == nullptr) return;
  QListWidget* list = dialog->List();
  // Painting is held back so that emptying and refilling the list does not flicker.
  list->setUpdatesEnabled(false);
  list->clear();
  for (const SystemLogRecord& rec : ReadLogListRecords(LogListCount::kFileRecords)) {
    if (!IsCommandLogRecord(rec)) continue;
    // Naming the list as parent appends the row and hands over its ownership.
    auto* item = new QListWidgetItem(logs_ui::Q(CommandLogLine(rec)), list);
    item->setData(logs_ui::kCommandLogColourRole, static_cast<uint>(CommandLogColour(rec)));
  }
  if (list->count() > 0) list->setCurrentRow(list->count() - 1);  // scrolls to the end
  list->setUpdatesEnabled(true);
}

int32_t RunLastCommDialog(HWND owner) {
  QWidget* parent = shell::WidgetForHandle(owner != nullptr ? owner : MainWindow);
  // The dialog lives on the stack, and exec returns once done or Escape ends it, with 0 in both
  // cases.
  LastCommDialog dialog(parent);
  return dialog.exec();
}

LRESULT LastCommDialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  LastCommDialog* dialog = logs_ui::OpenLastCommDialog();
  return dialog != nullptr && dialog->Handle() == hwnd ? dialog->OnMessage(msg, wParam, lParam) : 0;
}
