/*
 * Builds both monitor dialogs from one constructor: the kind picks the texts, the icon and the
 * function that turns the record into a table, and the rest is the same for either. The
 * constructor sizes the list to that table and lets the layout fix the dialog around it.
 * Afterwards the event handlers keep the window where it was first placed and undo minimising. The
 * two functions at the end run a dialog on the stack, so its record copy lives until exec returns.
 */
#include "station/controllers/ui/buss_monitor_dialogs.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMoveEvent>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "station/core/ui/station_icons.h"
#include "station/core/ui/status_list_colors.h"
#include "station/core/ui_strings.h"

namespace {

// The text numbers index u_strings; the icon numbers go to StationIcon.
constexpr int kTextQuit = 6;
constexpr int kTextBatteryBussMonitor = 1173;
constexpr int kTextChargerBussMonitor = 1174;
constexpr int kIconBattery = 405;
constexpr int kIconCharger = 406;

QString FromU16(const std::u16string& text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

BussMonitorDialog::BussMonitorDialog(Kind kind, const RtuRecord& rec, QWidget* parent)
    : QDialog(parent), record_(std::make_unique<RtuRecord>(rec)) {
  const bool battery = kind == Kind::kBattery;
  setObjectName(battery ? QStringLiteral("32212") : QStringLiteral("36146"));
  // A caption with the close box only: no minimise or maximise.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  setWindowTitle(QString::fromUtf16(u_strings[battery ? kTextBatteryBussMonitor : kTextChargerBussMonitor]));
  setWindowIcon(StationIcon(battery ? kIconBattery : kIconCharger));

  // Read from the dialog's own copy, because exec runs an event loop in which the caller's record
  // may change.
  const BussMonitorTable table = battery ? BatteryBussRows(*record_) : ChargerBussRows(*record_);
  list_ = new QTreeWidget(this);
  list_->setObjectName(QStringLiteral("1869"));
  list_->setRootIsDecorated(false);
  list_->setItemsExpandable(false);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);  // full-row select
  list_->setAllColumnsShowFocus(true);
  list_->setColumnCount(static_cast<int>(table.columns.size()));
  QStringList titles;
  for (const StatusListColumn& c : table.columns) titles << FromU16(c.title);
  list_->setHeaderLabels(titles);
  // A stretched last column would no longer have the table's width, and the sum below would not
  // match.
  list_->header()->setStretchLastSection(false);
  int width = 0;
  for (size_t i = 0; i < table.columns.size(); ++i) {
    const StatusListColumn& c = table.columns[i];
    const int column = static_cast<int>(i);
    list_->header()->resizeSection(column, c.width);
    if (c.centred) list_->headerItem()->setTextAlignment(column, Qt::AlignCenter);
    width += c.width;
  }
  InstallStatusListColors(list_);
  for (const StatusListRow& row : table.rows) {
    auto* item = new QTreeWidgetItem(list_);
    // The index also reads table.columns, so a row must not have more cells than the table has
    // columns.
    for (size_t i = 0; i < row.columns.size(); ++i) {
      const int column = static_cast<int>(i);
      item->setText(column, FromU16(row.columns[i]));
      if (table.columns[i].centred) item->setTextAlignment(column, Qt::AlignCenter);
    }
    // One value on column 0 carries the colours for the whole row; the delegate picks out the part
    // for each column.
    item->setData(0, kStatusItemDataRole, static_cast<uint>(row.itemData));
  }
  // The hint is -1 when there is no first row, hence the fallback. The first row's height stands
  // for all, so 18 rows at 18 pixels would need 324 plus header and frame.
  const int rowHeight = list_->sizeHintForRow(0) > 0 ? list_->sizeHintForRow(0) : 18;
  list_->setMinimumSize(width + 2 * list_->frameWidth() + 4,
                        list_->header()->sizeHint().height() + rowHeight * static_cast<int>(table.rows.size()) +
                            2 * list_->frameWidth() + 4);

  quit_ = new QPushButton(QString::fromUtf16(u_strings[kTextQuit]), this);
  quit_->setObjectName(QStringLiteral("1211"));
  // Otherwise Enter anywhere in the dialog could press Quit, as push buttons in a QDialog are
  // auto-default.
  quit_->setAutoDefault(false);
  connect(quit_, &QPushButton::clicked, this, &QWidget::close);  // the close ends the dialog

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(quit_);
  buttons->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(list_);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

BussMonitorDialog::~BussMonitorDialog() = default;

void BussMonitorDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Lets the moves of the initial placement through until the timer below has recorded the
  // position.
  settled_ = false;
  // Where the window system put it once shown is where it stays.
  QTimer::singleShot(0, this, [this] {
    placed_ = pos();
    settled_ = true;
  });
}

// Only moves reported by the window system are undone. The comparison with placed_ ends the
// exchange: the event caused by moving back finds the position already right.
void BussMonitorDialog::moveEvent(QMoveEvent* event) {
  QDialog::moveEvent(event);
  if (settled_ && event->spontaneous() && pos() != placed_) move(placed_);  // not moved from its caption
}

void BussMonitorDialog::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized) != 0) {
    // Clears just this bit and keeps the other states. The change event this raises no longer has
    // the bit, so it does not repeat.
    setWindowState(windowState() & ~Qt::WindowMinimized);  // not minimised either
  }
}

int BatteryBussDialogProc(QWidget* parent, const RtuRecord& rec) {
  BussMonitorDialog dialog(BussMonitorDialog::Kind::kBattery, rec, parent);
  // Quit and the close box both go through close(), which rejects the dialog, so the result is 0.
  return dialog.exec();
}

int ChargerBussDialogProc(QWidget* parent, const RtuRecord& rec) {
  BussMonitorDialog dialog(BussMonitorDialog::Kind::kCharger, rec, parent);
  return dialog.exec();
}
