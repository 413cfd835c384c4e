/*
 * Shows 512 rows of actual and virtual site numbers and, on a server station, lets the user change
 * them and write them back. The constructor fills table_ from the file or, on a client station,
 * from a global mirror. Edits change table_ first and then redraw the row from it, so the list is
 * only a view of the table, and nothing reaches the file before Save. Both dialogs report through
 * the code given to done(), which exec() hands to the free functions at the end.
 */
#include "station/shell/ui/site_mapping_dialog.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstring>

#include "platform/text.h"
#include "platform/ui_services.h"
#include "station/core/station_globals.h"
#include "station/core/ui/qt_window_registry.h"
#include "station/core/ui_strings.h"

namespace {

// Row indexes run from 0 to 511 and site numbers from 1 to 512, so calls that take a site number
// get index + 1.
constexpr int kSites = 512;
constexpr int kTextQuit = 6;
constexpr int kTextSiteNumberMapping = 5;
constexpr int kTextWarning = 30;
constexpr int kTextSave = 107;
constexpr int kTextChangesNotSaved = 114;
constexpr int kTextOk = 115;
constexpr int kTextCancel = 141;
constexpr int kTextErrorReading = 430;
constexpr int kTextLoadDefault = 560;
constexpr int kTextActual = 561;
constexpr int kTextVirtual = 562;
constexpr int kTextDoubleClick = 563;
constexpr int kTextErrorWriting = 564;
constexpr int kTextEnterVirtual = 565;
constexpr int kTextActualSite = 566;

QString UiText(int slot) { return QString::fromUtf16(u_strings[slot]); }
QString RowText(const SiteMappingTable& table, int index) {
  // The converted string is a temporary that lives until the end of this statement, which is
  // enough because fromUtf16 copies the characters.
  return QString::fromUtf16(platform::Cp1252ToU16(SiteMappingRowText(table, static_cast<uint32_t>(index) + 1)).c_str());
}

}  // namespace

SiteMappingDialog::SiteMappingDialog(QWidget* parent, HWND owner) : QDialog(parent), owner_(owner) {
  const bool client = IsClientStation != 0;
  setWindowTitle(UiText(kTextSiteNumberMapping));
  rows_ = new QListWidget(this);
  rows_->setObjectName(QStringLiteral("25003"));
  rows_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));  // the columns line up
  rows_->setMinimumHeight(320);
  save_ = new QPushButton(UiText(kTextSave), this);
  save_->setObjectName(QStringLiteral("25001"));
  loadDefault_ = new QPushButton(UiText(kTextLoadDefault), this);
  loadDefault_->setObjectName(QStringLiteral("25002"));
  auto* quit = new QPushButton(UiText(kTextQuit), this);
  quit->setObjectName(QStringLiteral("25004"));
  hint_ = new QLabel(client ? QString() : UiText(kTextDoubleClick), this);
  hint_->setWordWrap(true);

  // The column heads stand over the row texts' two numbers (columns 1 and 9).
  auto* actualHead = new QLabel(UiText(kTextActual), this);
  // A row such as "005     100" has three digits and five spaces before its second number, so the
  // first head takes eight digit widths, measured in the list's font and not the label's.
  actualHead->setMinimumWidth(QFontMetrics(rows_->font()).horizontalAdvance(QString(8, QLatin1Char('0'))));
  auto* heads = new QHBoxLayout;
  heads->setSpacing(0);
  heads->setContentsMargins(rows_->frameWidth() + 2, 0, 0, 0);
  heads->addWidget(actualHead);
  heads->addWidget(new QLabel(UiText(kTextVirtual), this));
  heads->addStretch();
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(save_);
  buttons->addWidget(loadDefault_);
  buttons->addWidget(quit);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(heads);
  layout->addWidget(rows_);
  layout->addWidget(hint_);
  layout->addLayout(buttons);

  if (client) {
    // The copy is taken once, so a later change to the mirror doesn't show in a dialog that is
    // already open.
    std::memcpy(table_.data(), SiteMappingMirror.data(), kSiteMappingSize);
    save_->setEnabled(false);
    loadDefault_->setEnabled(false);
    loaded_ = true;
  } else {
    loaded_ = ReadSiteMappingFile(table_);
    if (!loaded_) {
      platform::MessageBoxU16(owner_, u_strings[kTextErrorReading], u_strings[kTextWarning], MB_OK | MB_ICONEXCLAMATION);
      // Leaves the list empty and the buttons unconnected. The loaded_ tests in the other methods
      // matter here, because ShowRow would otherwise use items that don't exist.
      return;
    }
  }
  for (int i = 0; i < kSites; ++i) rows_->addItem(RowText(table_, i));

  connect(save_, &QPushButton::clicked, this, &SiteMappingDialog::Save);
  connect(loadDefault_, &QPushButton::clicked, this, &SiteMappingDialog::LoadDefault);
  connect(quit, &QPushButton::clicked, this, &SiteMappingDialog::reject);
  // Connected on a client station too, where EditRow returns before it asks anything.
  connect(rows_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) { EditRow(rows_->row(item)); });
}

void SiteMappingDialog::ShowRow(int index) { rows_->item(index)->setText(RowText(table_, index)); }

void SiteMappingDialog::EditRow(int index) {
  if (IsClientStation != 0 || !loaded_ || index < 0 || index >= kSites) return;
  const int number = VirtualSiteNumberDialogProc(this, index);
  if (number == 0) return;
  // The row is redrawn only when the table takes the number. With index 2 and 7 entered, site 3 is
  // set to 7 and the row reads "003     007".
  if (SetVirtualSiteNumber(table_, static_cast<uint32_t>(index) + 1, static_cast<uint32_t>(number))) ShowRow(index);
}

void SiteMappingDialog::LoadDefault() {
  if (IsClientStation != 0 || !loaded_) return;
  table_ = IdentitySiteMapping();
  for (int i = 0; i < kSites; ++i) ShowRow(i);
}

void SiteMappingDialog::Save() {
  if (IsClientStation != 0 || !loaded_) return;
  if (!WriteSiteMappingFile(table_)) {
    platform::MessageBoxU16(owner_, u_strings[kTextErrorWriting], u_strings[kTextWarning], MB_OK | MB_ICONEXCLAMATION);
    // Calls done() and not reject(), which would ask about unsaved changes right after the error
    // message. The dialog closes and its edits are dropped.
    done(0);
    return;
  }
  done(1);
}

void SiteMappingDialog::reject() {
  // The tests run left to right, so a client station or a dialog without a table closes with no
  // question. No record of edits is kept, so a server station is asked even when no row was
  // changed.
  if (IsClientStation == 0 && loaded_ &&
      platform::MessageBoxU16(owner_, u_strings[kTextChangesNotSaved], u_strings[kTextWarning], MB_OKCANCEL | MB_ICONEXCLAMATION) != IDOK) {
    return;  // stays open with its rows
  }
  done(0);
}

VirtualSiteNumberDialog::VirtualSiteNumberDialog(int rowIndex, QWidget* parent) : QDialog(parent) {
  setWindowTitle(UiText(kTextEnterVirtual));
  site_ = new QLabel(QString::fromUtf16(platform::FormatW(u"%s: %03u", u_strings[kTextActualSite],
                                                          static_cast<unsigned>(rowIndex + 1))
                                            .c_str()),
                     this);
  site_->setObjectName(QStringLiteral("25006"));
  edit_ = new QLineEdit(this);
  edit_->setObjectName(QStringLiteral("25007"));
  // Also bounds Number(): three digits give at most 999, so its int can't overflow.
  edit_->setMaxLength(3);
  auto* ok = new QPushButton(UiText(kTextOk), this);
  ok->setDefault(true);
  auto* cancel = new QPushButton(UiText(kTextCancel), this);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(UiText(kTextEnterVirtual), this));
  layout->addWidget(site_);
  layout->addWidget(edit_);
  layout->addLayout(buttons);
  connect(ok, &QPushButton::clicked, this, &VirtualSiteNumberDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &VirtualSiteNumberDialog::reject);
}

// Builds the value digit by digit: "042" gives 0, 4, then 42. One other character, a sign
// included, turns the whole text into 0. Spaces at the ends are dropped here but still count
// toward the three characters.
int VirtualSiteNumberDialog::Number() const {
  const QString text = edit_->text().trimmed();
  if (text.isEmpty()) return 0;
  int value = 0;
  for (const QChar c : text) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return 0;
    value = value * 10 + (c.unicode() - '0');
  }
  return value;
}

// The number itself is the result code, so OK on empty or non-numeric text looks the same to
// EditRow as Cancel: 0, and the row stays.
void VirtualSiteNumberDialog::accept() { done(Number()); }
void VirtualSiteNumberDialog::reject() { done(0); }

int SiteMappingDialogProc(QWidget* parent, HWND owner) {
  SiteMappingDialog dialog(parent, owner);
  // The constructor has already shown the read error, so the caller just gets the same 0 as after
  // Quit.
  if (!dialog.Loaded()) return 0;
  return dialog.exec();
}

int VirtualSiteNumberDialogProc(QWidget* parent, int rowIndex) {
  VirtualSiteNumberDialog dialog(rowIndex, parent);
  return dialog.exec();
}

void RunSiteMappingDialog(HWND owner) { SiteMappingDialogProc(shell::WidgetForHandle(owner), owner); }
