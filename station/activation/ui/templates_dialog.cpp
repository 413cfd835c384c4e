/*
 * Lists the stored activation templates and lets the user add, configure, clone and delete them. A
 * list row is used directly as the template's index in the store, and a new template takes the
 * number after the last row. Adding, configuring and cloning run the modal editor on a private
 * record and store it only when the editor returns 1. After each attempt to store or delete, the
 * list is read again, so it shows what is really stored. Successful changes are gathered in
 * changed_ and announced once, when the dialog is destroyed.
 */
#include "station/activation/ui/templates_dialog.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QListWidget>
#include <QPushButton>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/messages.h"
#include "platform/text.h"
#include "platform/ui_services.h"
#include "station/activation/activation_templates.h"
#include "station/activation/ui/template_editor.h"
#include "station/core/station_globals.h"
#include "station/core/ui/qt_text.h"
#include "station/core/ui/qt_window_registry.h"
#include "station/core/ui/skinned_buttons.h"
#include "station/core/ui/station_icons.h"
#include "station/core/ui_strings.h"

using activation_ui::FromU16;
using activation_ui::ToU16;
using activation_ui::UiText;

namespace {

// The kText values are indexes into the station's string table; kWindowIcon is an icon number.
constexpr int kTextQuit = 6;
constexpr int kTextWarning = 30;
constexpr int kTextError = 32;
constexpr int kTextDeleteAll = 121;
constexpr int kTextErrorOpeningFile = 128;
constexpr int kTextAdd = 189;
constexpr int kTextAllAboutToBeDeleted = 304;
constexpr int kTextDeleteSelected = 678;
constexpr int kTextConfigureSelected = 914;
constexpr int kTextAboutToDelete = 915;
constexpr int kTextNothingSelected = 916;
constexpr int kTextTitle = 918;
constexpr int kTextActivationTemplate = 919;
constexpr int kTextCloneSelected = 922;
constexpr int kWindowIcon = 463;

// Any answer but OK, including closing the box, counts as a refusal.
bool Confirm(HWND owner, std::u16string_view text) {
  return platform::MessageBoxU16(owner, text, u_strings[kTextWarning],
                                 MB_OKCANCEL | MB_ICONEXCLAMATION | MB_SYSTEMMODAL) == IDOK;
}

}  // namespace

// The control number is looked up as the widget's object name. Kind 1 fills a combo box, any other
// kind a list widget. Returns 0 when the lines could be read, even if no such control exists, and
// 1 otherwise.
int32_t FillTemplateList(QWidget* dialog, int control, int kind) {
  if (dialog == nullptr) return 1;
  std::vector<std::u16string> lines;
  // Read before anything is cleared, so after a failure the old entries stay in place.
  if (!TemplateListLines(kind, lines)) {
    platform::MessageBoxU16(shell::HandleForWidget(dialog), u_strings[kTextErrorOpeningFile], u_strings[kTextError],
                            MB_OK | MB_ICONEXCLAMATION);
    return 1;
  }
  const QString name = QString::number(control);
  if (kind == 1) {
    if (auto* combo = dialog->findChild<QComboBox*>(name)) {
      combo->clear();
      for (const auto& line : lines) combo->addItem(FromU16(line));
    }
  } else if (auto* list = dialog->findChild<QListWidget*>(name)) {
    list->clear();
    for (const auto& line : lines) list->addItem(FromU16(line));
  }
  // A refilled list has no chosen row yet, so deleting has to wait for a new selection. A dialog
  // without this button is simply left alone.
  if (auto* button = dialog->findChild<QPushButton*>(QString::number(kTemplateDeleteSelectedId))) {
    button->setEnabled(false);
  }
  return 0;
}

TemplatesDialog::TemplatesDialog(QWidget* parent) : QDialog(parent) {
  // Quit arrives here as a posted WM_CLOSE. The dialog ends with 1 on every path, so its result
  // says nothing about changes.
  handle_ = platform::CreateWindowHandle([this](HWND, UINT msg, WPARAM, LPARAM) -> LRESULT {
    if (msg == WM_CLOSE) done(1);
    return 0;
  });
  shell::RegisterWidgetHandle(handle_, this);
  skin::SubclassContainer(this);
  setWindowIcon(StationIcon(kWindowIcon));
  setWindowTitle(UiText(kTextTitle));

  list_ = new QListWidget(this);
  // FillTemplateList finds the list by this name.
  list_->setObjectName(QString::number(kTemplateListId));
  list_->setMinimumSize(360, 260);
  auto* grid = new QGridLayout(this);
  grid->addWidget(list_, 0, 0, 6, 1);
  const struct {
    int id;
    int text;
    void (TemplatesDialog::*action)();
  } buttons[] = {
      {kTemplateAddId, kTextAdd, &TemplatesDialog::Add},
      {kTemplateDeleteSelectedId, kTextDeleteSelected, &TemplatesDialog::DeleteSelected},
      {kTemplateDeleteAllId, kTextDeleteAll, &TemplatesDialog::DeleteAll},
      {kTemplateConfigureId, kTextConfigureSelected, &TemplatesDialog::ConfigureSelected},
      {kTemplateCloneId, kTextCloneSelected, &TemplatesDialog::CloneSelected},
  };
  // The same skin picture serves all the buttons in the table.
  const std::string skinFile = platform::ResolveDataPath(TemplatesFolder, "add.3bt");
  int row = 0;
  for (const auto& b : buttons) {
    auto* button = new QPushButton(UiText(b.text), this);
    button->setObjectName(QString::number(b.id));
    button->setMinimumSize(150, 34);
    skin::SubclassButton(this, button);
    skin::LoadTemplate(button, skinFile);
    skin::SetCaption(button, u_strings[b.text]);
    // Copied out and captured by value, because the table is a local that is gone by the time a
    // button is clicked.
    const auto action = b.action;
    connect(button, &QPushButton::clicked, this, [this, action] { (this->*action)(); });
    grid->addWidget(button, row++, 1);
    // Must be set before the selection signal is connected, since SelectionChanged uses it
    // unchecked.
    if (b.id == kTemplateDeleteSelectedId) deleteSelected_ = button;
  }
  auto* quit = new QPushButton(UiText(kTextQuit), this);
  quit->setObjectName("2");
  connect(quit, &QPushButton::clicked, this, &TemplatesDialog::Quit);
  grid->addWidget(quit, row, 1);
  deleteSelected_->setEnabled(false);
  const QColor face = QApplication::palette().color(QPalette::Button);
  skin::SetContainerSetting(this, skin::kContainerBackground,
                            RGB(static_cast<uint8_t>(face.red()), static_cast<uint8_t>(face.green()),
                                static_cast<uint8_t>(face.blue())));

  connect(list_, &QListWidget::currentRowChanged, this, [this] { SelectionChanged(); });
  connect(list_, &QListWidget::itemDoubleClicked, this, [this] { ConfigureSelected(); });
  changed_ = false;
  Refill();
}

TemplatesDialog::~TemplatesDialog() {
  // One notice covers the whole session, however many templates were changed, and none is sent if
  // nothing was stored or deleted.
  if (changed_) NoteTemplatesChanged();
  skin::UnsubclassContainer(this);
  shell::RegisterWidgetHandle(handle_, nullptr);
  platform::DestroyWindowHandle(handle_);
}

void TemplatesDialog::Refill() { FillTemplateList(this, kTemplateListId, 0); }

void TemplatesDialog::SelectionChanged() {
  const int row = list_->currentRow();
  // Templates are deleted singly only from the end: with five listed, just row 4 enables the
  // button.
  deleteSelected_->setEnabled(row >= 0 && row == list_->count() - 1);
}

// Returns the current row, or -1 after telling the user that nothing is selected; callers stop on
// a negative value.
int TemplatesDialog::SelectedOrSay() {
  const int row = list_->currentRow();
  if (row < 0) {
    platform::MessageBoxU16(handle_, u_strings[kTextNothingSelected], u_strings[kTextError],
                            MB_OK | MB_ICONEXCLAMATION);
  }
  return row;
}

void TemplatesDialog::Add() {
  // With three templates listed the new one is number 4.
  const auto n = static_cast<uint32_t>(list_->count() + 1);
  auto rec = std::make_unique<ActivationRecord>();
  StartNewTemplate(*rec, n);
  if (TemplateEditorDialogProc(handle_, rec.get()) != 1) return;
  if (StoreNewTemplate(handle_, *rec)) changed_ = true;
  // Runs also when storing failed; leaving the editor with Quit has already returned above.
  Refill();
}

void TemplatesDialog::ConfigureSelected() {
  const int row = SelectedOrSay();
  if (row < 0) return;
  const auto index = static_cast<uint32_t>(row);
  // The editor changes its record in place, so the state as read is kept apart and both go to
  // StoreEditedTemplate.
  auto before = std::make_unique<ActivationRecord>();
  if (!ReadTemplate(index, *before)) {
    platform::MessageBoxU16(handle_, u_strings[kTextErrorOpeningFile], u_strings[kTextError],
                            MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  auto rec = std::make_unique<ActivationRecord>(*before);
  if (TemplateEditorDialogProc(handle_, rec.get()) != 1) return;
  // The index is the selected row, so an edited template keeps its place in the list.
  if (StoreEditedTemplate(handle_, index, *before, *rec)) changed_ = true;
  Refill();
}

void TemplatesDialog::CloneSelected() {
  const int row = SelectedOrSay();
  if (row < 0) return;
  auto rec = std::make_unique<ActivationRecord>();
  if (!ReadTemplate(static_cast<uint32_t>(row), *rec)) {
    platform::MessageBoxU16(handle_, u_strings[kTextErrorOpeningFile], u_strings[kTextError],
                            MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  const auto n = static_cast<uint32_t>(list_->count() + 1);
  // Everything but the name and number is taken over from the selected template. With three
  // listed, the copy opens as "Activation Template 4", and the user can still rename it in the
  // editor.
  SetActivationName(*rec, platform::FormatW(u"%s %d", u_strings[kTextActivationTemplate], n));
  rec->number = static_cast<uint16_t>(n);
  if (TemplateEditorDialogProc(handle_, rec.get()) != 1) return;
  if (StoreNewTemplate(handle_, *rec)) changed_ = true;
  Refill();
}

void TemplatesDialog::DeleteSelected() {
  const int row = SelectedOrSay();
  if (row < 0) return;
  // The question quotes the line just as the list shows it.
  const std::u16string line = ToU16(list_->item(row)->text());
  if (!Confirm(handle_, platform::FormatW(u"%s: %s", u_strings[kTextAboutToDelete], line))) return;
  // The row goes along as the index of the template to delete; changed_ is set only if the
  // deletion succeeds.
  if (DeleteLastTemplate(handle_, static_cast<uint32_t>(row))) changed_ = true;
  Refill();
}

void TemplatesDialog::DeleteAll() {
  // Needs no selection, so only the question stands before the deletion.
  if (!Confirm(handle_, u_strings[kTextAllAboutToBeDeleted])) return;
  if (DeleteAllTemplates(handle_)) changed_ = true;
  Refill();
}

// Posted, not sent, so the button's click handler returns before the dialog ends.
void TemplatesDialog::Quit() { PostMessage(handle_, WM_CLOSE, 0, 0); }

// Escape and the close box come through here; Qt's own version would end with 0.
void TemplatesDialog::reject() { done(1); }

void RunTemplatesDialog(HWND owner) {
  TemplatesDialog dialog(shell::WidgetForHandle(owner));
  // The result is not needed: each action has already stored its change, and the destructor sends
  // the notice.
  dialog.exec();
}
