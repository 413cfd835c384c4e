/*
 * Builds the firmware update window and binds it to a FirmwareUpdate object that holds the site
 * lists, unit type, path and progress. Buttons call Command with their control id, and Command
 * calls the update object. Changes come back through ListsChanged, StatusCleared, StatusAdded and
 * ProgressChanged, which redraw the controls from that object's state. Messages to hwnd_ enter
 * through Handle, which keeps WM_CLOSE and passes the rest on. The Quit button, the close box and
 * Escape all end in Close, so the update object decides whether the window may go.
 */
#include "station/rtuconfig/ui/firmware_update_dialog.h"

#include <QComboBox>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/folders.h"
#include "platform/messages.h"
#include "station/core/station_globals.h"
#include "station/core/ui/list_item_text_lines.h"
#include "station/core/ui/qt_window_registry.h"
#include "station/core/ui/skinned_buttons.h"
#include "station/core/ui/station_icons.h"
#include "station/core/ui_strings.h"

namespace {

// The kText values are indexes into u_strings, not control ids.
constexpr int kTextQuit = 6, kTextSites = 113, kTextStatus = 174, kTextUnitType = 175, kTextSend = 241;
constexpr int kTextAdd = 457, kTextRemove = 458, kTextRemoveAll = 459, kTextAddAll = 580;
constexpr int kTextTitle = 974, kTextSelectSites = 977, kTextSelected = 978, kTextShowVersion = 984;
constexpr int kWindowIcon = 463;
constexpr uint32_t kSiteItemData = 0x10101;

// fromUtf16 without a length reads up to the terminating zero, so each slot used here must hold a
// terminated string.
QString Ui(int slot) { return QString::fromUtf16(u_strings[slot]); }
QString Q(const std::u16string& text) { return QString::fromStdU16String(text); }

// Stores the control id as the object name, in decimal, and returns the widget so that the call
// can be nested in a layout or an assignment.
template <typename W>
W* Named(W* widget, int id) {
  widget->setObjectName(QString::number(id));
  return widget;
}

// Rebuilds the whole list, so the selection and the current row are lost. The list owns the items
// once they are added.
void Refill(QListWidget* list, const std::vector<std::u16string>& lines) {
  list->clear();
  for (const std::u16string& line : lines) {
    auto* item = new QListWidgetItem(Q(line));
    item->setData(kListItemDataRole, kSiteItemData);
    list->addItem(item);
  }
}

}  // namespace

// The order matters: the update object needs hwnd_, and the controls have to exist before Open,
// because the change methods write to them.
FirmwareUpdateDialog::FirmwareUpdateDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("32199"));
  // The handle's callback can outlive the dialog. The QPointer turns null when the dialog is
  // destroyed, and a late message then gets 0.
  QPointer<FirmwareUpdateDialog> self(this);
  hwnd_ = platform::CreateWindowHandle([self](HWND, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
    return self.isNull() ? 0 : self->Handle(msg, w, l);
  });
  shell::RegisterWidgetHandle(hwnd_, this);
  update_ = std::make_unique<FirmwareUpdate>(hwnd_, InstalledFirmwareLinkCalls(), this);
  setWindowTitle(Ui(kTextTitle));
  setWindowIcon(StationIcon(kWindowIcon));
  Build();
  update_->Open();
}

// The update object is told first, while the window handle and the controls still exist. The
// handle is taken out of the widget registry before it is destroyed, so the registry does not keep
// a dead handle.
FirmwareUpdateDialog::~FirmwareUpdateDialog() {
  update_->Destroy();  // WM_DESTROY
  skin::UnsubclassContainer(this);
  shell::RegisterWidgetHandle(hwnd_, nullptr);
  platform::DestroyWindowHandle(hwnd_);
}

void FirmwareUpdateDialog::Build() {
  skin::SubclassContainer(this);
  auto* root = new QVBoxLayout(this);
  auto* group = Named(new QGroupBox(Ui(kTextTitle), this), 1800);
  auto* grid = new QGridLayout(group);

  grid->addWidget(Named(new QLabel(Ui(kTextUnitType), group), 1811), 0, 0);
  types_ = Named(new QComboBox(group), kFirmwareTypeList);
  // Entries are added in type order, so a combo row is also the type index that SelectType and
  // setCurrentIndex use.
  for (int t = 0; t < kFirmwareTypeCount; ++t) types_->addItem(QString::fromLatin1(FirmwareTypeAt(t).comboText));
  types_->setCurrentIndex(kDefaultFirmwareType);
  // activated fires when the operator picks an entry, not on setCurrentIndex, so ListsChanged can
  // set the row without calling SelectType again.
  connect(types_, QOverload<int>::of(&QComboBox::activated), this, [this](int t) { update_->SelectType(t); });
  grid->addWidget(types_, 0, 1, 1, 2);

  auto* sitesGroup = Named(new QGroupBox(Ui(kTextSelectSites), group), 1802);
  auto* sitesGrid = new QGridLayout(sitesGroup);
  sitesGrid->addWidget(Named(new QLabel(Ui(kTextSites), sitesGroup), 1801), 0, 0);
  sitesGrid->addWidget(Named(new QLabel(Ui(kTextSelected), sitesGroup), 1803), 0, 2);
  sites_ = Named(new QListWidget(sitesGroup), kFirmwareSiteList);
  sites_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  sites_->setItemDelegate(new ListItemTextLines(sites_));
  selected_ = Named(new QListWidget(sitesGroup), kFirmwareSelectedList);
  // One row at a time, since Remove takes a single row; the site list on the left allows several
  // for Add.
  selected_->setSelectionMode(QAbstractItemView::SingleSelection);
  selected_->setItemDelegate(new ListItemTextLines(selected_));
  auto* moves = new QVBoxLayout;
  moves->addStretch(1);
  const std::pair<int, int> moveButtons[] = {
      {kFirmwareAdd, kTextAdd}, {kFirmwareAddAll, kTextAddAll}, {kFirmwareRemove, kTextRemove},
      {kFirmwareRemoveAll, kTextRemoveAll}};
  for (const auto& [id, text] : moveButtons) {
    auto* b = Named(new QPushButton(Ui(text), sitesGroup), id);
    skin::SubclassButton(this, b);
    skin::LoadTemplate(b, platform::JoinPath(TemplatesFolder, "add.3bt"));
    skin::SetCaption(b, u_strings[text]);
    // id comes from a structured binding, which a lambda could not capture directly before C++20,
    // so it is copied into a capture of its own.
    connect(b, &QPushButton::clicked, this, [this, id = id] { Command(id); });
    moves->addWidget(b);
  }
  moves->addStretch(1);
  sitesGrid->addWidget(sites_, 1, 0);
  sitesGrid->addLayout(moves, 1, 1);
  sitesGrid->addWidget(selected_, 1, 2);
  grid->addWidget(sitesGroup, 1, 0, 1, 3);

  grid->addWidget(Named(new QLabel(QStringLiteral("Firmware Filename"), group), 31186), 2, 0);
  path_ = Named(new QLineEdit(group), kFirmwarePath);
  path_->setMaxLength(255);
  grid->addWidget(path_, 2, 1);
  auto* select = Named(new QPushButton(QStringLiteral("Select"), group), kFirmwareSelect);
  connect(select, &QPushButton::clicked, this, [this] { Command(kFirmwareSelect); });
  grid->addWidget(select, 2, 2);

  auto* actions = new QHBoxLayout;
  send_ = Named(new QPushButton(Ui(kTextSend), group), kFirmwareSend);
  showVersion_ = Named(new QPushButton(Ui(kTextShowVersion), group), kFirmwareShowVersion);
  connect(send_, &QPushButton::clicked, this, [this] { Command(kFirmwareSend); });
  connect(showVersion_, &QPushButton::clicked, this, [this] { Command(kFirmwareShowVersion); });
  actions->addWidget(send_);
  actions->addWidget(showVersion_);
  actions->addStretch(1);
  grid->addLayout(actions, 3, 0, 1, 3);

  progress_ = Named(new QProgressBar(group), kFirmwareProgress);
  progress_->setTextVisible(false);
  progress_->setStyleSheet(QStringLiteral("QProgressBar::chunk { background-color: rgb(0, 200, 0); }"));
  grid->addWidget(progress_, 4, 0, 1, 3);
  grid->addWidget(Named(new QLabel(Ui(kTextStatus), group), 1805), 5, 0);
  status_ = Named(new QListWidget(group), kFirmwareStatusList);
  grid->addWidget(status_, 6, 0, 1, 3);
  root->addWidget(group);

  auto* closing = new QHBoxLayout;
  closing->addStretch(1);
  auto* quit = Named(new QPushButton(Ui(kTextQuit), this), kFirmwareQuit);
  connect(quit, &QPushButton::clicked, this, [this] { Command(kFirmwareQuit); });
  closing->addWidget(quit);
  root->addLayout(closing);

  // A COLORREF keeps red in the low byte and blue in the third: red F0, green F1, blue F2 gives
  // F2F1F0. The colour is read once here, so a later palette change does not reach the container
  // background.
  skin::SetContainerSetting(this, skin::kContainerBackground, [this] {
    const QColor c = palette().color(QPalette::Button);
    return static_cast<COLORREF>(c.red() | c.green() << 8 | c.blue() << 16);
  }());
}

// The four list commands break and so reach the clearSelection at the end; the others return and
// leave the site selection as it is.
void FirmwareUpdateDialog::Command(int id) {
  switch (id) {
    case kFirmwareAdd: {
      // The rows are collected, in ascending order, before the update object is called, because a
      // list change refills sites_ and drops the selection being read.
      std::vector<int> rows;
      for (int i = 0; i < sites_->count(); ++i) {
        if (sites_->item(i)->isSelected()) rows.push_back(i);
      }
      update_->AddSelected(rows);
      break;
    }
    case kFirmwareAddAll:
      update_->AddAll();
      break;
    case kFirmwareRemove:
      // currentRow is -1 when no row is current, and that value is passed on.
      update_->Remove(selected_->currentRow());
      break;
    case kFirmwareRemoveAll:
      update_->RemoveAll();
      break;
    case kFirmwareSelect:
      // When no file is chosen, the path in the edit stays as it was.
      if (update_->SelectFile()) path_->setText(QFile::decodeName(QByteArray::fromStdString(update_->path())));
      return;
    case kFirmwareShowVersion:
      update_->ShowVersion();
      return;
    case kFirmwareSend:
      // The path may have been typed by hand, so the edit's text replaces the stored path just
      // before sending. encodeName reverses the decodeName used after Select.
      update_->SetPath(QFile::encodeName(path_->text()).toStdString());
      update_->Send();
      return;
    case kFirmwareQuit:
      // Posted rather than called, so the button's click handler has returned before the dialog
      // closes.
      PostMessage(hwnd_, WM_CLOSE, 0, 0);
      return;
    default:
      return;
  }
  sites_->clearSelection();
}

// WM_CLOSE returns 1 even when the window stays open. Until the constructor has created the update
// object, other messages get 0.
LRESULT FirmwareUpdateDialog::Handle(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_CLOSE) {
    Close();
    return 1;
  }
  return update_ != nullptr ? update_->Handle(msg, wParam, lParam) : 0;
}

// done(0) ends exec(); when CanClose refuses, nothing happens and the dialog stays.
void FirmwareUpdateDialog::Close() {
  if (update_->CanClose()) done(0);
}

// The close box and Escape act as WM_CLOSE: the window stays while busy.
void FirmwareUpdateDialog::reject() { Close(); }

void FirmwareUpdateDialog::ListsChanged() {
  Refill(sites_, update_->sites());
  Refill(selected_, update_->selected());
  types_->setCurrentIndex(update_->type());
}

void FirmwareUpdateDialog::StatusCleared() { status_->clear(); }

// Shows just the newest line, so it has to be called once for each line added, with at least one
// line present. Making it the current row scrolls it into view.
void FirmwareUpdateDialog::StatusAdded() {
  status_->addItem(Q(update_->statusLines().back()));
  status_->setCurrentRow(status_->count() - 1);
}

void FirmwareUpdateDialog::ProgressChanged() {
  // The range is set before the value because a progress bar ignores a value outside its range: 30
  // would be dropped while the maximum was still 10.
  progress_->setRange(0, static_cast<int>(update_->waitTotal()));
  progress_->setValue(static_cast<int>(update_->progress()));
  send_->setEnabled(update_->buttonsEnabled());
  showVersion_->setEnabled(update_->buttonsEnabled());
}

// The dialog lives on the stack and exec() blocks until done(), so it must not be set to delete
// itself on close. The result is 0 however it was closed.
int32_t FirmwareUpdateDialogProc(QWidget* parent) {
  FirmwareUpdateDialog dialog(parent);
  dialog.exec();
  return 0;
}

void RunFirmwareUpdateDialog(HWND owner) { FirmwareUpdateDialogProc(shell::WidgetForHandle(owner)); }
