/*
 * Shows the state of the two IP servers in a modeless window with a client list for each, and
 * edits and sends out the server addresses in a modal dialog. Buttons do no work themselves: they
 * send WM_COMMAND to the dialog's window handle, whose procedure finds the open dialog through a
 * global pointer and calls its OnMessage. Refresh requests and timer ticks take the same path.
 * Client rows come from the database or from an installed reader and are turned into list items by
 * FillIpClientList. Since the procedures rely on the global pointers, these are set first in the
 * constructors and given up on closing.
 */
#include "station/network/ui/ip_server_windows.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/text.h"
#include "platform/ui_services.h"
#include "station/core/error_log.h"
#include "station/core/station_globals.h"
#include "station/core/ui/list_view_sort.h"
#include "station/core/ui/qt_window_registry.h"
#include "station/core/ui/skinned_buttons.h"
#include "station/core/ui/station_icons.h"
#include "station/core/ui/ui_text_binding.h"
#include "station/core/ui_strings.h"
#include "station/network/ip_link.h"
#include "station/network/station_database.h"

namespace ip_server_windows {
namespace {

constexpr int kTextStatus = 174, kTextId = 903, kTextDateTime = 171, kTextIpAddress = 132;
constexpr int kTextTransport = 1214, kTextOnline = 1213, kTextOffline = 943, kTextDeleteSelected = 678;
constexpr int kTextDeleteAll = 121, kTextReconnect = 77, kTextStatusTitle = 1219, kTextSetupTitle = 1223;
constexpr int kTextNoSite = 359, kTextConfirmDelete = 1215, kTextSendServerList = 1226, kTextServerNumber = 1230;
constexpr int kTextServerListLabel = 1231, kTextQuit = 6, kTextError = 32, kTextWarning = 30;
// The first four columns take 355 pixels together; the fifth gets what the list has left.
constexpr int kColumnWidths[4] = {75, 50, 125, 105};

QString Ui(int slot) { return QString::fromUtf16(u_strings[slot]); }
QString Q(const std::u16string& text) { return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())); }

// A COLORREF holds red in its lowest byte, the reverse of the usual RGB order: 0x0000FF is pure
// red.
QColor FromColorRef(uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
// The inverse of FromColorRef: red 255, green 128 and blue 0 give 0x0080FF.
uint32_t ToColorRef(const QColor& c) {
  return static_cast<uint32_t>(c.red()) | static_cast<uint32_t>(c.green()) << 8 | static_cast<uint32_t>(c.blue()) << 16;
}

// The open instance of each window, or null. The window procedures and ShowIpServerStatus find the
// dialogs through these.
IpServerStatusDialog* g_status = nullptr;
ServerListDialog* g_serverList = nullptr;
// Replacements for the database calls that read and delete clients; while they are empty, the
// database functions are used.
IpClientRowReader g_reader;
IpClientDeleter g_deleter;

// The client lists' column titles, and a row's state text by its image.
void SetIpClientColumnTitles(QTreeWidget* list) {
  list->setHeaderLabels({Ui(kTextStatus), Ui(kTextId), Ui(kTextDateTime), Ui(kTextIpAddress), Ui(kTextTransport)});
}

// The text is derived from the image number stored in the item, 1 for online and otherwise
// offline. A language change can therefore rewrite the rows without reading the clients again.
void SetIpClientRowState(QTreeWidgetItem* item) {
  item->setText(0, Ui(item->data(0, kRowImageRole).toInt() == 1 ? kTextOnline : kTextOffline));
}

// The scope is a row number of the list, or -1 for the whole list.
void DeleteClients(HWND list, int32_t server, int32_t scope) {
  if (g_deleter) {
    g_deleter(list, server, scope);
  } else {
    DeleteIpClients(list, server, scope);
  }
}

QPushButton* SkinnedButton(QDialog* dialog, int id, int text, const char* templateName, QWidget* parent) {
  auto* b = new QPushButton(parent);
  b->setObjectName(QString::number(id));
  // Without this Qt could make the button the dialog's default, and Enter in a text field would
  // press it.
  b->setAutoDefault(false);
  skin::SubclassButton(dialog, b);
  skin::LoadTemplate(b, platform::JoinPath(TemplatesFolder, templateName));
  ui_text::BindSkinnedButton(b, text);
  // Measured with the text in the current language, plus 30 pixels for the space around it.
  b->setMinimumWidth(b->fontMetrics().horizontalAdvance(Ui(text)) + 30);
  return b;
}

// The list views' window handles answer the database's question for the
// unit of a row.
HWND CreateListHandle(QTreeWidget* list) {
  // The pointer turns null when the list is deleted, so a question that arrives late is answered
  // with 0 and does not touch a dead widget.
  QPointer<QTreeWidget> self(list);
  HWND hwnd = platform::CreateWindowHandle([self](HWND, UINT msg, WPARAM, LPARAM lParam) -> LRESULT {
    if (self.isNull() || msg != LVM_GETITEMW || lParam == 0) return 0;
    auto* item = reinterpret_cast<ListViewItem*>(lParam);
    // The asker's row number may be out of date, so it is checked against the present rows; 0
    // tells the asker that there is no such row.
    if (item->item < 0 || item->item >= self->topLevelItemCount()) return 0;
    item->lParam = static_cast<LPARAM>(ListRowData(self->topLevelItem(item->item)));
    return 1;
  });
  // This registration is what lets FillIpClientList get from the handle back to the tree widget.
  shell::RegisterWidgetHandle(hwnd, list);
  return hwnd;
}

void DestroyListHandle(HWND hwnd) {
  shell::RegisterWidgetHandle(hwnd, nullptr);
  platform::DestroyWindowHandle(hwnd);
}

// Has to run before show(), because changing a window flag hides a widget that is already visible.
void MakeModeless(QDialog* dialog) {
  dialog->setWindowFlag(Qt::Window, true);
  dialog->setModal(false);
}

}  // namespace

// ---- Captions ----

ServerCaptionLabel::ServerCaptionLabel(CaptionWindow window, uint32_t server, QWidget* parent)
    : QWidget(parent), window_(window), server_(server) {
  setAttribute(Qt::WA_TranslucentBackground);
}

QSize ServerCaptionLabel::sizeHint() const {
  // Room for 48 wide letters in the current font, so the layout does not depend on the caption of
  // the moment.
  return {fontMetrics().horizontalAdvance(QString(48, QChar('M'))), fontMetrics().height() + 4};
}

void ServerCaptionLabel::paintEvent(QPaintEvent*) {
  // The caption is fetched anew at each painting, so update() is enough to bring a changed state
  // or language to the screen.
  const IpServerCaption caption = Current();
  QPainter painter(this);
  painter.setPen(FromColorRef(caption.colour));
  painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, Q(caption.text));
}

// ---- Status window ----

IpServerStatusDialog::IpServerStatusDialog(QWidget* parent) : QDialog(parent) {
  // Set before the handle exists, because IpServerStatusDialogProc needs both the pointer and a
  // matching handle_ to pass a message on.
  g_status = this;
  setObjectName(QString::number(kStatusDialogId));
  handle_ = platform::CreateWindowHandle(IpServerStatusDialogProc);
  shell::RegisterWidgetHandle(handle_, this);
  skin::SubclassContainer(this);
  skin::SetContainerSetting(this, skin::kContainerBackground, ToColorRef(palette().color(QPalette::Button)));
  ui_text::BindWindowTitle(this, kTextStatusTitle);
  setWindowIcon(StationIcon(kWindowIcon));

  auto* layout = new QGridLayout(this);
  // One row per server, in the order list, caption, delete selected, delete all, reconnect; the
  // loop picks the identifiers by these positions.
  const int ids[2][5] = {{kList1, kCaption1, kDeleteSelected1, kDeleteAll1, kReconnect1},
                         {kList2, kCaption2, kDeleteSelected2, kDeleteAll2, kReconnect2}};
  for (uint32_t s = 0; s < 2; ++s) {
    captions_[s] = new ServerCaptionLabel(CaptionWindow::kStatus, s, this);
    captions_[s]->setObjectName(QString::number(ids[s][1]));
    lists_[s] = new QTreeWidget(this);
    lists_[s]->setObjectName(QString::number(ids[s][0]));
    lists_[s]->setMinimumSize(500, 220);
    lists_[s]->setIconSize(QSize(16, 16));
    // The list needs a handle of its own because the fill and delete functions are given a window
    // handle, not a widget.
    listHandles_[s] = CreateListHandle(lists_[s]);
    auto* buttons = new QHBoxLayout;
    QPushButton* del = SkinnedButton(this, ids[s][2], kTextDeleteSelected, "cyan.3bt", this);
    QPushButton* all = SkinnedButton(this, ids[s][3], kTextDeleteAll, "cyan.3bt", this);
    QPushButton* again = SkinnedButton(this, ids[s][4], kTextReconnect, "blue.3bt", this);
    buttons->addWidget(del);
    buttons->addWidget(all);
    buttons->addStretch(1);
    buttons->addWidget(again);
    const int column = static_cast<int>(s);
    layout->addWidget(captions_[s], 0, column);
    layout->addWidget(lists_[s], 1, column);
    layout->addLayout(buttons, 2, column);
    // The identifier is copied into the lambda, since the array and the loop variable are gone
    // when the button is pressed.
    connect(del, &QPushButton::clicked, this, [this, id = ids[s][2]] { SendMessage(handle_, WM_COMMAND, id, 0); });
    connect(all, &QPushButton::clicked, this, [this, id = ids[s][3]] { SendMessage(handle_, WM_COMMAND, id, 0); });
    connect(again, &QPushButton::clicked, this, [this, id = ids[s][4]] { SendMessage(handle_, WM_COMMAND, id, 0); });
  }
  // Only server 1's list sorts by a clicked column.
  connect(lists_[0]->header(), &QHeaderView::sectionClicked, this,
          [this](int column) { SortListViewByColumn(lists_[0], column); });
  QPushButton* quit = ui_text::NewButton(kTextQuit, this);
  quit->setObjectName(QString::number(kQuit));
  quit->setAutoDefault(false);
  connect(quit, &QPushButton::clicked, this, [this] { SendMessage(handle_, WM_COMMAND, kQuit, 0); });
  auto* closing = new QHBoxLayout;
  closing->addStretch(1);
  closing->addWidget(quit);
  layout->addLayout(closing, 3, 0, 1, 2);

  adjustSize();
  // The columns have to exist before the rows are filled in. Their widths are provisional here and
  // are set again at the first show.
  for (QTreeWidget* list : lists_) SetupIpClientColumns(list);
  IpServerStatusWindow = handle_;
  // The first argument leads to the tree widget and the second picks the server whose clients are
  // read.
  FillIpClientList(listHandles_[0], 0);
  FillIpClientList(listHandles_[1], 1);
  // After a language change: the column titles, the rows' states and the captions.
  ui_text::Bind(this, [this] {
    for (QTreeWidget* list : lists_) {
      SetIpClientColumnTitles(list);
      for (int i = 0; i < list->topLevelItemCount(); ++i) SetIpClientRowState(list->topLevelItem(i));
    }
    for (ServerCaptionLabel* caption : captions_) caption->update();
  });
  RefreshIpServerViews();
}

// After Close() a new status window may already have been opened before this one is deleted, so
// the globals are reset only if they still refer to this dialog. The list handles go while the
// list widgets still exist, since Qt deletes the children later, in the base class destructor.
IpServerStatusDialog::~IpServerStatusDialog() {
  if (g_status == this) g_status = nullptr;
  if (IpServerStatusWindow.load() == handle_) IpServerStatusWindow = nullptr;
  for (HWND list : listHandles_) DestroyListHandle(list);
  skin::UnsubclassContainer(this);
  shell::RegisterWidgetHandle(handle_, nullptr);
  platform::DestroyWindowHandle(handle_);
}

LRESULT IpServerStatusDialog::OnMessage(UINT msg, WPARAM wParam, LPARAM) {
  // Between Close() and the deferred deletion messages can still reach the handle directly; they
  // are dropped here.
  if (closing_) return 0;
  switch (msg) {
    case kIpServerRefreshMessage: Refresh(); return 0;
    case WM_COMMAND:
      // The low word of wParam carries the control identifier, as in a Win32 dialog.
      switch (static_cast<int>(wParam & 0xFFFF)) {
        case kDeleteSelected1: DeleteSelected(0); break;
        case kDeleteSelected2: DeleteSelected(1); break;
        case kDeleteAll1: DeleteAll(0); break;
        case kDeleteAll2: DeleteAll(1); break;
        // The reload takes 1 and 2 for the two servers, while the rest of this class counts them
        // from 0.
        case kReconnect1: ReloadIpClientLibrary(1, 0); break;
        case kReconnect2: ReloadIpClientLibrary(2, 0); break;
        // Posted, not sent, so the button's click handler has returned before the window starts to
        // close.
        case kQuit: PostMessage(handle_, WM_CLOSE, 0, 0); break;
        default: break;
      }
      return 0;
    case WM_CLOSE: Close(); return 0;
    default: return 0;
  }
}

// Rebuilds both lists from the stored clients, which also drops the user's selection.
void IpServerStatusDialog::Refresh() {
  RefreshIpServerViews();
  for (uint32_t s = 0; s < 2; ++s) {
    captions_[s]->update();
    FillIpClientList(listHandles_[s], static_cast<int32_t>(s));
  }
}

// Deletes the offline clients among the selected rows; online ones stay even when selected. If
// rows 0, 2 and 5 are selected and row 0 is online, rows 2 and 5 are handed on.
void IpServerStatusDialog::DeleteSelected(uint32_t server) {
  QTreeWidget* list = lists_[server];
  if (list->selectedItems().isEmpty()) {
    platform::MessageBoxU16(handle_, u_strings[kTextNoSite], u_strings[kTextError], MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  if (platform::MessageBoxU16(handle_, u_strings[kTextConfirmDelete], u_strings[kTextWarning],
                              MB_OKCANCEL | MB_ICONQUESTION) != IDOK) {
    return;
  }
  // Row numbers as they stand now: the rows go with the refresh the deletion posts.
  std::vector<int32_t> rows;
  // Collected after the question has been answered, because the list can be refreshed while the
  // message box is open.
  for (int row = 0; row < list->topLevelItemCount(); ++row) {
    const QTreeWidgetItem* item = list->topLevelItem(row);
    if (item->isSelected() && item->data(0, kRowImageRole).toInt() == 2) rows.push_back(row);
  }
  for (int32_t row : rows) DeleteClients(listHandles_[server], static_cast<int32_t>(server), row);
}

// Needs no selection: after the confirmation the scope -1 stands for the whole list of this
// server.
void IpServerStatusDialog::DeleteAll(uint32_t server) {
  if (platform::MessageBoxU16(handle_, u_strings[kTextConfirmDelete], u_strings[kTextWarning],
                              MB_OKCANCEL | MB_ICONQUESTION) != IDOK) {
    return;
  }
  DeleteClients(listHandles_[server], static_cast<int32_t>(server), -1);
}

// The globals are given up at once, so ShowIpServerStatus can build a new window before this one
// is gone. The deletion is deferred because Close() can be running inside one of the dialog's own
// events or messages, which still use the object when it returns.
void IpServerStatusDialog::Close() {
  closing_ = true;
  if (IpServerStatusWindow.load() == handle_) IpServerStatusWindow = nullptr;
  if (g_status == this) g_status = nullptr;
  hide();
  deleteLater();
}

void IpServerStatusDialog::closeEvent(QCloseEvent* event) {
  // Ignored so that Qt does not close the window a second way; Close() hides and deletes it.
  event->ignore();
  Close();
}

// Escape ends up here. Without the override the dialog would merely be hidden and would stay
// registered as the open one.
void IpServerStatusDialog::reject() { Close(); }

void IpServerStatusDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The lists have their sizes only now: the transport column takes the rest.
  if (!shown_) {
    for (QTreeWidget* list : lists_) SetupIpClientColumns(list);
  }
  shown_ = true;
}

IpServerStatusDialog* OpenIpServerStatusDialog() { return g_status; }

// An empty function brings back the reading from the database. The reader is consulted at each
// fill, so a change takes effect with the next refresh.
void SetIpClientRowReader(IpClientRowReader reader) { g_reader = std::move(reader); }
void SetIpClientDeleter(IpClientDeleter deleter) { g_deleter = std::move(deleter); }

// ---- Server list dialog ----

ServerListDialog::ServerListDialog(QWidget* parent) : QDialog(parent) {
  // Set first for the same reason as in the status window: the procedure finds the dialog through
  // this pointer.
  g_serverList = this;
  setObjectName(QString::number(kServerListDialogId));
  handle_ = platform::CreateWindowHandle(ServerListDialogProc);
  shell::RegisterWidgetHandle(handle_, this);
  // The distribution is given this handle, and its acknowledgements and timer ticks come back
  // through OnMessage.
  distribution_ = std::make_unique<ServerListDistribution>(handle_);
  IpServerListDialog = handle_;
  skin::SubclassContainer(this);
  ui_text::BindWindowTitle(this, kTextSetupTitle);
  setWindowIcon(StationIcon(kWindowIcon));

  auto* grid = new QGridLayout(this);
  auto label = [this](int id, int text) {
    auto* l = new QLabel(Ui(text), this);
    l->setObjectName(QString::number(id));
    return l;
  };
  grid->addWidget(label(kServerNumberLabel, kTextServerNumber), 0, 0);
  grid->addWidget(label(kServerListLabel, kTextServerListLabel), 0, 1);
  const int captionIds[2] = {kCaption1, kCaption2};
  const int editIds[2] = {kEdit1, kEdit2};
  for (uint32_t s = 0; s < 2; ++s) {
    captions_[s] = new ServerCaptionLabel(CaptionWindow::kServerList, s, this);
    captions_[s]->setObjectName(QString::number(captionIds[s]));
    edits_[s] = new QLineEdit(this);
    edits_[s]->setObjectName(QString::number(editIds[s]));
    // With the terminating zero, 255 characters fill the 256-byte address buffer used below.
    edits_[s]->setMaxLength(255);
    edits_[s]->setMinimumWidth(260);
    char address[256] = {};
    AccessIpServerRow(nullptr, kIpServerRowRead, static_cast<int32_t>(s), address, nullptr, nullptr, nullptr,
                      sizeof address);
    // A stored address that fills the buffer would have no end mark, and the conversion below
    // reads up to the first zero.
    address[sizeof address - 1] = '\0';
    edits_[s]->setText(Q(platform::Cp1252ToU16(address)));
    const int row = static_cast<int>(s) + 1;
    grid->addWidget(captions_[s], row, 0);
    grid->addWidget(edits_[s], row, 1);
  }
  QPushButton* send = SkinnedButton(this, kSendServerList, kTextSendServerList, "cyan.3bt", this);
  connect(send, &QPushButton::clicked, this, [this] { SendMessage(handle_, WM_COMMAND, kSendServerList, 0); });
  auto* quit = new QPushButton(Ui(kTextQuit), this);
  quit->setObjectName(QString::number(kQuit));
  quit->setAutoDefault(false);
  connect(quit, &QPushButton::clicked, this, [this] { SendMessage(handle_, WM_COMMAND, kQuit, 0); });
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(send);
  buttons->addStretch(1);
  buttons->addWidget(quit);
  grid->addLayout(buttons, 3, 0, 1, 2);
  RefreshIpServerViews();
}

// The distribution is released while the handle still exists, because its timer belongs to that
// window. Only then are the registration and the handle removed.
ServerListDialog::~ServerListDialog() {
  if (g_serverList == this) g_serverList = nullptr;
  if (IpServerListDialog.load() == handle_) IpServerListDialog = nullptr;
  distribution_.reset();  // kills timer 1, restores the cursor
  skin::UnsubclassContainer(this);
  shell::RegisterWidgetHandle(handle_, nullptr);
  platform::DestroyWindowHandle(handle_);
}

std::string ServerListDialog::EditText(int id) const {
  // Any identifier other than kEdit1 reads the second field, so callers pass one of the two edit
  // identifiers.
  const QLineEdit* edit = edits_[id == kEdit1 ? 0 : 1];
  // Kept in a local variable because utf16() returns a pointer into the string, which must live
  // until the conversion is done.
  const QString text = edit->text().left(255);
  return platform::U16ToCp1252(
      std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size())));
}

// Runs the sending of the server list as a sequence: the button calls Start, incoming
// acknowledgements are counted off by Acknowledge, and the timer calls Finish. The dialog stays
// responsive in between because each step is a separate message.
LRESULT ServerListDialog::OnMessage(UINT msg, WPARAM wParam, LPARAM) {
  switch (msg) {
    case kIpServerRefreshMessage:
      RefreshIpServerViews();
      for (ServerCaptionLabel* caption : captions_) caption->update();
      return 0;
    case kServerListAckMessage: distribution_->Acknowledge(wParam); return 0;
    case WM_TIMER:
      if (wParam == kServerListDialogTimer) {
        // The fields are read again here, so Finish gets the texts as they stand when the timer
        // fires, not those that were passed to Start.
        distribution_->Finish(EditText(kEdit1).c_str(), EditText(kEdit2).c_str());
      }
      return 0;
    case WM_COMMAND:
      if ((wParam & 0xFFFF) == static_cast<WPARAM>(kSendServerList)) {
        distribution_->Start(EditText(kEdit1).c_str(), EditText(kEdit2).c_str());
      } else if ((wParam & 0xFFFF) == static_cast<WPARAM>(kQuit)) {
        PostMessage(handle_, WM_CLOSE, 0, 0);
      }
      return 0;
    // Ends the exec() loop in RunServerListDialog with result 0, which is also the result for
    // Escape and the title bar's close button.
    case WM_CLOSE: done(0); return 0;
    default: return 0;
  }
}

void ServerListDialog::closeEvent(QCloseEvent* event) {
  event->ignore();
  done(0);
}

void ServerListDialog::reject() { done(0); }

ServerListDialog* OpenServerListDialog() { return g_serverList; }

}  // namespace ip_server_windows

using namespace ip_server_windows;

// Keeps to a single status window: an open one is brought to the front and asked to refresh,
// otherwise a new one is built. The new one needs no refresh message because its constructor fills
// the lists.
int32_t ShowIpServerStatus(HWND parent, int32_t refresh) {
  if (IpServerStatusDialog* open = OpenIpServerStatusDialog()) {
    open->show();
    open->raise();
    open->activateWindow();
    PostMessage(open->Handle(), kIpServerRefreshMessage, static_cast<WPARAM>(refresh), 0);
    return 1;
  }
  // Without a parent the main window becomes the owner, so the status window goes when its owner
  // is destroyed.
  QWidget* owner = shell::WidgetForHandle(parent != nullptr ? parent : MainWindow);
  // No pointer is kept here; the dialog deletes itself through Close().
  auto* dialog = new IpServerStatusDialog(owner);
  MakeModeless(dialog);
  dialog->show();
  return 1;
}

LRESULT IpServerStatusDialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  IpServerStatusDialog* dialog = OpenIpServerStatusDialog();
  // The handle is compared so that a message for a window being closed does not reach a newer one.
  // While the constructor has not stored handle_ yet, the answer is 0.
  return dialog != nullptr && dialog->Handle() == hwnd ? dialog->OnMessage(msg, wParam, lParam) : 0;
}

// Can be run repeatedly on the same list, and is: once in the constructor and again at the first
// show, when the real width is known.
void SetupIpClientColumns(QTreeWidget* list) {
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list->setRootIsDecorated(false);
  list->setColumnCount(5);
  SetIpClientColumnTitles(list);
  QHeaderView* header = list->header();
  header->setStretchLastSection(false);
  header->setSectionsClickable(true);
  int used = 0;
  for (int c = 0; c < 4; ++c) {
    list->setColumnWidth(c, kColumnWidths[c]);
    used += kColumnWidths[c];
  }
  const int width = list->width() - 2 * list->frameWidth();
  // The fifth column gets the rest after the 355 fixed pixels and 25 left free. A list 500 wide
  // with a frame of 1 gives 498 - 355 - 25 = 118; a narrow list gives 0, not a negative width.
  list->setColumnWidth(4, std::max(0, width - used - 25));
  // Shows the ID column to the left of the status column while the column numbers in the code stay
  // the same. On a second call column 1 is already at position 0, so nothing moves.
  header->moveSection(header->visualIndex(1), 0);
}

void AddIpClientListRow(QTreeWidget* list, const IpClientRow& row) {
  auto* item = new QTreeWidgetItem(list);
  // The unit is stored with the item because the list's window handle answers LVM_GETITEMW from
  // it.
  SetListRowData(item, row.unitId);
  const int image = row.online != 0 ? 1 : 2;
  item->setData(0, kRowImageRole, image);
  item->setIcon(0, StationIcon(image == 1 ? kIconOnline : kIconOffline));
  SetIpClientRowState(item);
  char id[16];
  // Padded to three digits, so unit 7 appears as 007 and the IDs line up and sort as text.
  std::snprintf(id, sizeof id, "%03u", row.unitId);
  item->setText(1, QString::fromLatin1(id));
  const int64_t utc = row.time;
  // The offset is asked for the row's own time, not for now, so a time from the other side of a
  // daylight saving change is still shown correctly.
  const SYSTEMTIME local = platform::SystemTimeFromUnix(utc + platform::CurrentClock().LocalOffsetSeconds(utc));
  char stamp[40] = {};  // room for six fields of any 16-bit value
  std::snprintf(stamp, sizeof stamp, "%02u-%02u-%04u %02u:%02u:%02u", local.wMonth, local.wDay, local.wYear,
                local.wHour, local.wMinute, local.wSecond);
  item->setText(2, QString::fromLatin1(stamp));
  // The length is bounded by the field size, so an address without a terminating zero is not read
  // past its end.
  item->setText(3, Q(platform::Cp1252ToU16(std::string_view(row.ip, strnlen(row.ip, sizeof row.ip - 1)))));
  // A transport value other than 0 or 1 leaves the column blank.
  item->setText(4, row.udp == 0 ? QStringLiteral("TCP") : row.udp == 1 ? QStringLiteral("UDP") : QString());
}

// Replaces the whole content of one list. A handle that does not lead to a tree widget, or a
// server other than 0 and 1, leaves everything as it was.
void FillIpClientList(HWND window, int32_t server) {
  auto* list = dynamic_cast<QTreeWidget*>(shell::WidgetForHandle(window));
  if (list == nullptr || server < 0 || server > 1) return;
  // Cleared before the allocation, so if memory runs out the list is empty and does not show old
  // clients.
  list->clear();
  std::unique_ptr<IpClientRow[]> rows(new (std::nothrow) IpClientRow[kClientRowsMax]);
  if (!rows) {
    LOG_ERROR("calloc fails");
    return;
  }
  std::memset(rows.get(), 0, sizeof(IpClientRow) * kClientRowsMax);
  // The first row doubles as input: it tells the reader which server is wanted. It therefore has
  // to be set after the memset and before the call.
  rows[0].serverIndex = static_cast<uint32_t>(server);
  const int32_t read = g_reader ? g_reader(rows.get(), static_cast<int32_t>(kClientRowsMax))
                                : ReadIpClientRows(rows.get(), static_cast<int32_t>(kClientRowsMax));
  // A negative result counts as no rows, and a result above the array size is cut down to it, so
  // the loop stays inside the array.
  const int32_t count = std::clamp<int32_t>(read, 0, static_cast<int32_t>(kClientRowsMax));
  // Repainting is held back so that the rows appear together and not one by one.
  list->setUpdatesEnabled(false);
  for (int32_t i = 0; i < count; ++i) AddIpClientListRow(list, rows[static_cast<size_t>(i)]);
  list->setUpdatesEnabled(true);
}

// Blocks until the dialog is finished. The dialog lives on the stack, so its handle and its
// distribution are gone when this returns.
void RunServerListDialog(HWND owner) {
  ServerListDialog dialog(shell::WidgetForHandle(owner != nullptr ? owner : MainWindow));
  dialog.exec();
}

LRESULT ServerListDialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  ServerListDialog* dialog = OpenServerListDialog();
  // As with the status window, a message whose handle is not that of the open dialog is answered
  // with 0.
  return dialog != nullptr && dialog->Handle() == hwnd ? dialog->OnMessage(msg, wParam, lParam) : 0;
}
