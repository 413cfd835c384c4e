/*
 * Edits one zone at a time in widgets that stand in front of ZoneTable. Load reads the table and
 * fills the site list, ShowZone copies a zone into the widgets, and StoreCurrentZone writes them
 * back. Edits live only in the widgets until the zone number changes or Save runs. zone_ names the
 * zone the widgets hold and is the target of a store; the spin box may already show the next
 * number. A message window published in ZoneDialogWindow lets other code ask for a reload.
 */
#include "station/activation/ui/zone_setup_dialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>
#include <string>
#include <vector>

#include "platform/messages.h"
#include "platform/text.h"
#include "platform/ui_services.h"
#include "station/activation/side_output_services.h"
#include "station/activation/ui/composer_pages.h"
#include "station/activation/zones.h"
#include "station/core/error_log.h"
#include "station/core/ui/owner_drawn.h"
#include "station/core/ui/qt_text.h"
#include "station/core/ui/skinned_buttons.h"
#include "station/core/ui/station_icons.h"
#include "station/core/ui_strings.h"

using activation_ui::FromU16;
using activation_ui::ToU16;
using activation_ui::UiText;

namespace {

// Selected sites beyond this count are left out of a single Add.
constexpr int kMaxSelections = 512;
constexpr int kWindowIcon = 244;

// Add > and the two remove buttons: an icon over the caption until the
// add.3bt template skins them (a skin paints through its own filter).
class ZoneIconButton final : public QPushButton {
 public:
  ZoneIconButton(int id, int iconId, int captionSlot, QWidget* parent)
      : QPushButton(UiText(captionSlot), parent), icon_(iconId) {
    setObjectName(QString::number(id));
    setMinimumSize(90, 62);
    setAutoDefault(false);
    SkinButton(parent, this, "add.3bt", captionSlot);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // These calls name no button, so the positions are set again before each paint instead of once
    // in the constructor.
    SetIconButtonIconPos(-1, 6);
    SetIconButtonTextPos(-1, 42);
    PaintIconButton(MakeButtonDrawRecord(this, &p), icon_, ToU16(text()));
  }

 private:
  int icon_;
};

}  // namespace

ZoneSetupDialog::ZoneSetupDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(UiText(689));
  // The handler captures this, so the destructor must destroy the handle. A reload request
  // discards edits that have not been stored.
  handle_ = platform::CreateWindowHandle([this](HWND, UINT msg, WPARAM, LPARAM) -> LRESULT {
    if (msg == kZoneReloadMessage) Load();
    return 0;
  });
  ZoneDialogWindow = handle_;
  skin::SubclassContainer(this);
  setWindowIcon(StationIcon(kWindowIcon));

  number_ = new QSpinBox(this);
  number_->setWrapping(true);
  number_->setObjectName("10005");
  name_ = new QLineEdit(this);
  name_->setMaxLength(50);
  members_ = new QListWidget(this);
  sites_ = new QListWidget(this);
  sites_->setSelectionMode(QAbstractItemView::MultiSelection);
  groupA_ = new QRadioButton(UiText(581), this);
  groupB_ = new QRadioButton(UiText(582), this);
  auto* add = new ZoneIconButton(31159, 215, 457, this);
  auto* remove = new ZoneIconButton(31160, 214, 458, this);
  auto* removeAll = new ZoneIconButton(31161, 214, 459, this);
  const QColor face = QApplication::palette().color(QPalette::Button);
  skin::SetContainerSetting(this, skin::kContainerBackground,
                            RGB(static_cast<uint8_t>(face.red()), static_cast<uint8_t>(face.green()),
                                static_cast<uint8_t>(face.blue())));

  auto* grid = new QGridLayout(this);
  grid->addWidget(new QLabel(UiText(688), this), 0, 0);
  grid->addWidget(number_, 0, 1);
  grid->addWidget(new QLabel(UiText(685), this), 0, 2);
  grid->addWidget(new QLabel(UiText(687), this), 1, 0);
  grid->addWidget(name_, 1, 1);
  grid->addWidget(groupA_, 2, 0);
  grid->addWidget(groupB_, 2, 1);
  grid->addWidget(new QLabel(UiText(576), this), 3, 0);
  grid->addWidget(new QLabel(UiText(686), this), 3, 2);
  grid->addWidget(sites_, 4, 0, 1, 2);
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(add);
  buttons->addWidget(remove);
  buttons->addWidget(removeAll);
  buttons->addStretch();
  grid->addLayout(buttons, 4, 1, Qt::AlignRight);
  grid->addWidget(members_, 4, 2);

  connect(add, &QPushButton::clicked, this, [this] { AddSelectedSites(); });
  connect(remove, &QPushButton::clicked, this, [this] { RemoveSelectedMember(); });
  connect(removeAll, &QPushButton::clicked, this, [this] { RemoveAllMembers(); });
  // Connected before the Load below, which is one reason Load blocks the spin box's signals.
  connect(number_, &QSpinBox::valueChanged, this, [this](int n) { ChangeZone(n); });

  Load();
}

// The global is cleared first, so that nobody picks up a handle that is about to be destroyed.
ZoneSetupDialog::~ZoneSetupDialog() {
  ZoneDialogWindow = nullptr;
  skin::UnsubclassContainer(this);
  platform::DestroyWindowHandle(handle_);
}

void ZoneSetupDialog::Load() {
  {
    // Without the blocker, a reload while zone 2 is shown would call ChangeZone(1) from setValue,
    // and that would store the widgets into zone 2 just before the table is read again.
    const QSignalBlocker block(number_);
    number_->setRange(1, static_cast<int>(ZoneNumberLimit()));
    number_->setValue(1);
  }
  zone_ = 1;
  loaded_ = LoadZoneTable();
  sites_->clear();
  for (const auto& line : ZoneSiteLines(HidesOutOfServiceSites())) sites_->addItem(FromU16(line));
  if (sites_->count() > 0) sites_->setCurrentRow(0);  // the first line starts selected
  // After a failed load the sites are still listed, but the name and members are emptied rather
  // than taken from the table.
  if (loaded_) {
    ShowZone(1);
  } else {
    name_->clear();
    members_->clear();
  }
}

// Zones count from 1 and ZoneTable from 0, so zone 2 is ZoneTable[1]; zone must not be 0.
void ZoneSetupDialog::ShowZone(uint32_t zone) {
  // The :: reaches the free function; the class's own ZoneName() returns the line edit.
  name_->setText(FromU16(::ZoneName(zone)));
  members_->clear();
  for (const auto& line : ZoneMemberLines(zone)) members_->addItem(FromU16(line));
  (ZoneTable[zone - 1].group == 1 ? groupA_ : groupB_)->setChecked(true);
}

// Members are stored from the text of their list lines, at most kZoneDialogMembers of them. On
// false the widgets are untouched, so the caller can keep them on screen.
bool ZoneSetupDialog::StoreCurrentZone() {
  std::vector<std::u16string> lines;
  for (int i = 0; i < members_->count() && i < static_cast<int>(kZoneDialogMembers); ++i) {
    lines.push_back(ToU16(members_->item(i)->text()));
  }
  return StoreZone(zone_, ToU16(name_->text().left(255)), lines, groupA_->isChecked());
}

// Stores the zone being left before showing the new one. If storing fails on a step from 1 to 2,
// the box goes back to 1 and zone 1's edits stay in the widgets.
void ZoneSetupDialog::ChangeZone(int number) {
  const auto next = static_cast<uint32_t>(number);
  if (next == zone_) return;
  if (!StoreCurrentZone()) {
    // Blocked so that setting the number back does not enter this method again.
    const QSignalBlocker block(number_);
    number_->setValue(static_cast<int>(zone_));
    return;
  }
  // zone_ moves only after the store; any earlier and the old zone's edits would land under the
  // new number.
  zone_ = next;
  ShowZone(zone_);
  sites_->clearSelection();
}

// Merges the selected sites into the member lines and shows the result; nothing is stored yet. If
// not all of them fit, those that did are kept, the user is told, and the site selection stays as
// it was.
void ZoneSetupDialog::AddSelectedSites() {
  std::vector<std::u16string> members;
  for (int i = 0; i < members_->count(); ++i) members.push_back(ToU16(members_->item(i)->text()));
  std::vector<std::u16string> selected;
  for (int i = 0; i < sites_->count() && static_cast<int>(selected.size()) < kMaxSelections; ++i) {
    if (sites_->item(i)->isSelected()) selected.push_back(ToU16(sites_->item(i)->text()));
  }
  const bool fitted = AddZoneMemberLines(members, selected);
  members_->clear();
  for (const auto& line : members) members_->addItem(FromU16(line));
  if (!fitted) {
    platform::MessageBoxU16(handle_, u_strings[705], u_strings[30], MB_OK | MB_ICONEXCLAMATION);
  } else {
    sites_->clearSelection();
  }
}

// takeItem hands over ownership, hence the delete. Without a current row it returns null, and
// deleting null does nothing.
void ZoneSetupDialog::RemoveSelectedMember() { delete members_->takeItem(members_->currentRow()); }

void ZoneSetupDialog::RemoveAllMembers() { members_->clear(); }

// Closes whether or not the store succeeds; a failure is only logged, and the other stations are
// notified only after a success.
void ZoneSetupDialog::Save() {
  if (StoreCurrentZone()) {
    NoteZoneFileChanged();
  } else {
    LOG_ERROR("File error");
  }
  // Set before done, which may itself deliver a close event; closeEvent would otherwise call Save
  // a second time.
  saving_ = true;
  done(1);
}

// The first close request is ignored and turned into Save, which ends the dialog itself.
void ZoneSetupDialog::closeEvent(QCloseEvent* event) {
  if (!saving_) {
    event->ignore();
    Save();
    return;
  }
  QDialog::closeEvent(event);
}

// Setting saving_ keeps closeEvent from storing the zone. The result is 1 here too, so it does not
// tell Escape from Save.
void ZoneSetupDialog::reject() {
  saving_ = true;
  done(1);
}

int RunZoneSetupDialog(QWidget* parent) {
  ZoneSetupDialog dialog(parent);
  dialog.exec();
  return 1;
}
