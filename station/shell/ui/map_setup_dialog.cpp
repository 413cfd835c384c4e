/*
 * Builds and runs the dialog that edits the list of map pictures and their siren tables. Changes
 * take two paths: deleting maps and filling the siren grid read the staging record, change it and
 * write it back at once, while added names and the sizing mode stay in the widgets until Quit
 * stores them. A list row is also the index of the map's tables, so both must be removed together.
 * The ways of closing the dialog shown here end in Quit, so closing saves and there is no cancel.
 */
#include "station/shell/ui/map_setup_dialog.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <memory>
#include <new>

#include "platform/files.h"
#include "platform/text.h"
#include "platform/ui_services.h"
#include "station/core/record_files.h"
#include "station/core/station_globals.h"
#include "station/core/ui/station_icons.h"
#include "station/core/ui/widget_handle.h"
#include "station/core/ui_strings.h"
#include "station/shell/ui/icon_button.h"
#include "station/shell/ui/site_map.h"
#include "station/shell/ui/site_map_window.h"

namespace {

constexpr int kTextQuit = 6;
constexpr int kTextWarning = 30;
constexpr int kTextError = 32;
constexpr int kTextVarnett = 34;
constexpr int kTextSelectMapFile = 60;
constexpr int kTextMapSetup = 102;
constexpr int kTextAddBitmap = 119;
constexpr int kTextDeleteBitmap = 120;
constexpr int kTextDeleteAll = 121;
constexpr int kTextAddSirens = 122;
constexpr int kTextSizingMode = 123;
constexpr int kTextMaxMaps = 127;
constexpr int kTextErrorOpeningFile = 128;
constexpr int kTextNoMapSelected = 129;
constexpr int kTextSirensDeleted = 130;
constexpr int kTextSirensAdded = 131;

constexpr int kDeleteBitmap = 1054;
constexpr int kDeleteAll = 1055;
constexpr int kAddBitmap = 1056;
constexpr int kQuitButton = 1057;
constexpr int kAddSirens = 1058;
constexpr int kAddBitmapIcon = 205;
constexpr int kAddSirensIcon = 198;
constexpr int kWindowIcon = 198;

// The slot is an index into u_strings, the station's table of interface texts.
QString UiText(int slot) { return QString::fromUtf16(u_strings[slot]); }
QString FromCp(const std::string& text) {
  const std::u16string u = platform::Cp1252ToU16(text);
  return QString::fromUtf16(u.data(), static_cast<qsizetype>(u.size()));
}
// The reverse of FromCp: the list shows Unicode, while the record's names are handled as code page
// 1252 text.
std::string ToCp(const QString& text) {
  return platform::U16ToCp1252(
      std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size())));
}

}  // namespace

MapSetupDialog::MapSetupDialog(QWidget* parent, std::unique_ptr<BaseRecord> staging)
    : QDialog(parent), staging_(std::move(staging)) {
  setObjectName(QStringLiteral("MapSetup"));
  setWindowTitle(UiText(kTextMapSetup));
  setWindowIcon(StationIcon(kWindowIcon));
  // The map window shows map 0 at its next opening.
  ClearMapBitmapName();
  // The record must be read before the list and the sizing buttons below are filled from it.
  ReadOwnedBase(*staging_);
  names_ = new QListWidget(this);
  names_->setObjectName(QStringLiteral("1042"));
  for (const std::string& name : MapNames(*staging_)) names_->addItem(FromCp(name));
  auto* group = new QGroupBox(UiText(kTextSizingMode), this);
  auto* gl = new QVBoxLayout(group);
  for (int mode = 0; mode < 3; ++mode) {
    // The three modes take text slots 124 to 126 and object names 1582 to 1584.
    sizing_[mode] = new QRadioButton(UiText(124 + mode), group);
    sizing_[mode]->setObjectName(QString::number(1582 + mode));
    gl->addWidget(sizing_[mode]);
  }
  // A stored mode above 2 would index past the three buttons, so none is checked. Unless the user
  // picks one, Quit then passes -1 as the mode.
  if (staging_->mapDrawMode <= 2) sizing_[staging_->mapDrawMode]->setChecked(true);
  auto* addBitmap = new IconButton(kAddBitmap, kAddBitmapIcon, UiText(kTextAddBitmap), this);
  auto* addSirens = new IconButton(kAddSirens, kAddSirensIcon, UiText(kTextAddSirens), this);
  auto plain = [this](int id, int slot) {
    auto* b = new QPushButton(UiText(slot), this);
    b->setObjectName(QString::number(id));
    return b;
  };
  QPushButton* deleteBitmap = plain(kDeleteBitmap, kTextDeleteBitmap);
  QPushButton* deleteAll = plain(kDeleteAll, kTextDeleteAll);
  QPushButton* quit = plain(kQuitButton, kTextQuit);
  auto* buttons = new QVBoxLayout;
  for (QPushButton* b : {static_cast<QPushButton*>(addBitmap), deleteBitmap, deleteAll,
                         static_cast<QPushButton*>(addSirens), quit}) {
    buttons->addWidget(b);
  }
  buttons->addWidget(group);
  buttons->addStretch(1);
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(names_, 1);
  layout->addLayout(buttons);
  connect(addBitmap, &QPushButton::clicked, this, &MapSetupDialog::AddBitmap);
  connect(deleteBitmap, &QPushButton::clicked, this, &MapSetupDialog::DeleteBitmap);
  connect(deleteAll, &QPushButton::clicked, this, &MapSetupDialog::DeleteAll);
  connect(addSirens, &QPushButton::clicked, this, &MapSetupDialog::AddSirens);
  connect(quit, &QPushButton::clicked, this, &MapSetupDialog::Quit);
  // This handle owns the dialog's message boxes and file chooser; the destructor gives it back.
  hwnd_ = shell::CreateWidgetHandle(this);
}

MapSetupDialog::~MapSetupDialog() { shell::DestroyWidgetHandle(hwnd_); }

LRESULT MapSetupDialog::Handle(UINT msg, WPARAM wParam, LPARAM lParam) { return MapSetupDialogProc(msg, wParam, lParam); }

// Returns 1 for a message it handled and 0 for the rest. The low word of wParam is the control's
// identifier; the notification code in the high word is ignored.
LRESULT MapSetupDialog::MapSetupDialogProc(UINT msg, WPARAM wParam, LPARAM) {
  if (msg == WM_CLOSE) {
    Quit();
    return 1;
  }
  if (msg != WM_COMMAND) return 0;
  switch (wParam & 0xFFFF) {
    case kAddBitmap: AddBitmap(); return 1;
    case kDeleteBitmap: DeleteBitmap(); return 1;
    case kDeleteAll: DeleteAll(); return 1;
    case kAddSirens: AddSirens(); return 1;
    case kQuitButton: Quit(); return 1;
    default: return 0;
  }
}

void MapSetupDialog::AddBitmap() {
  // The list may not outgrow the record's kMapCount maps, since a row number is used directly as
  // an index into mapSites.
  if (names_->count() >= static_cast<int>(kMapCount)) {
    platform::MessageBoxU16(hwnd_, u_strings[kTextMaxMaps], u_strings[kTextError], MB_OK);
    return;
  }
  std::string path = DataFolder;
  if (!platform::ChooseFile(hwnd_, false, u_strings[kTextSelectMapFile], u"Bitmap Files|*.bmp", path)) return;
  const AddBitmapResult chosen = CheckChosenBitmap(path, DataFolder);
  if (!chosen.ok || !platform::FileExists(path)) {
    platform::MessageBoxU16(hwnd_, u_strings[kTextErrorOpeningFile], u_strings[kTextError], MB_OK);
    return;
  }
  // Only the list changes here; the name reaches the record when Quit stores the list.
  names_->addItem(FromCp(chosen.name));
}

void MapSetupDialog::DeleteBitmap() {
  // Reading the record again first keeps the write below from putting back older contents of the
  // other fields.
  ReadOwnedBase(*staging_);
  const int k = names_->currentRow();
  // A list can have a current row that is not selected, so the selection is checked as well;
  // without one nothing is deleted.
  if (k < 0 || names_->currentItem() == nullptr || !names_->currentItem()->isSelected()) return;
  // The count is taken before the row goes, so RemoveMapTables gets the old number of maps:
  // deleting row 1 of 5 passes 1 and 5.
  const int n = names_->count();
  // takeItem hands the item over to the caller, which must delete it.
  delete names_->takeItem(k);
  RemoveMapTables(*staging_, static_cast<uint32_t>(k), static_cast<uint32_t>(n));
  WriteOwnedBase(*staging_);
}

void MapSetupDialog::DeleteAll() {
  ReadOwnedBase(*staging_);
  names_->clear();
  ClearAllMapTables(*staging_);
  WriteOwnedBase(*staging_);
}

void MapSetupDialog::AddSirens() {
  const int k = names_->currentRow();
  if (k < 0 || names_->currentItem() == nullptr || !names_->currentItem()->isSelected()) {
    platform::MessageBoxU16(hwnd_, u_strings[kTextNoMapSelected], u_strings[kTextError], MB_ICONSTOP);
    return;
  }
  // Any answer but OK leaves the record as it was.
  if (platform::MessageBoxU16(hwnd_, u_strings[kTextSirensDeleted], u_strings[kTextWarning], MB_OKCANCEL) != IDOK) {
    return;
  }
  ReadOwnedBase(*staging_);
  // With no settings in use the grid is filled as for a station without the extended range.
  const uint8_t extended = ActiveSettings != nullptr ? ActiveSettings->extendedRange : 0;
  FillSirenGrid(staging_->mapSites[k], RtuCount, extended);
  WriteOwnedBase(*staging_);
  platform::MessageBoxU16(hwnd_, u_strings[kTextSirensAdded], u_strings[kTextVarnett], MB_ICONINFORMATION);
}

void MapSetupDialog::Quit() {
  // The button, WM_CLOSE, the window's close event and reject can each lead here. Only the first
  // call may go on, because the staging record is gone after it.
  if (done_) return;
  done_ = true;
  std::vector<std::string> names;
  // The row order is kept, so the name at position k belongs to the tables of map k.
  for (int i = 0; i < names_->count(); ++i) names.push_back(ToCp(names_->item(i)->text()));
  int mode = -1;
  for (int m = 0; m < 3; ++m) {
    if (sizing_[m]->isChecked()) mode = m;
  }
  // The names go into a copy of the record in use, re-read first, which then
  // replaces the record in use whole (other threads read it under
  // ActiveSettingsLock). A failed or short read of base.dat must not reach the
  // active record, which is written back whole: it then keeps what it holds.
  if (const std::unique_ptr<BaseRecord> next = CopySettingsInUse()) {
    // This read also picks up the table changes that the delete and siren actions have already
    // written, which the copy of the record in use may lack.
    ReadOwnedBase(*next);
    StoreMapNames(*next, names, mode);
    UseSettingsRecord(*next);
    // write_base takes the address of a pointer; a local one keeps ActiveSettings itself out of
    // its reach.
    BaseRecord* inUse = ActiveSettings;
    write_base(&inUse);
  }
  // From here on Staging() must not be called, as it dereferences this pointer.
  staging_.reset();
  done(1);
}

void MapSetupDialog::closeEvent(QCloseEvent* event) {
  Quit();
  event->accept();
}

// QDialog calls reject for the Escape key, so Escape saves like the Quit button.
void MapSetupDialog::reject() { Quit(); }

void RunMapSetupDialog(HWND owner) {
  std::unique_ptr<BaseRecord> staging(new (std::nothrow) BaseRecord());
  if (!staging) return;  // the dialog ends at once
  MapSetupDialog dialog(shell::WidgetForHandle(owner), std::move(staging));
  dialog.exec();
}
