/*
 * Runs one modal window in which a hot key's or a template's record is edited through tab pages.
 * The constructor first copies the fields in kept_, then builds the pages directly on the caller's
 * record. Save lets the pages store in a fixed order, with two checks in between, and only a
 * complete pass puts the kept fields back and takes the name. Save and a confirmed Quit both
 * destroy the pages, set ending_ and finish through done(), whose value becomes the editor's
 * answer.
 */
#include "station/activation/ui/template_editor_dialog.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabBar>

#include "platform/messages.h"
#include "platform/text.h"
#include "platform/ui_services.h"
#include "station/activation/composer.h"
#include "station/activation/ui/template_editor.h"
#include "station/activation/zones.h"
#include "station/core/channel_settings.h"
#include "station/core/ui/qt_text.h"
#include "station/core/ui/qt_window_registry.h"
#include "station/core/ui/station_icons.h"
#include "station/core/ui_strings.h"

using activation_ui::FromU16;
using activation_ui::ToU16;
using activation_ui::UiText;

namespace {

// The editor's own controls below the pages.
constexpr int kControlsY = kPageY + kPageHeight + 10;

}  // namespace

TemplateEditorDialog::TemplateEditorDialog(ActivationRecord* record, HWND owner, QWidget* parent)
    : QDialog(parent), record_(record), kept_(KeepEditorFields(*record)) {
  (void)owner;
  // Message boxes need a handle as owner, so the widget gets one that answers every message with
  // 0. The destructor undoes the registration and then the handle.
  handle_ = platform::CreateWindowHandle([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
  shell::RegisterWidgetHandle(handle_, this);
  const bool isTemplate = IsTemplateRecord(*record_);
  setWindowIcon(StationIcon(227));
  setWindowTitle(QStringLiteral("%1 %2").arg(UiText(243), UiText(isTemplate ? 919 : 15)));
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, pal.color(QPalette::Button));  // the system button face
  setPalette(pal);
  setFixedSize(kPageX + kPageWidth + 30, kControlsY + 80);

  tabs_ = new QTabBar(this);
  tabs_->setObjectName("1508");
  tabs_->setGeometry(kPageX, 5, kPageWidth, kPageY - 5);

  // The pages, each on the same record, in the tabs' fixed order.
  pages_ = CreateComposerTabs(this, tabs_, record_, !isTemplate);
  // Runs after kept_ was filled and the pages were built, so it changes only the record itself.
  if (isTemplate) record_->flags &= static_cast<uint8_t>(~kActivationSendNotification);  // a template never notifies

  auto* numberLabel = new QLabel(UiText(644), this);
  numberLabel->setObjectName("31160");
  numberLabel->setGeometry(kPageX, kControlsY, 60, 24);
  number_ = new QLineEdit(this);
  number_->setObjectName("24420");
  number_->setReadOnly(true);
  number_->setGeometry(kPageX + 65, kControlsY, 60, 24);
  number_->setText(QString::number(isTemplate ? record_->number : record_->hotKey));
  auto* nameLabel = new QLabel(UiText(85), this);
  nameLabel->setObjectName("31161");
  nameLabel->setGeometry(kPageX + 140, kControlsY, 60, 24);
  name_ = new QLineEdit(this);
  name_->setObjectName("24430");
  name_->setMaxLength(255);
  name_->setGeometry(kPageX + 205, kControlsY, 240, 24);
  name_->setText(FromU16(ActivationName(*record_)));

  quit_ = new QPushButton(this);
  quit_->setObjectName("12016");
  save_ = new QPushButton(this);
  save_->setObjectName("12019");
  SkinButton(this, quit_, "exit.3bt", 6);
  SkinButton(this, save_, "save.3bt", 107);
  save_->setGeometry(kPageX + kPageWidth - 230, kControlsY + 30, 110, 40);
  quit_->setGeometry(kPageX + kPageWidth - 110, kControlsY + 30, 110, 40);
  // Otherwise Qt could press one of these buttons when Enter is typed in the name field.
  save_->setAutoDefault(false);
  quit_->setAutoDefault(false);

  connect(save_, &QPushButton::clicked, this, [this] { Save(); });
  connect(quit_, &QPushButton::clicked, this, [this] { Quit(); });
  connect(tabs_, &QTabBar::currentChanged, this, [this](int i) { ChooseTab(i); });

  // The tab signal was connected only after the tabs were made, so the first page is brought up by
  // hand.
  PlacePages();
  ChooseTab(0);
}

TemplateEditorDialog::~TemplateEditorDialog() {
  // Covers a dialog destroyed while still open, without Save or Quit having ended it.
  DestroyPages();
  shell::RegisterWidgetHandle(handle_, nullptr);
  platform::DestroyWindowHandle(handle_);
}

void TemplateEditorDialog::PlacePages() {
  for (ComposerPage* page : pages_.All()) page->setGeometry(kPageX, kPageY, kPageWidth, kPageHeight);
}

void TemplateEditorDialog::moveEvent(QMoveEvent* event) {
  QDialog::moveEvent(event);
  PlacePages();
}

void TemplateEditorDialog::ChooseTab(int index) {
  // QTabBar reports -1 when no tab is current.
  if (index < 0) return;
  // Looked up by text because positions shift with the station: tab 1 is Display on a plain hot
  // key but Plexnote where that page exists.
  ComposerPage* page = PageOfTab(pages_, tabs_->tabText(index));
  if (page == nullptr) return;
  BringPageToFront(pages_, page);
  if (page == pages_.sign) {
    QTextCursor c = pages_.sign->Message()->textCursor();
    c.clearSelection();
    pages_.sign->Message()->setTextCursor(c);
  }
}

void TemplateEditorDialog::DestroyPages() { DestroyComposerPages(pages_); }

void TemplateEditorDialog::Save() {
  // The function page clears the record first; then the message and tone pages.
  StorePage(pages_.function);
  // Called whether or not the station shows these tabs.
  StorePage(pages_.plexnote);
  StorePage(pages_.tone);
  // A refusal leaves the window open with the first pages already stored; the next Save starts
  // again at the function page.
  if (!ToneTimingComplete(record_->tones)) {
    platform::MessageBoxU16(handle_, u_strings[1181], u_strings[32], MB_OK | MB_ICONSTOP);
    return;
  }
  // A zone kept from a time of Dynamic Zoning is not one of the station's now.
  if (ZoneBeyondLimit(*record_) != 0) {
    platform::MessageBoxU16(handle_, u_strings[164], u_strings[32], MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  StorePage(pages_.sign);
  StorePage(pages_.notification);
  // Hands back what the function page cleared, such as the hot key number, which stays 0 in the
  // record until here.
  FinishEditorSave(*record_, kept_, ToU16(name_->text()));
  DestroyPages();
  // Set before done(), so a close event from then on passes instead of asking again.
  ending_ = true;
  done(1);
}

void TemplateEditorDialog::Quit() {
  if (platform::MessageBoxU16(handle_, u_strings[114], u_strings[30], MB_OKCANCEL | MB_ICONEXCLAMATION | MB_DEFBUTTON2) !=
      IDOK) {
    return;
  }
  DestroyPages();
  ending_ = true;
  done(0);
}

void TemplateEditorDialog::closeEvent(QCloseEvent* event) {
  if (ending_) {
    QDialog::closeEvent(event);
    return;
  }
  // The close is refused here because Quit ends the dialog itself if the user agrees.
  event->ignore();
  Quit();
}

int32_t TemplateEditorDialogProc(HWND owner, ActivationRecord* record) {
  if (record == nullptr) return 0;
  TemplateEditorDialog dialog(record, owner, shell::WidgetForHandle(owner));
  return dialog.exec() == 1 ? 1 : 0;
}
