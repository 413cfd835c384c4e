/*
 * Drives the real editor dialog and its pages on records built in memory, with a scripted user
 * interface that logs each question and supplies queued answers. A typical test sets station
 * globals, builds a record, opens the editor on it, works the page controls directly and then
 * calls Save or Quit. Station settings must be in place before the editor is constructed, since
 * the tabs and lists are built from them at that point. Results are read from the record, from
 * result() and from the logged questions.
 */
#include "station/activation/ui/template_editor_dialog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <cstdlib>
#include <cstring>

#include "platform/files.h"
#include "platform/text.h"
#include "station/activation/activation_test_station.h"
#include "station/activation/function_codes.h"
#include "station/activation/ui/template_editor.h"
#include "station/core/channel_settings.h"
#include "station/core/station_globals.h"
#include "station/core/ui/station_windows.h"
#include "station/core/ui/widget_test_fixture.h"

namespace activation_test {
namespace {

using Answer = testing_support::ScriptedUi::Answer;

QStringList TabTexts(const QTabBar* tabs) {
  QStringList out;
  for (int i = 0; i < tabs->count(); ++i) out << tabs->tabText(i);
  return out;
}

class TemplateEditorTest : public ActivationStation {
 protected:
  // Gives the station the texts that the page tests look for: function 5 is named by slot 4, RTU 3
  // is Hill, and voice messages 1 and 2 have names while later ones have none.
  void SetUp() override {
    EnsureQtApplication();
    ActivationStation::SetUp();
    platform::CopyU16(base_->functionNames[4], 512, u"05 Wail");
    SetRtuName(3, u"Hill");
    // The voice file is UTF-16 with the low byte first: the byte order mark FF FE, then each
    // character followed by a zero byte. That is enough for plain ASCII text such as this.
    std::string voice("\xFF\xFE", 2);
    for (char16_t c : std::u16string(u"1 Fire\r\n2 Flood\r\n")) {
      voice.push_back(static_cast<char>(c));
      voice.push_back(0);
    }
    ASSERT_TRUE(platform::WriteFileAtomic(data_.File("voice.txt"), voice));
  }
  // A hot key aimed at RTU 3. The notification flag starts set, so a test can see whether the
  // editor keeps or clears it.
  static ActivationRecord HotKey(uint8_t key, uint8_t function) {
    ActivationRecord rec = Record(function, kDestinationRtu, 3, u"Old name");
    rec.hotKey = key;
    rec.flags |= kActivationSendNotification;
    return rec;
  }
  // Built from a hot key with key 0, so it still carries the notification flag that the editor has
  // to remove. The marker alone turns it into a template.
  static ActivationRecord Template(uint16_t number) {
    ActivationRecord rec = HotKey(0, 5);
    rec.number = number;
    std::strcpy(rec.marker, kTemplateMarker);
    return rec;
  }
};

TEST_F(TemplateEditorTest, TabsFollowTheRecordAndTheStation) {
  struct Case {
    const char* what;
    bool isTemplate;
    bool plexnote;
    bool duotone;
    QStringList tabs;
  };
  // The Plexnote case sets both a server kind and a user, and the duotone case needs a radio
  // channel with the duotone flag. Templates lack the Mass Notification tab in both of their
  // cases.
  const Case cases[] = {
      {"hot key", false, false, false, {"Function", "Display", "Mass Notification"}},
      {"template", true, false, false, {"Function", "Display"}},
      {"Plexnote server and user", false, true, false, {"Function", "Plexnote", "Display", "Mass Notification"}},
      {"duotone radio channel", true, false, true, {"Function", "DTMF Duotone", "Display"}},
  };
  for (const Case& c : cases) {
    // Each round writes every setting, on or off, so that one case leaves nothing behind for the
    // next.
    base_->ipServerKind = c.plexnote ? 1 : 0;
    std::strcpy(base_->massNotificationUser, c.plexnote ? "ops" : "");
    SetChannel(1, c.duotone ? kChannelNq4100PSerial : kChannelDisabled, c.duotone ? kChannelFlagDuotone : 0);
    ActivationRecord rec = c.isTemplate ? Template(4) : HotKey(7, 5);
    TemplateEditorDialog editor(&rec, nullptr);
    EXPECT_EQ(TabTexts(editor.Tabs()), c.tabs) << c.what;
    EXPECT_EQ(editor.windowTitle(), c.isTemplate ? "Program Activation Template" : "Program Hotkey") << c.what;
    EXPECT_EQ(editor.KeyNumber()->text(), c.isTemplate ? "4" : "7") << c.what;
    EXPECT_TRUE(editor.KeyNumber()->isReadOnly());
    EXPECT_EQ(editor.KeyName()->text(), "Old name") << c.what;
    // A template never carries the send-notification flag.
    EXPECT_EQ((rec.flags & kActivationSendNotification) != 0, !c.isTemplate) << c.what;
  }
}

TEST_F(TemplateEditorTest, TheToneCheckRefusesTheSaveAfterTheFirstPagesStored) {
  SetChannel(1, kChannelNq4100PSerial, kChannelFlagDuotone);
  ASSERT_TRUE(HasDuotoneRadioChannel());
  ActivationRecord rec = HotKey(7, 5);
  TemplateEditorDialog editor(&rec, nullptr);
  ASSERT_NE(editor.Pages().tone, nullptr);
  // Digits without a digit time and gap time are what the check refuses. The blanks are dropped on
  // storing, so "1 2 3" is expected as "123".
  editor.Pages().tone->Digits()->setText("1 2 3");
  editor.Pages().function->AutoPoll()->setChecked(true);
  editor.KeyName()->setText("  Drill  ");
  editor.Save();
  ASSERT_EQ(ui_.Questions().size(), 1u);
  EXPECT_EQ(ui_.Questions()[0].text, u"Invalid DTMF or Duotone timing parameters");
  EXPECT_EQ(ui_.Questions()[0].caption, u"Error");
  // An open dialog also reports 0, so this value alone does not show that the editor stayed open;
  // the page pointer on the next line does.
  EXPECT_EQ(editor.result(), 0);
  EXPECT_NE(editor.Pages().function, nullptr);  // still open
  // The record already holds what the function and tone pages stored.
  EXPECT_STREQ(rec.tones.dtmfDigits, "123");
  EXPECT_EQ(rec.flags & kActivationAutoPoll, kActivationAutoPoll);
  EXPECT_EQ(rec.hotKey, 0);  // put back only by a successful Save
  // With both times filled in, the same editor can be saved again. The second pass must restore
  // the hot key, the function and the notification flag, although the first one left the record
  // half stored.
  editor.Pages().tone->DigitTime()->setText("50");
  editor.Pages().tone->GapTime()->setText("60");
  editor.Save();
  EXPECT_EQ(editor.result(), 1);
  // The name was typed with two blanks on either side, which the Save trims.
  EXPECT_EQ(ActivationName(rec), u"Drill");
  EXPECT_EQ(rec.hotKey, 7);
  EXPECT_EQ(rec.function, 5);
  EXPECT_EQ(rec.recordSize, kActivationRecordSize);
  EXPECT_EQ(rec.flags & kActivationSendNotification, kActivationSendNotification);  // the flag page stored it
  EXPECT_STREQ(rec.tones.gapTimeMs, "60");
}

// Covers a destination that the station no longer offers: it must stay visible so that the user
// can remove it, and it must block the Save until then.
TEST_F(TemplateEditorTest, AStoredZoneAboveSixteenRefusesTheSaveWithoutDynamicZoning) {
  SetZone(20, {4});
  ActivationRecord rec = HotKey(7, 5);
  AddDestination(rec, kDestinationZoneB, 20);  // stored while Dynamic Zoning was on
  TemplateEditorDialog editor(&rec, nullptr);
  FunctionPage* page = editor.Pages().function;
  EXPECT_EQ(page->GroupB()->count(), 0);  // zone 20 is not offered
  // Row 0 is RTU 3 from the helper and row 1 is zone 20, which is listed although the zone list
  // beside it leaves it out.
  ASSERT_EQ(page->Destinations()->count(), 2);
  editor.Save();
  ASSERT_EQ(ui_.Questions().size(), 1u);
  EXPECT_EQ(ui_.Questions()[0].text, u"Invalid Zone Number");
  EXPECT_EQ(ui_.Questions()[0].caption, u"Error");
  EXPECT_EQ(editor.result(), 0);
  EXPECT_EQ(rec.hotKey, 0);  // not saved: the kept fields come back only with a Save
  // Once the zone is removed the Save goes through.
  page->Destinations()->setCurrentRow(1);
  page->Remove();
  editor.Save();
  EXPECT_EQ(editor.result(), 1);
  EXPECT_EQ(rec.hotKey, 7);
  // With row 1 removed only the RTU remains, so the end mark moves up to slot 1.
  EXPECT_EQ(rec.destinations[1].kind, kDestinationEnd);

  // Under Dynamic Zoning zone 20 is saved as it is.
  base_->dynamicZoning = 1;
  ActivationRecord dynamic = HotKey(7, 5);
  AddDestination(dynamic, kDestinationZoneB, 20);
  TemplateEditorDialog second(&dynamic, nullptr);
  second.Save();
  EXPECT_EQ(second.result(), 1);
  EXPECT_EQ(dynamic.destinations[1].kind, kDestinationZoneB);
  EXPECT_EQ(dynamic.destinations[1].value, 20u);
  // Still the one question from the refused Save, so the second editor asked nothing.
  EXPECT_EQ(ui_.Questions().size(), 1u);
}

// The function page clears the record before it stores, so a function missing from the list has to
// be carried over from the record. With no current entry, nothing on the page itself could supply
// the code.
TEST_F(TemplateEditorTest, StoreWithNothingSelectedKeepsAClientsLivePaHotKey) {
  IsClientStation = 1;
  ActivationRecord rec = HotKey(3, kCodeLivePa);
  TemplateEditorDialog editor(&rec, nullptr);
  EXPECT_EQ(editor.Pages().function->Functions()->currentIndex(), -1);  // no Live PA entry on a client
  editor.Save();
  EXPECT_EQ(editor.result(), 1);
  EXPECT_EQ(rec.function, kCodeLivePa);  // never 255 (Quiet Test on the wire)
}

TEST_F(TemplateEditorTest, ASaveKeepsTheServerTemplateAndResponseTheServerDidNotList) {
  base_->ipServerKind = 1;
  std::strcpy(base_->massNotificationUser, "ops");
  // The record holds a server template in slot 0, a recipient with id 3 in slot 1 and a custom
  // response. None of them can be matched to a list, because no lists arrive, yet a Save must
  // write all three back.
  ActivationRecord rec = HotKey(7, 5);
  std::strcpy(rec.recipients[0].name, "Fire");
  rec.recipients[0].id = kRecipientTemplate;
  std::strcpy(rec.recipients[1].name, "Ops team");
  rec.recipients[1].id = 3;
  std::strcpy(rec.customResponse, "Ack");
  TemplateEditorDialog editor(&rec, nullptr);  // the session delivers no lists
  ASSERT_NE(editor.Pages().plexnote, nullptr);
  EXPECT_EQ(editor.Pages().plexnote->Templates()->currentText(), "Fire");
  EXPECT_FALSE(editor.Pages().plexnote->CustomResponses()->isEnabled());
  editor.Save();
  ASSERT_EQ(editor.result(), 1);
  EXPECT_STREQ(rec.recipients[0].name, "Fire");
  EXPECT_EQ(rec.recipients[0].id, kRecipientTemplate);
  EXPECT_STREQ(rec.recipients[1].name, "Ops team");
  EXPECT_EQ(rec.recipients[1].id, 3u);
  // The two stored names come back once each; a third entry would mean that one had been added
  // twice.
  EXPECT_EQ(rec.recipients[2].name[0], '\0');
  EXPECT_STREQ(rec.customResponse, "Ack");
}

TEST_F(TemplateEditorTest, TheWaveFileChoiceStartsInTheMediaFolderAndIsStored) {
  // Puts the global folder back when the test ends, also when a failed ASSERT leaves the function
  // early.
  struct KeepMedia {
    std::string was = MediaFolder;
    ~KeepMedia() { MediaFolder = was; }
  } keep;
  MediaFolder = data_.path();
  const std::string wave = data_.File("alert.wav");
  ASSERT_TRUE(platform::WriteFileAtomic(wave, std::string("RIFF")));
  ActivationRecord rec = HotKey(7, 5);
  TemplateEditorDialog editor(&rec, nullptr);
  FunctionPage* page = editor.Pages().function;
  // The answer must be queued before the function is chosen, because the file question comes up
  // inside that call.
  ui_.Queue(Answer::Path(wave));
  // Entries carry their function code as data, so 55 is found wherever it stands in the list.
  page->ChooseFunction(page->Functions()->findData(55));
  ASSERT_EQ(ui_.Questions().size(), 1u);
  EXPECT_EQ(ui_.Questions()[0].start, MediaFolder);
  EXPECT_TRUE(page->FileOrSpeech()->isEnabled());
  page->Functions()->setCurrentIndex(page->Functions()->findData(55));
  editor.Save();
  ASSERT_EQ(editor.result(), 1);
  EXPECT_EQ(rec.function, 55);
  EXPECT_EQ(std::string(rec.wavePath), wave);
}

// Asks twice in one editor: Cancel must leave the pages alive and OK must destroy them. Since
// result() is 0 in either state, the page pointer is what tells them apart.
TEST_F(TemplateEditorTest, QuitAsksAndEndsWithZeroOnlyOnOk) {
  ActivationRecord rec = HotKey(7, 5);
  TemplateEditorDialog editor(&rec, nullptr);
  ui_.Queue(Answer::Button(IDCANCEL));
  editor.Quit();
  EXPECT_NE(editor.Pages().function, nullptr);
  ui_.Queue(Answer::Button(IDOK));
  editor.Quit();
  EXPECT_EQ(editor.result(), 0);
  EXPECT_EQ(editor.Pages().function, nullptr);
  ASSERT_EQ(ui_.Questions().size(), 2u);
  EXPECT_EQ(ui_.Questions()[0].text, u"Changes will not be saved");
  EXPECT_EQ(ui_.Questions()[0].flags & MB_DEFBUTTON2, MB_DEFBUTTON2);  // Cancel is the default
  EXPECT_EQ(ActivationName(rec), u"Old name");
}

TEST_F(TemplateEditorTest, FunctionPageListsEditsAndStoresItsDestinations) {
  // ZoneTable counts from 0, so entry 1 is zone 2. Its group value puts it in list A, while zone
  // 5, left without one, appears in list B.
  SetZone(2, {4});
  ZoneTable[1].group = 1;
  SetZoneName(2, u"West");
  SetZone(5, {6});
  SetZoneName(5, u"East");
  ActivationRecord rec = HotKey(7, 5);
  // Fills all twenty slots with 1 to 20, one more than the page shows, to see what happens to the
  // last.
  for (uint16_t i = 0; i < 20; ++i) rec.voiceMessages[i] = static_cast<uint16_t>(i + 1);
  TemplateEditorDialog editor(&rec, nullptr);
  FunctionPage* page = editor.Pages().function;
  EXPECT_EQ(page->Functions()->currentText(), "05 Wail");
  EXPECT_EQ(page->Individual()->count(), 16);
  EXPECT_EQ(page->GroupA()->count(), 1);
  EXPECT_EQ(page->GroupB()->item(0)->text(), "005 East");
  ASSERT_EQ(page->Destinations()->count(), 1);
  EXPECT_EQ(page->Destinations()->item(0)->text(), "003 Hill");
  EXPECT_EQ(page->VoiceList()->count(), 19);
  EXPECT_EQ(page->VoiceList()->item(1)->text(), "2 Flood");
  // Message 3 has no line in the voice file, so only its number is shown, padded to three digits.
  EXPECT_EQ(page->VoiceList()->item(2)->text(), "003");
  page->Individual()->item(2)->setSelected(true);  // 003 again: listed once
  page->GroupA()->item(0)->setSelected(true);
  // Two entries are selected, RTU 3 and zone 2. RTU 3 is already a destination, so the list grows
  // from one to two, not three.
  page->Add();
  EXPECT_EQ(page->Destinations()->count(), 2);
  EXPECT_TRUE(page->Individual()->selectedItems().isEmpty());
  page->AddAll();
  // Add All replaces the single entries with one entry for everything and blocks further adding
  // until that entry is removed.
  EXPECT_EQ(page->Destinations()->count(), 1);
  EXPECT_FALSE(page->AddButton()->isEnabled());
  page->Destinations()->setCurrentRow(0);
  page->Remove();
  EXPECT_TRUE(page->AddButton()->isEnabled());
  page->Individual()->item(0)->setSelected(true);
  page->Add();
  editor.Save();
  // The first individual entry is RTU 1, the only destination left after the removal.
  EXPECT_EQ(rec.destinations[0].value, 1u);
  EXPECT_EQ(rec.destinations[1].kind, kDestinationEnd);
  EXPECT_EQ(rec.voiceMessages[18], 19);
  // This slot held 20 before the Save.
  EXPECT_EQ(rec.voiceMessages[19], 0);  // only the first 19 are saved back
  EXPECT_EQ(Calls("DynamicVoicePickerDialogProc").size(), 0u);
}

TEST_F(TemplateEditorTest, SavingWithAnEmptyDestinationListLeavesFlagOneClear) {
  ActivationRecord rec = HotKey(7, 5);
  TemplateEditorDialog editor(&rec, nullptr);
  // Takes away the RTU 3 that the helper put in, so the page stores no destination at all.
  editor.Pages().function->RemoveAll();
  editor.Save();
  EXPECT_EQ(rec.flags & kActivationHasDestinations, 0);
}

TEST_F(TemplateEditorTest, SaveWritesNoFileEvenIntoAReadOnlyFolder) {
  const std::vector<std::string> before = platform::ListFiles(data_.path(), "*");
  // For an ordinary user a write into the folder would now fail. Root is not held back by the
  // mode, so the file list is compared as well.
  ASSERT_EQ(chmod(data_.path().c_str(), 0555), 0);
  ActivationRecord rec = Template(2);
  {
    // The inner scope makes the editor's destructor run too while the folder is still read-only.
    TemplateEditorDialog editor(&rec, nullptr);
    editor.Save();
    EXPECT_EQ(editor.result(), 1);
  }
  // Only EXPECTs stand between the two chmod calls, so a failure there cannot skip this one and
  // leave the folder locked.
  chmod(data_.path().c_str(), 0755);
  EXPECT_EQ(platform::ListFiles(data_.path(), "*"), before);  // the caller stores the record
  EXPECT_EQ(rec.number, 2);
  EXPECT_TRUE(IsTemplateRecord(rec));
}

TEST_F(TemplateEditorTest, PagesFollowTheProtocol) {
  ActivationRecord rec = HotKey(7, 5);
  TemplateEditorDialog editor(&rec, nullptr);
  const HWND page = editor.Pages().sign->Handle();
  // A page marks itself as the active modeless window on 1 and clears the mark on 0.
  SendMessage(page, WM_ACTIVATE_PAGE, 1, 0);
  EXPECT_EQ(ActiveModelessWindow, page);
  SendMessage(page, WM_ACTIVATE_PAGE, 0, 0);
  EXPECT_EQ(ActiveModelessWindow, nullptr);
  editor.Pages().sign->Message()->setPlainText(QString(200, 'x'));
  editor.Pages().sign->Modes()->setCurrentIndex(23);
  // Stores this one page by message, without the editor's Save and its checks. The 200 characters
  // typed above are cut to 170.
  SendMessage(page, WM_COMMAND, kStoreCommand, 0);
  EXPECT_EQ(std::strlen(rec.sign.text), 170u);
  // The mode's first character is the low byte: 0x6E is "n" and 0x33 is "3".
  EXPECT_EQ(rec.sign.mode, 0x336E);  // "n3", Interlock
  EXPECT_EQ(rec.sign.font, 'N');
  EXPECT_EQ(rec.sign.colour, '1');
  EXPECT_EQ(rec.sign.duration, 0);
  EXPECT_EQ(editor.Pages().sign->geometry(), QRect(kPageX, kPageY, kPageWidth, kPageHeight));
}

// The way back from the record to the controls: mode 0x336E must select Interlock, and duration 2
// must check Timed and open the seconds field.
TEST_F(TemplateEditorTest, TheSignPageShowsItsStoredModeAndStoresAnEmptyTimedAsZero) {
  ActivationRecord rec = HotKey(7, 5);
  rec.sign.mode = 0x336E;
  rec.sign.duration = 2;
  rec.sign.timedSeconds = 30;
  rec.sign.colour = 'Z';  // unknown: Red
  std::memset(rec.sign.text, 'm', 170);
  TemplateEditorDialog editor(&rec, nullptr);
  SignPage* page = editor.Pages().sign;
  EXPECT_EQ(page->Modes()->currentText(), "Interlock");
  EXPECT_EQ(page->Colours()->currentText(), "Red");
  EXPECT_TRUE(page->Timed()->isChecked());
  EXPECT_TRUE(page->Seconds()->isEnabled());
  // Emptied while Timed stays checked: the stored 30 must become 0, and the duration must remain
  // 2.
  page->Seconds()->clear();
  page->Store();
  EXPECT_EQ(rec.sign.timedSeconds, 0u);
  EXPECT_EQ(rec.sign.duration, 2);
  EXPECT_EQ(std::strlen(rec.sign.text), 170u);  // stored whole
  page->UntilReset()->setChecked(true);
  EXPECT_FALSE(page->Seconds()->isEnabled());
}

// The picture of the documentation: OSSARY_DOC_SCREENSHOTS names a folder.
TEST_F(TemplateEditorTest, DrawsOffscreen) {
  for (uint32_t n = 1; n <= 6; ++n) {
    static const char16_t* const kNames[] = {u"Town Hall", u"Harbour", u"Mill Road", u"School", u"North Gate", u"Depot"};
    SetRtuName(n, kNames[n - 1]);
  }
  SetZone(1, {1, 2});
  ZoneTable[0].group = 1;
  SetZoneName(1, u"Centre");
  SetZone(3, {5, 6});
  SetZoneName(3, u"Outskirts");
  ActivationRecord rec = HotKey(7, 5);
  AddDestination(rec, kDestinationZoneA, 1);
  rec.voiceMessages[0] = 1;
  rec.voiceMessages[1] = 2;
  SetActivationName(rec, u"Flood warning");
  TemplateEditorDialog editor(&rec, nullptr);
  // grab() draws the widget into a picture without the window ever being shown.
  const QPixmap picture = editor.grab();
  EXPECT_FALSE(picture.isNull());
  // Without the variable the test only checks that something was drawn, and no file is written.
  if (const char* folder = std::getenv("OSSARY_DOC_SCREENSHOTS")) {
    EXPECT_TRUE(picture.save(QString::fromUtf8(folder) + "/activation-editor.png"));
  }
}

}  // namespace
}  // namespace activation_test
