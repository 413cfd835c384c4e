/*
 * Gives the operator two modal dialogs: one builds an ordered list of voice messages, the other
 * edits a text of limited length. In the picker each list item carries its message number in
 * Qt::UserRole; Add() copies it from the left list to the right one, and Numbers() reads the right
 * list from top to bottom. The two functions at the end connect the dialogs to the caller's
 * buffers, which are overwritten only after OK. Both return 1 then, and 0 with the buffer
 * untouched after Cancel.
 */
#include "station/audio/ui/voice_dialogs.h"

#include <QFont>

#include <algorithm>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QTextDocument>

#include "platform/text.h"
#include "platform/ui_services.h"
#include "station/audio/voice_names.h"
#include "station/core/ui/qt_text.h"
#include "station/core/ui/qt_window_registry.h"
#include "station/core/ui_strings.h"

using activation_ui::FromU16;
using activation_ui::ToU16;
using activation_ui::UiText;

namespace {

// One less than the 20 entries of the caller's array, which leaves the last one for the closing
// zero.
constexpr int kMaxSelection = 19;
// Blue text (0, 0, 255) on white.
constexpr char kBlueOnWhite[] = "color: rgb(0, 0, 255); background-color: white;";

// Entry j of the voice list stands for message j + 1 below 254, j + 3 from there on.
uint16_t NumberOfEntry(int j) { return static_cast<uint16_t>(j < 254 ? j + 1 : j + 3); }

QPushButton* Button(QWidget* parent, int slot, const char* id) {
  auto* b = new QPushButton(UiText(slot), parent);
  b->setObjectName(id);
  return b;
}

}  // namespace

VoicePickerDialog::VoicePickerDialog(const uint16_t list[20], QWidget* parent) : QDialog(parent) {
  setObjectName("340");
  setWindowTitle(UiText(759));
  voices_ = new QListWidget(this);
  voices_->setObjectName("1042");
  selection_ = new QListWidget(this);
  selection_->setObjectName("1658");
  voices_->setStyleSheet(kBlueOnWhite);
  selection_->setStyleSheet(kBlueOnWhite);
  const std::vector<std::u16string> names = ReadVoiceNames();
  for (int j = 0; j < static_cast<int>(names.size()); ++j) {
    // Passing the list to the constructor appends the item and makes the list its owner.
    auto* item = new QListWidgetItem(FromU16(names[static_cast<size_t>(j)]), voices_);
    // The number is kept with the item because it does not follow the row throughout: row 253 is
    // message 254, but row 254 is message 257, so 255 and 256 are not offered.
    item->setData(Qt::UserRole, static_cast<int>(NumberOfEntry(j)));
  }
  // Reading stops at the first zero, or after 19 entries if there is none.
  for (int i = 0; i < kMaxSelection && list[i] != 0; ++i) {
    auto* item = new QListWidgetItem(FromU16(VoiceName(names, list[i])), selection_);
    item->setData(Qt::UserRole, static_cast<int>(list[i]));
  }
  // With the last entry current, the first Add() appends to the selection instead of inserting in
  // its middle.
  if (selection_->count() > 0) selection_->setCurrentRow(selection_->count() - 1);
  voices_->scrollToTop();
  // Making the last row current can scroll the list down, so this comes after it.
  selection_->scrollToTop();

  auto* add = Button(this, 457, "31159");
  auto* remove = Button(this, 458, "31160");
  auto* removeAll = Button(this, 459, "31161");
  auto* ok = Button(this, 115, "1");
  auto* cancel = Button(this, 141, "2");
  auto* voiceLabel = new QLabel(UiText(460), this);
  voiceLabel->setObjectName("32202");
  auto* selectionLabel = new QLabel(UiText(461), this);
  selectionLabel->setObjectName("1657");
  auto* grid = new QGridLayout(this);
  grid->addWidget(voiceLabel, 0, 0);
  grid->addWidget(selectionLabel, 0, 2);
  grid->addWidget(voices_, 1, 0, 4, 1);
  grid->addWidget(add, 1, 1);
  grid->addWidget(remove, 2, 1);
  grid->addWidget(removeAll, 3, 1);
  grid->addWidget(selection_, 1, 2, 4, 1);
  grid->addWidget(ok, 5, 1);
  grid->addWidget(cancel, 5, 2);
  connect(add, &QPushButton::clicked, this, [this] { Add(); });
  connect(remove, &QPushButton::clicked, this, [this] { Remove(); });
  connect(removeAll, &QPushButton::clicked, this, [this] { RemoveAll(); });
  connect(voices_, &QListWidget::itemDoubleClicked, this, [this] { Add(); });
  connect(selection_, &QListWidget::itemDoubleClicked, this, [this] { Remove(); });
  connect(ok, &QPushButton::clicked, this, [this] { accept(); });
  connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
}

// Inserts behind the current entry and makes the new one current, so repeated calls keep the order
// in which they were made: with A, B, C and A current, adding X and then Y gives A, X, Y, B, C.
// The same message may be added more than once.
void VoicePickerDialog::Add() {
  if (selection_->count() >= kMaxSelection) {
    platform::MessageBoxU16(nullptr, u_strings[433], u_strings[32], MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  const QListWidgetItem* chosen = voices_->currentItem();
  // A list can have a current item that is not selected, so both are tested before anything is
  // copied.
  if (chosen == nullptr || !chosen->isSelected()) return;
  const int after = selection_->currentRow();
  // With no current row the entry goes to the end.
  const int at = after >= 0 ? after + 1 : selection_->count();
  // A list item belongs to one list, so a copy is made; insertItem() then takes ownership of it.
  auto* item = new QListWidgetItem(chosen->text());
  item->setData(Qt::UserRole, chosen->data(Qt::UserRole));
  selection_->insertItem(at, item);
  selection_->setCurrentRow(at);
}

void VoicePickerDialog::Remove() {
  const int row = selection_->currentRow();
  if (row < 0) return;
  // takeItem() gives the item up to the caller, who has to delete it.
  delete selection_->takeItem(row);
  // The entry above becomes current, so repeated removal works its way up: after row 2 comes row
  // 1. After row 0 it is the new row 0.
  if (selection_->count() > 0) selection_->setCurrentRow(row > 0 ? row - 1 : 0);
}

void VoicePickerDialog::RemoveAll() { selection_->clear(); }

std::vector<uint16_t> VoicePickerDialog::Numbers() const {
  std::vector<uint16_t> out;
  // The bound keeps the result within the 19 places the caller can store.
  for (int i = 0; i < selection_->count() && i < kMaxSelection; ++i) {
    out.push_back(static_cast<uint16_t>(selection_->item(i)->data(Qt::UserRole).toUInt()));
  }
  return out;
}

TtsTextDialog::TtsTextDialog(const std::u16string& text, QWidget* parent) : QDialog(parent) {
  setObjectName("365");
  setWindowTitle(QStringLiteral("TTS (Text to Speech)"));
  edit_ = new QPlainTextEdit(this);
  edit_->setObjectName("1483");
  edit_->setStyleSheet(kBlueOnWhite);
  QFont font(QStringLiteral("Arial"));
  font.setPointSize(8);
  edit_->setFont(font);
  // The opening text is cut to the limit and set before the handler below is connected, so the
  // handler sees only later changes.
  edit_->setPlainText(FromU16(text.substr(0, kMaxChars)));
  // The edit takes no character beyond the limit: what a change brings past
  // it is cut from the change's end.
  QTextDocument* doc = edit_->document();
  connect(doc, &QTextDocument::contentsChange, this, [doc](int position, int, int added) {
    // characterCount() includes the document's final paragraph separator, hence the - 1. Example:
    // the text is 2 short of the limit and 5 characters are pasted at position 10. The excess is 3
    // and the end is 15, so positions 12 to 15 are removed and the text behind the paste stays.
    const int excess = static_cast<int>(doc->characterCount()) - 1 - kMaxChars;
    // Removing the excess raises this signal again, now with nothing in excess, so the handler
    // returns here and does not loop.
    if (excess <= 0 || added <= 0) return;
    QTextCursor cut(doc);
    const int end = position + added;
    // The lower bound confines the cut to the characters just added.
    cut.setPosition(std::max(position, end - excess));
    cut.setPosition(end, QTextCursor::KeepAnchor);
    cut.removeSelectedText();
  });
  auto* ok = Button(this, 115, "1");
  auto* cancel = Button(this, 141, "2");
  auto* grid = new QGridLayout(this);
  grid->addWidget(edit_, 0, 0, 1, 2);
  grid->addWidget(ok, 1, 0);
  grid->addWidget(cancel, 1, 1);
  connect(ok, &QPushButton::clicked, this, [this] { accept(); });
  connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
}

// Applies the limit in UTF-16 units once more, so callers can rely on it whatever the edit holds.
std::u16string TtsTextDialog::Text() const {
  std::u16string text = ToU16(edit_->toPlainText());
  if (text.size() > static_cast<size_t>(kMaxChars)) text.resize(kMaxChars);
  return text;
}

int32_t DynamicVoicePickerDialogProc(HWND owner, uint16_t selection[20]) {
  VoicePickerDialog dialog(selection, shell::WidgetForHandle(owner));
  if (dialog.exec() != QDialog::Accepted) return 0;
  const std::vector<uint16_t> numbers = dialog.Numbers();
  // The whole array is cleared first. At most 19 numbers follow, so a shorter new list leaves no
  // old entries behind it and the array still ends in zero.
  for (int i = 0; i < 20; ++i) selection[i] = 0;
  for (size_t i = 0; i < numbers.size(); ++i) selection[i] = numbers[i];
  return 1;
}

int32_t RunTtsTextDialog(HWND owner, char16_t* text, size_t sizeBytes) {
  // A buffer under 2 bytes cannot hold even a closing zero, so the dialog is not opened.
  if (text == nullptr || sizeBytes < 2) return 0;
  const size_t units = sizeBytes / 2;
  TtsTextDialog dialog(platform::FieldTextU16(text, units), shell::WidgetForHandle(owner));
  if (dialog.exec() != QDialog::Accepted) return 0;
  std::u16string answer = dialog.Text();
  // One unit is held back from the text for the closing zero: a buffer of 20 bytes has 10 units
  // and takes 9 characters. A longer answer loses its end.
  if (answer.size() > units - 1) answer.resize(units - 1);
  platform::CopyU16(text, sizeBytes, answer);
  return 1;
}
