/*
 * Lists the remote stations in a tree widget, either as a modeless status view or as a modal
 * editor, and asks for a single station in a second dialog. Buttons do not act directly: a click
 * sends WM_COMMAND to the dialog's platform handle, the window procedure matches that handle
 * against file-level pointers, and OnMessage dispatches. The tree rows are the editor's working
 * copy, and Save passes them to SavePeerStations. The view is re-read from ListedPeerStations on a
 * refresh message, while a status message updates one row in place.
 */
#include "station/network/ui/peer_station_list.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cstdio>

#include "platform/folders.h"
#include "platform/ui_services.h"
#include "station/core/base_record.h"
#include "station/core/channel_settings.h"
#include "station/core/error_log.h"
#include "station/core/station_globals.h"
#include "station/core/ui/list_view_sort.h"
#include "station/core/ui/qt_window_registry.h"
#include "station/core/ui/skinned_buttons.h"
#include "station/core/ui/station_icons.h"
#include "station/core/ui/station_windows.h"
#include "station/core/ui/ui_text_binding.h"
#include "station/core/ui_strings.h"

namespace peer_station_ui {
namespace {

constexpr int kTextStatus = 174, kTextAddress = 62, kTextName = 85, kTextSave = 107, kTextQuit = 6;
constexpr int kTextEdit = 1198, kTextNq = 1188, kTextSetup = 1196, kTextView = 1197, kTextAddRight = 457;
constexpr int kTextRemove = 458, kTextRemoveAll = 459, kTextOk = 115, kTextCancel = 141, kTextAdd = 189;
constexpr int kTextError = 32, kTextWarning = 30, kTextNoSite = 359, kTextAlreadySelected = 1193;
constexpr int kTextChangesNotSaved = 114;
// Indexed by the image value of a PeerStatus, which must stay within 0..2. SetRowStatus takes 0 as
// "no icon" and does not look it up here.
constexpr int kIconImages[3] = {198, 199, 200};
constexpr int kStatusWidth = 100, kAddressWidth = 60;

// Returns a copy of the text as it is now. A widget that shows it keeps the old words after a
// language change unless the text is set again.
QString Ui(int slot) { return QString::fromUtf16(u_strings[slot]); }
QString Q(const std::u16string& text) { return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())); }
std::u16string U16(const QString& text) {
  return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()));
}

// The constructors set these and the destructors clear them, and the window procedures use them to
// get from a handle to its dialog. There is one pointer per kind, so the newest dialog of a kind
// is the one that receives messages.
PeerStationListDialog* g_view = nullptr;
PeerStationListDialog* g_edit = nullptr;
PeerStationEditDialog* g_station = nullptr;
PeerStationAsker g_asker;

// Writes the icon and the text even when the status has none, so a row whose state has gone loses
// its old icon and words.
void SetRowStatus(QTreeWidgetItem* item, uint32_t number) {
  const PeerStatus status = PeerStationStatus(number);
  item->setIcon(0, status.image != 0 ? StationIcon(kIconImages[status.image]) : QIcon());
  item->setText(0, status.textSlot != 0 ? Ui(status.textSlot) : QString());
}

void SetPeerStationColumnTitles(QTreeWidget* list) {
  list->setHeaderLabels({Ui(kTextStatus), Ui(kTextAddress), Ui(kTextName)});
}

// The null check and the scan of the channels happen under one lock, so code that replaces the
// settings under the same lock cannot get between them. Without settings the answer is false.
bool RoutedChannel() {
  platform::CriticalSectionLock lock(ActiveSettingsLock);
  return ActiveSettings != nullptr && AnyChannelInMode(*ActiveSettings, kChannelNq4100IpRouted);
}

// An installed asker answers instead of the modal dialog, which would otherwise block until the
// user closes it. Callers take 1 as OK and leave their rows unchanged on other values.
int32_t AskStation(QWidget* parent, PeerStationRow& station) {
  if (g_asker) return g_asker(parent, station);
  return PeerStationEditDialogProc(shell::HandleForWidget(parent), station);
}

void Error(HWND owner, int slot) {
  platform::MessageBoxU16(owner, u_strings[slot], u_strings[kTextError], MB_OK | MB_ICONERROR);
}

}  // namespace

// ---- The list ----

PeerStationListDialog::PeerStationListDialog(bool edit, QWidget* parent) : QDialog(parent), edit_(edit) {
  (edit ? g_edit : g_view) = this;
  setObjectName(QString::number(edit ? kEditDialogId : kViewDialogId));
  // The file-level pointer above is set first because PeerStationListDialogProc finds the dialog
  // through it. Messages to a handle that matches neither pointer return 0 unhandled.
  handle_ = platform::CreateWindowHandle(PeerStationListDialogProc);
  shell::RegisterWidgetHandle(handle_, this);
  skin::SubclassContainer(this);

  list_ = new QTreeWidget(this);
  list_->setObjectName(QString::number(kList));
  list_->setMinimumSize(edit ? 300 : 360, 260);
  list_->setIconSize(QSize(16, 16));
  auto* layout = new QGridLayout(this);
  // The identifier serves twice, as the object name that Control() searches for and as the
  // WM_COMMAND value that OnMessage switches on, so the two cannot drift apart.
  auto button = [this](int id, int text, bool skinned) {
    auto* b = new QPushButton(this);
    b->setObjectName(QString::number(id));
    // In a QDialog, push buttons are auto-default, and Enter would click one of them. Switching
    // this off keeps a stray Enter from adding, removing or saving.
    b->setAutoDefault(false);
    if (skinned) {
      skin::SubclassButton(this, b);
      skin::LoadTemplate(b, platform::JoinPath(TemplatesFolder, "add.3bt"));
      ui_text::BindSkinnedButton(b, text);
      b->setMinimumWidth(b->fontMetrics().horizontalAdvance(Ui(text)) + 30);
    } else {
      ui_text::BindButton(b, text);
    }
    connect(b, &QPushButton::clicked, this, [this, id] { SendMessage(handle_, WM_COMMAND, id, 0); });
    return b;
  };
  if (edit) {
    ui_text::BindWindowTitle(this, kTextSetup);
    // Chooses just the look of Add, Remove and Remove All, skinned or plain. The three buttons are
    // created and connected either way.
    const bool routed = RoutedChannel();
    QLabel* label = ui_text::NewLabel(kTextNq, this);
    label->setObjectName(QString::number(kLabel));
    auto* side = new QVBoxLayout;
    side->addWidget(button(kAdd, kTextAddRight, routed));
    side->addWidget(button(kEdit, kTextEdit, true));
    side->addWidget(button(kRemove, kTextRemove, routed));
    side->addWidget(button(kRemoveAll, kTextRemoveAll, routed));
    side->addStretch(1);
    layout->addWidget(label, 0, 0);
    layout->addWidget(list_, 1, 0);
    layout->addLayout(side, 1, 1);
    // Packs the colour with red in the low byte, as COLORREF expects: red 240, green 230, blue 220
    // gives 0xDCE6F0.
    skin::SetContainerSetting(this, skin::kContainerBackground, [this] {
      const QColor c = palette().color(QPalette::Button);
      return static_cast<COLORREF>(c.red() | c.green() << 8 | c.blue() << 16);
    }());
    // Posted rather than sent, so the modal station dialog opens after the tree has finished
    // handling the double click.
    connect(list_, &QTreeWidget::itemDoubleClicked, this,
            [this] { PostMessage(handle_, WM_COMMAND, kEdit, 0); });
  } else {
    ui_text::BindWindowTitle(this, kTextView);
    layout->addWidget(list_, 0, 0);
  }
  // Rows() reads the items from top to bottom, so an order changed by a header click is also the
  // order that Save hands over.
  connect(list_->header(), &QHeaderView::sectionClicked, this, [this](int c) { SortListViewByColumn(list_, c); });
  auto* closing = new QHBoxLayout;
  closing->addStretch(1);
  if (edit) closing->addWidget(button(kSave, kTextSave, false));
  closing->addWidget(button(kQuit, kTextQuit, false));
  layout->addLayout(closing, 2, 0, 1, 2);
  adjustSize();
  SetupPeerStationColumns(list_, edit);
  Fill();
  // After a language change: the column titles and the rows' states.
  ui_text::Bind(list_, [this] {
    SetPeerStationColumnTitles(list_);
    // The state words were copied into the cells as plain strings, so they are looked up again
    // from the number kept in each row. Address and name do not depend on the language.
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
      QTreeWidgetItem* item = list_->topLevelItem(i);
      SetRowStatus(item, static_cast<uint32_t>(ListRowData(item)));
    }
  });
}

PeerStationListDialog::~PeerStationListDialog() {
  // Compares with this because a newer dialog of the same kind may already have taken the pointer
  // over, and it must keep receiving its messages.
  if (g_view == this) g_view = nullptr;
  if (g_edit == this) g_edit = nullptr;
  // Does nothing when Close() has already cleared the registration, or when another view's handle
  // has been registered since.
  if (!edit_ && PeerStationListWindow() == handle_) {
    SetPeerStationListWindow(nullptr);
    SetStationWindowHandle(StationWindow::kRemoteStationList, nullptr);
  }
  skin::UnsubclassContainer(this);
  // Unregistered before the handle is destroyed, so the registry does not map a dead handle to
  // this widget.
  shell::RegisterWidgetHandle(handle_, nullptr);
  platform::DestroyWindowHandle(handle_);
}

// Takes the number from the row data rather than by parsing the address text, and the name from
// the cell, where EditSelected writes its changes.
std::vector<PeerStationRow> PeerStationListDialog::Rows() const {
  std::vector<PeerStationRow> rows;
  for (int i = 0; i < list_->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = list_->topLevelItem(i);
    rows.push_back({ListRowData(item), U16(item->text(2))});
  }
  return rows;
}

// Rebuilds the list from ListedPeerStations, which drops the selection and whatever was changed in
// the rows but not saved. This file posts the refresh message to the view alone.
void PeerStationListDialog::Fill() {
  list_->clear();
  for (const PeerStationRow& row : ListedPeerStations()) AddPeerStationRow(list_, row.number, row.name);
}

// Turns an index into a station number by adding kPeerStationFirst: index 77 updates the row of
// 977. If that station is not listed, nothing changes.
void PeerStationListDialog::UpdateStatus(uint32_t index) {
  if (index >= kRemoteStationEntries) return;
  for (int i = 0; i < list_->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = list_->topLevelItem(i);
    if (ListRowData(item) == kPeerStationFirst + index) {
      SetRowStatus(item, kPeerStationFirst + index);
      return;
    }
  }
}

LRESULT PeerStationListDialog::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  // Messages may still be queued when the dialog closes, and the view lives on until its deferred
  // deletion. They are dropped here instead of working on a dialog that is finished.
  if (closing_) return 0;
  switch (msg) {
    case kPeerListRefreshMessage: Fill(); return 0;
    case kPeerStatusMessage: UpdateStatus(static_cast<uint32_t>(lParam)); return 0;
    case WM_COMMAND:
      switch (static_cast<int>(wParam & 0xFFFF)) {
        // Posted so that the button's click handler returns before the dialog asks its question or
        // closes.
        case kQuit: PostMessage(handle_, WM_CLOSE, 0, 0); break;
        case kSave:
          if (edit_) Save();
          break;
        case kAdd: Add(); break;
        case kEdit: EditSelected(); break;
        case kRemove: Remove(); break;
        // Empties just the rows. The stored stations stay as they are until Save, so closing
        // without saving brings them back.
        case kRemoveAll: list_->clear(); break;
        default: break;
      }
      return 0;
    case WM_CLOSE: Close(); return 0;
    default: return 0;
  }
}

void PeerStationListDialog::Add() {
  // A number of 0 in the fresh row tells the station dialog that a station is being added, not
  // edited.
  PeerStationRow station;
  if (AskStation(this, station) != 1) return;
  // Numbers are unique in the list. With 950 listed, a second 950 is refused with a message, even
  // under another name, and the existing row stays as it is.
  for (int i = 0; i < list_->topLevelItemCount(); ++i) {
    if (ListRowData(list_->topLevelItem(i)) == station.number) {
      Error(handle_, kTextAlreadySelected);
      return;
    }
  }
  AddPeerStationRow(list_, station.number, station.name);
}

void PeerStationListDialog::EditSelected() {
  const QList<QTreeWidgetItem*> selected = list_->selectedItems();
  if (selected.isEmpty()) {
    Error(handle_, kTextNoSite);
    return;
  }
  QTreeWidgetItem* item = selected.first();
  PeerStationRow station{ListRowData(item), U16(item->text(2))};
  // Takes back the name and nothing else. The number identifies the row and is locked in the
  // station dialog while editing.
  if (AskStation(this, station) == 1) item->setText(2, Q(station.name));
}

void PeerStationListDialog::Remove() {
  const QList<QTreeWidgetItem*> selected = list_->selectedItems();
  if (selected.isEmpty()) {
    Error(handle_, kTextNoSite);
    return;
  }
  // Deleting a QTreeWidgetItem also takes it out of its tree, so no separate removal is needed.
  delete selected.first();
}

void PeerStationListDialog::Save() {
  if (!SavePeerStations(Rows())) {
    // Nothing is reported as saved that was not: the edits stay in the dialog.
    LOG_ERROR("File error");
    platform::MessageBoxU16(handle_, u"File error", u_strings[kTextError], MB_OK | MB_ICONERROR);
    return;
  }
  // The saved list can change which stations count for the link state, so the icon is worked out
  // again right after the save.
  UpdatePeerLinkIcon();
  // Set before done() so that messages arriving while the dialog ends are ignored. A result of 1
  // marks a completed save.
  closing_ = true;
  done(1);
}

void PeerStationListDialog::Close() {
  // The editor keeps no record of whether something changed, so it asks even when the rows are
  // untouched. On Cancel closing_ stays false and the dialog goes on working.
  if (edit_) {
    if (platform::MessageBoxU16(handle_, u_strings[kTextChangesNotSaved], u_strings[kTextWarning],
                                MB_OKCANCEL | MB_ICONEXCLAMATION) == IDOK) {
      closing_ = true;
      done(0);
    }
    return;
  }
  closing_ = true;
  // Clears the registered handle at once rather than on deletion, so other code stops seeing this
  // window as the station list while it waits to be deleted.
  if (PeerStationListWindow() == handle_) {
    SetPeerStationListWindow(nullptr);
    SetStationWindowHandle(StationWindow::kRemoteStationList, nullptr);
  }
  // With the pointer cleared, OpenPeerStationView() returns null immediately and a new view can be
  // created before this one is gone.
  if (g_view == this) g_view = nullptr;
  hide();
  // Close() can be running inside this object's own message or close handler, so deleting it
  // directly would pull the object out from under its caller.
  deleteLater();
}

void PeerStationListDialog::closeEvent(QCloseEvent* event) {
  // Qt would hide the window if the event were accepted. Ignoring it leaves the decision to
  // Close(), where the user may still cancel.
  event->ignore();
  Close();
}

// Escape arrives here, so in the editor it leads to the same question as Quit.
void PeerStationListDialog::reject() { Close(); }

void PeerStationListDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The list has its size only now: the name column takes the rest of it.
  if (!shown_) SetupPeerStationColumns(list_, edit_);
  // Later shows, as when the open view is raised, leave the column widths as the user set them.
  shown_ = true;
}

PeerStationListDialog* OpenPeerStationView() { return g_view; }

void SetPeerStationAsker(PeerStationAsker asker) { g_asker = std::move(asker); }

// ---- One station ----

PeerStationEditDialog::PeerStationEditDialog(PeerStationRow& station, QWidget* parent)
    : QDialog(parent), station_(station) {
  // Lets the window procedure below find this dialog. The newest station dialog holds the pointer.
  g_station = this;
  setObjectName(QString::number(kStationDialogId));
  handle_ = platform::CreateWindowHandle([](HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) -> LRESULT {
    return g_station != nullptr && g_station->Handle() == hwnd ? g_station->OnMessage(msg, wParam, lParam) : 0;
  });
  shell::RegisterWidgetHandle(handle_, this);
  // Number 0 means a new station: the box starts at the first number and can be changed. Otherwise
  // the number is fixed and just the name can be edited.
  const bool editing = station.number != 0;
  setWindowTitle(Ui(editing ? kTextEdit : kTextAdd));
  number_ = new QComboBox(this);
  number_->setObjectName(QString::number(kNumberBox));
  for (uint32_t n = kPeerStationFirst; n <= kPeerStationLast; ++n) {
    char text[8];
    std::snprintf(text, sizeof text, "%03u", n);
    number_->addItem(QString::fromLatin1(text));
  }
  name_ = new QLineEdit(this);
  name_->setObjectName(QString::number(kNameEdit));
  name_->setMaxLength(static_cast<int>(kPeerNameChars));
  name_->clear();
  if (editing) {
    number_->setEnabled(false);
    // A listed number outside the range, such as 1005, leaves the box empty. OnMessage then
    // ignores OK, so the station is not renumbered to something in range.
    const bool inRange = station.number >= kPeerStationFirst && station.number <= kPeerStationLast;
    number_->setCurrentIndex(inRange ? static_cast<int>(station.number - kPeerStationFirst) : -1);
    name_->setText(Q(station.name));
  } else {
    number_->setEnabled(true);
    number_->setCurrentIndex(0);
  }
  auto* ok = new QPushButton(Ui(kTextOk), this);
  ok->setObjectName(QString::number(kStationOk));
  ok->setDefault(true);
  auto* cancel = new QPushButton(Ui(kTextCancel), this);
  cancel->setObjectName(QString::number(kStationCancel));
  connect(ok, &QPushButton::clicked, this, [this] { SendMessage(handle_, WM_COMMAND, kStationOk, 0); });
  connect(cancel, &QPushButton::clicked, this, [this] { SendMessage(handle_, WM_COMMAND, kStationCancel, 0); });
  auto* layout = new QGridLayout(this);
  layout->addWidget(number_, 0, 0);
  layout->addWidget(name_, 0, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout->addLayout(buttons, 1, 0, 1, 2);
}

PeerStationEditDialog::~PeerStationEditDialog() {
  if (g_station == this) g_station = nullptr;
  shell::RegisterWidgetHandle(handle_, nullptr);
  platform::DestroyWindowHandle(handle_);
}

LRESULT PeerStationEditDialog::OnMessage(UINT msg, WPARAM wParam, LPARAM) {
  if (msg == WM_COMMAND && (wParam & 0xFFFF) == static_cast<WPARAM>(kStationOk)) {
    // Without a chosen number there is nothing valid to return, so the dialog stays open.
    if (number_->currentIndex() < 0) return 0;
    // Undoes the constructor's mapping: index 42 becomes 942. The caller's row is written here and
    // nowhere else in the dialog, so Cancel leaves it untouched.
    station_.number = kPeerStationFirst + static_cast<uint32_t>(number_->currentIndex());
    station_.name = U16(name_->text().left(static_cast<int>(kPeerNameChars)));
    done(1);
  } else if (msg == WM_COMMAND && (wParam & 0xFFFF) == static_cast<WPARAM>(kStationCancel)) {
    PostMessage(handle_, WM_CLOSE, 0, 0);
  } else if (msg == WM_CLOSE) {
    done(0);
  }
  return 0;
}

void PeerStationEditDialog::reject() { done(0); }

}  // namespace peer_station_ui

using namespace peer_station_ui;

int32_t ShowPeerStationList(HWND parent, int32_t edit) {
  // Without a parent the main window becomes the owner.
  QWidget* owner = shell::WidgetForHandle(parent != nullptr ? parent : MainWindow);
  if (edit != 0) {
    // Sent rather than posted, so the view has closed and cleared its registration before the
    // modal editor starts.
    if (PeerStationListDialog* view = OpenPeerStationView()) SendMessage(view->Handle(), WM_CLOSE, 0, 0);
    PeerStationListDialog dialog(true, owner);
    // Blocks until the editor ends. Its result is not passed on: the return value is 1 whether the
    // rows were saved or dropped.
    dialog.exec();
    return 1;
  }
  if (PeerStationListDialog* view = OpenPeerStationView()) {
    view->show();
    view->raise();
    view->activateWindow();
    // The stations may have changed since the view was opened, so raising it also rebuilds its
    // rows.
    PostMessage(view->Handle(), kPeerListRefreshMessage, 0, 0);
    return 1;
  }
  // Allocated on the heap because it outlives this call; Close() schedules its deletion.
  auto* dialog = new PeerStationListDialog(false, owner);
  // Set before show(), since changing window flags in Qt hides a visible widget.
  dialog->setWindowFlag(Qt::Window, true);
  dialog->setModal(false);
  SetPeerStationListWindow(dialog->Handle());
  SetStationWindowHandle(StationWindow::kRemoteStationList, dialog->Handle());
  dialog->show();
  return 1;
}

LRESULT PeerStationListDialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Both kinds of list dialog share this procedure, and the handle decides which one gets the
  // message.
  for (PeerStationListDialog* dialog : {g_view, g_edit}) {
    if (dialog != nullptr && dialog->Handle() == hwnd) return dialog->OnMessage(msg, wParam, lParam);
  }
  return 0;
}

int32_t PeerStationEditDialogProc(HWND owner, PeerStationRow& station) {
  PeerStationEditDialog dialog(station, shell::WidgetForHandle(owner));
  return dialog.exec() == 1 ? 1 : 0;
}

void SetupPeerStationColumns(QTreeWidget* list, bool edit) {
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setRootIsDecorated(false);
  list->setColumnCount(3);
  SetPeerStationColumnTitles(list);
  QHeaderView* header = list->header();
  // Stretching is off so that the name width computed below is kept.
  header->setStretchLastSection(false);
  header->setSectionsClickable(true);
  const int status = edit ? 0 : kStatusWidth;
  list->setColumnWidth(0, status);
  list->setColumnHidden(0, edit);
  list->setColumnWidth(1, kAddressWidth);
  const int width = list->width() - 2 * list->frameWidth();
  // For a view 360 wide with a frame of 1, the name gets 360 - 2 - 100 - 60 - 10 = 188. A list too
  // narrow for the fixed columns gives 0 rather than a negative width.
  list->setColumnWidth(2, std::max(0, width - status - kAddressWidth - 10));
  // Moves the address to the front on screen while its logical index stays 1, so code goes on
  // using text(1) for it. Looking up the current position makes a repeated call harmless: it moves
  // 0 to 0.
  header->moveSection(header->visualIndex(1), 0);
}

void AddPeerStationRow(QTreeWidget* list, uint32_t number, const std::u16string& name) {
  auto* item = new QTreeWidgetItem(list);
  // This number is the row's identity: Rows(), UpdateStatus() and the duplicate check in Add()
  // read it back.
  SetListRowData(item, number);
  SetRowStatus(item, number);
  char text[16];
  // Pads to three digits, so 7 would show as "007". The buffer also holds the ten digits of the
  // largest 32-bit number.
  std::snprintf(text, sizeof text, "%03u", number);
  item->setText(1, QString::fromLatin1(text));
  item->setText(2, Q(name));
}
