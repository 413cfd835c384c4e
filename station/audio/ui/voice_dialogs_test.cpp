/*
 * Drives the picker and the text dialog as a user would and checks what comes back in the caller's
 * buffer. Some tests build a picker directly and read its lists without showing it. The others go
 * through the two modal functions, which block until the dialog closes, so a zero-delay timer is
 * queued first and its callback works and closes the active dialog. Message names come from a
 * voice.txt that must be written before the picker is built.
 */
#include "station/audio/ui/voice_dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTimer>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "platform/text.h"
#include "station/core/test_station.h"
#include "station/core/ui/widget_test_fixture.h"
#include "station/core/ui_strings.h"
#include "tests/support/scripted_ui.h"

namespace {

class VoiceDialogsTest : public StationTest {
 protected:
  void SetUp() override {
    StationTest::SetUp();
    // Qt needs its application object before the first widget is constructed.
    EnsureQtApplication();
    LoadDefaultStrings();
  }
  // voice.txt as UTF-16 with its byte-order mark.
  void VoiceFile(const std::u16string& text) {
    // The units are appended as they lie in memory, which gives UTF-16LE only on a little-endian
    // machine; the parser asserts the same.
    std::string bytes("\xFF\xFE", 2);
    bytes.append(reinterpret_cast<const char*>(text.data()), text.size() * 2);
    MakeFile("voice.txt", bytes);
  }
  // Accepts the next modal dialog once it shows.
  static void AcceptNextDialog() {
    // The timer can fire only inside an event loop, here the one the modal dialog starts, so this
    // has to be called before the dialog is run.
    QTimer::singleShot(0, [] {
      if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) d->accept();
    });
  }
  testing_support::ScriptedUi ui_;
};

// The shown texts from top to bottom, so that one comparison covers entries, order and count.
std::vector<std::string> Texts(const QListWidget* list) {
  std::vector<std::string> out;
  for (int i = 0; i < list->count(); ++i) out.push_back(list->item(i)->text().toStdString());
  return out;
}

// The second line begins with 5 where message 2 is due, so message 2 falls back to 002. The line
// is used up all the same and does not move on to message 5.
TEST_F(VoiceDialogsTest, EachEntryShowsItsLineOnlyWhenTheLineNamesItsNumber) {
  VoiceFile(u"1 Fire alarm\r\n5 Chemical\r\n");
  const uint16_t none[20] = {};
  VoicePickerDialog picker(none);
  const QListWidget* voices = picker.VoiceList();
  // 254 messages up to 254 and 3,837 from 257 to 4093.
  ASSERT_EQ(voices->count(), 4091);
  EXPECT_EQ(voices->item(0)->text(), "1 Fire alarm");
  EXPECT_EQ(voices->item(1)->text(), "002");
  EXPECT_EQ(voices->item(2)->text(), "003");
  EXPECT_EQ(voices->item(253)->text(), "254");
  EXPECT_EQ(voices->item(254)->text(), "257");  // 255 and 256 are not offered
  EXPECT_EQ(voices->item(4090)->text(), "4093");
  EXPECT_EQ(picker.Selection()->count(), 0);
  EXPECT_EQ(picker.windowTitle(), "Select Messages");
}

TEST_F(VoiceDialogsTest, AddedEntriesGoAfterTheSelectedOneAndOkStoresTheirNumbers) {
  uint16_t list[20] = {};
  QTimer::singleShot(0, [] {
    auto* picker = dynamic_cast<VoicePickerDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(picker, nullptr);
    picker->VoiceList()->setCurrentRow(254);  // 257
    picker->Add();
    // Add made 257 the current entry; clearing the row leaves no place to insert after.
    picker->Selection()->setCurrentRow(-1);
    picker->VoiceList()->setCurrentRow(253);  // 254
    picker->Add();                            // at the end: nothing selected
    picker->Selection()->setCurrentRow(0);
    picker->VoiceList()->setCurrentRow(9);  // 10, after 257
    picker->Add();
    // Add leaves the new entry current, so Remove takes 10 out again: 257, 10, 254 becomes 257,
    // 254, and the row above becomes current.
    picker->Remove();  // 10 again; 257 is selected
    EXPECT_EQ(picker->Selection()->currentRow(), 0);
    picker->accept();
  });
  EXPECT_EQ(DynamicVoicePickerDialogProc(nullptr, list), 1);
  // The other 18 elements are zero, so comparing all 20 also checks the zeros stored behind the
  // numbers.
  const uint16_t expected[20] = {257, 254};
  EXPECT_TRUE(std::equal(std::begin(list), std::end(list), std::begin(expected)));
}

TEST_F(VoiceDialogsTest, ACallersListOpensWithItsTextsAndComesBackAsItWas) {
  VoiceFile(u"1 One\r\n2 Two\r\n3 Three\r\n4 Four\r\n5 Five\r\n6 Six\r\n7 Seven\r\n8 Eight\r\n9 Nine\r\n10 Ten\r\n"
            u"11 Eleven\r\n12 Twelve\r\n");
  uint16_t list[20] = {12, 3, 0, 7};  // nothing after the first 0 counts
  {
    VoicePickerDialog picker(list);
    EXPECT_EQ(Texts(picker.Selection()), (std::vector<std::string>{"12 Twelve", "3 Three"}));
    // The last entry is current on opening, so an Add made straight away goes to the end.
    EXPECT_EQ(picker.Selection()->currentRow(), 1);
  }
  AcceptNextDialog();
  EXPECT_EQ(DynamicVoicePickerDialogProc(nullptr, list), 1);
  // The 7 behind the first 0 is gone, since the whole rest of the array is written as zeros.
  const uint16_t expected[20] = {12, 3};
  EXPECT_TRUE(std::equal(std::begin(list), std::end(list), std::begin(expected)));
  // Cancel leaves the list.
  QTimer::singleShot(0, [] { QApplication::activeModalWidget()->close(); });
  list[0] = 5;
  // Closing a QDialog rejects it, which the call reports as 0.
  EXPECT_EQ(DynamicVoicePickerDialogProc(nullptr, list), 0);
  EXPECT_EQ(list[0], 5);
}

TEST_F(VoiceDialogsTest, ATwentiethSelectionIsRefused) {
  uint16_t list[20] = {};
  // Nineteen numbers and the closing 0 fill the caller's 20 places.
  for (uint16_t i = 0; i < 19; ++i) list[i] = static_cast<uint16_t>(i + 1);
  VoicePickerDialog picker(list);
  // Row 40 is message 41, which is not among the nineteen, so the refusal can only come from the
  // count.
  picker.VoiceList()->setCurrentRow(40);
  picker.Add();
  EXPECT_EQ(picker.Selection()->count(), 19);
  ASSERT_EQ(ui_.Questions().size(), 1u);
  EXPECT_EQ(ui_.Questions()[0].text, u"Maximum exceeded!");
  EXPECT_EQ(ui_.Questions()[0].caption, u"Error");
  picker.RemoveAll();
  EXPECT_EQ(picker.Numbers().size(), 0u);
}

TEST_F(VoiceDialogsTest, TheTextDialogRefusesThe1023rdCharacter) {
  // Room for 1,022 characters and the terminator.
  char16_t speech[1023];
  const std::u16string full(1022, u'a');
  platform::CopyU16(speech, sizeof speech, full);
  QTimer::singleShot(0, [] {
    auto* dialog = dynamic_cast<TtsTextDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->Edit()->font().family(), "Arial");
    EXPECT_EQ(dialog->Edit()->font().pointSize(), 8);
    dialog->Edit()->moveCursor(QTextCursor::End);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, QStringLiteral("b"));
    // A typed key and an insertion through the cursor reach the document by different ways, so the
    // limit is tried on both.
    QApplication::sendEvent(dialog->Edit(), &press);
    dialog->Edit()->textCursor().insertText(QStringLiteral("cd"));
    EXPECT_EQ(dialog->Edit()->toPlainText().size(), 1022);
    dialog->accept();
  });
  EXPECT_EQ(RunTtsTextDialog(nullptr, speech, sizeof speech), 1);
  // Equal to the original text, so none of b, c and d pushed out an earlier character.
  EXPECT_EQ(platform::FieldTextU16(speech, 1023), full);

  // A shorter text can grow up to the limit; Cancel keeps the caller's text.
  platform::CopyU16(speech, sizeof speech, u"Leave now");
  QTimer::singleShot(0, [] {
    auto* dialog = dynamic_cast<TtsTextDialog*>(QApplication::activeModalWidget());
    dialog->Edit()->moveCursor(QTextCursor::End);
    dialog->Edit()->textCursor().insertText(QStringLiteral("!"));
    EXPECT_EQ(dialog->Text(), u"Leave now!");
    dialog->reject();
  });
  // The dialog held the longer text when it was rejected, so the unchanged buffer shows that only
  // OK copies back.
  EXPECT_EQ(RunTtsTextDialog(nullptr, speech, sizeof speech), 0);
  EXPECT_EQ(platform::FieldTextU16(speech, 1023), u"Leave now");
}

}  // namespace
