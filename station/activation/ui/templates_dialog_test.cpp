/*
 * Drives the templates dialog without a user. The tests prepare templates.dat in the fixture's
 * data folder, call the dialog's methods directly, and check the list lines, the stored records
 * and the recorded publish calls. Questions are answered from the queue in ui_, and the modal
 * editor by a callback; both must be in place before the call that opens them, since that call
 * does not return until they are answered.
 */
#include "station/activation/ui/templates_dialog.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <filesystem>

#include "platform/files.h"
#include "platform/folders.h"
#include "station/activation/activation_templates.h"
#include "station/activation/activation_test_station.h"
#include "station/activation/ui/modal_answers_test_support.h"
#include "station/activation/ui/template_editor_dialog.h"
#include "station/core/record_files.h"
#include "station/core/ui/widget_test_fixture.h"
#include "tests/support/link_command_recorder.h"

namespace activation_test {
namespace {

using testing_support::ScriptedUi;

class TemplatesDialogTest : public ActivationStation {
 protected:
  void SetUp() override {
    EnsureQtApplication();
    ActivationStation::SetUp();
    // The change words are globals that outlive a test; a bit left by an earlier one would satisfy
    // the check made after closing.
    for (auto& word : ClientChangeWord) word.store(0);
  }
  // Writes raw records back to back, numbered from 1 in the order of names. A failed assertion
  // here leaves only this helper, so the calling test still runs on.
  void WriteTemplates(const std::vector<std::u16string>& names) {
    std::string bytes;
    for (size_t i = 0; i < names.size(); ++i) {
      ActivationRecord rec = Record(1, kDestinationRtu, static_cast<uint32_t>(i + 1), names[i]);
      rec.number = static_cast<uint16_t>(i + 1);
      rec.recordSize = kActivationRecordSize;
      std::memcpy(rec.marker, kTemplateMarker, sizeof kTemplateMarker);
      bytes.append(reinterpret_cast<const char*>(&rec), sizeof rec);
    }
    ASSERT_TRUE(platform::WriteFileAtomic(data_.File("templates.dat"), bytes));
  }
  // The activation editor, once open: its title is kept, then Save with the name.
  void SaveInEditor(const std::u16string& name) {
    // The callback runs later, inside the editor's modal loop, when SaveInEditor has already
    // returned; name is therefore captured by value.
    WhenModalOpen<TemplateEditorDialog>([this, name](TemplateEditorDialog& editor) {
      editorTitle_ = editor.windowTitle().toStdString();
      editor.KeyName()->setText(QString::fromStdU16String(name));
      editor.Save();
    });
  }
  std::string editorTitle_;
  std::vector<std::string> Lines(const TemplatesDialog& d) {
    std::vector<std::string> out;
    for (int i = 0; i < d.List()->count(); ++i) out.push_back(d.List()->item(i)->text().toStdString());
    return out;
  }
};

TEST_F(TemplatesDialogTest, DeleteSelectedIsOfferedOnlyOnTheLastLine) {
  WriteTemplates({u"Fire", u"Flood", u"Wind"});
  auto d = std::make_unique<TemplatesDialog>();
  EXPECT_EQ(Lines(*d), (std::vector<std::string>{"1 Fire", "2 Flood", "3 Wind"}));
  struct Case {
    int row;
    bool offered;
  };
  // Row 1 comes again after row 2 to show that the button goes off when the selection leaves the
  // last line, not just that it starts off.
  for (const Case& c : {Case{0, false}, Case{1, false}, Case{2, true}, Case{1, false}}) {
    d->List()->setCurrentRow(c.row);
    EXPECT_EQ(d->DeleteSelectedButton()->isEnabled(), c.offered) << c.row;
  }
  d->List()->setCurrentRow(2);
  ui_.Queue(ScriptedUi::Answer::Button(IDOK));
  d->DeleteSelected();
  EXPECT_EQ(ui_.Questions().back().text, u"About to delete: 3 Wind");
  EXPECT_EQ(Lines(*d), (std::vector<std::string>{"1 Fire", "2 Flood"}));
  // Flood is now the last line, yet the button is off, because refilling the list disables it.
  EXPECT_FALSE(d->DeleteSelectedButton()->isEnabled());
  EXPECT_EQ(Calls("PublishTemplateChange"), std::vector<std::string>{"PublishTemplateChange(3,3,Wind)"});
  // The dialog is held by pointer so that it can be destroyed here, before the change word is
  // read.
  d.reset();
  EXPECT_EQ(ClientChangeWord[0].load() & kChangedTemplates, kChangedTemplates);  // on closing after a change
}

TEST_F(TemplatesDialogTest, AddRefusesADuplicateNameButConfigureKeepsATemplatesOwn) {
  WriteTemplates({u"Flood", u"Fire"});
  TemplatesDialog d;
  // The outer spaces do not make this name differ from the stored Fire, so the add is refused and
  // the count stays 2.
  SaveInEditor(u" Fire ");
  d.Add();
  EXPECT_EQ(editorTitle_, "Program Activation Template");
  EXPECT_EQ(ui_.Questions().back().text, u"Duplicate Name! Changes not saved");
  EXPECT_EQ(CountTemplates(), 2u);
  d.List()->setCurrentRow(1);
  // The duplicate-name question is still in the list, so only an unchanged count proves that no
  // new one was asked.
  const size_t asked = ui_.Questions().size();
  SaveInEditor(u"Fire");
  d.ConfigureSelected();  // the same name: accepted without a question
  EXPECT_EQ(ui_.Questions().size(), asked);
  ActivationRecord kept;
  // ReadTemplate counts from 0 and the record's number from 1: index 1 holds number 2.
  ASSERT_TRUE(ReadTemplate(1, kept));
  EXPECT_EQ(ActivationName(kept), u"Fire");
  EXPECT_EQ(kept.number, 2);
  SaveInEditor(u"Wind");
  d.Add();
  EXPECT_TRUE(d.Changed());
  EXPECT_EQ(Lines(d), (std::vector<std::string>{"1 Flood", "2 Fire", "3 Wind"}));
  ActivationRecord added;
  ASSERT_TRUE(ReadTemplate(2, added));
  EXPECT_EQ(added.number, 3);
  EXPECT_EQ(std::string(added.marker), "template");
}

TEST_F(TemplatesDialogTest, CloneAppendsACopyUnderTheNextNumber) {
  WriteTemplates({u"Fire"});
  TemplatesDialog d;
  // Nothing is selected yet and no editor callback is registered, so this call has to return
  // before any editor opens.
  d.CloneSelected();
  EXPECT_EQ(ui_.Questions().back().text, u"Nothing Selected!");
  d.List()->setCurrentRow(0);
  SaveInEditor(u"Fire copy");
  d.CloneSelected();
  ActivationRecord clone;
  ASSERT_TRUE(ReadTemplate(1, clone));
  EXPECT_EQ(ActivationName(clone), u"Fire copy");
  EXPECT_EQ(clone.number, 2);
  EXPECT_EQ(clone.destinations[0].value, 1u);  // the copy of template 1
  // Comparing the whole list also proves that the refused clone above published nothing. The call
  // carries the clone's own number and name, not those of its source.
  EXPECT_EQ(Calls("PublishTemplateChange"), std::vector<std::string>{"PublishTemplateChange(2,1,Fire copy)"});
}

TEST_F(TemplatesDialogTest, DeleteAllOnAnEmptyFilePublishesAndAClientSendsTheFileOnClose) {
  IsClientStation = 1;
  {
    TemplatesDialog d;
    ui_.Queue(ScriptedUi::Answer::Button(IDOK));
    d.DeleteAll();
    EXPECT_EQ(ui_.Questions().back().text, u"All entries about to be deleted");
    EXPECT_EQ(Calls("PublishTemplateChange"), std::vector<std::string>{"PublishTemplateChange(-1,4,)"});
    d.Quit();
    platform::PumpMessages();
    EXPECT_EQ(d.result(), 1);
  }
  // The dialog was destroyed at the end of the block above, so what it sends on closing is already
  // recorded.
  const auto sent = TakeLinkCommandRequests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].argument, "templates.dat");
}

TEST_F(TemplatesDialogTest, AnUnopenableFileIsReportedByTheListFiller) {
  // A folder under the file's name makes opening it fail.
  ASSERT_TRUE(platform::CreateFolder(data_.File("templates.dat")));
  // The filler needs no TemplatesDialog: it finds the control by its object name, and this dialog
  // has no Delete Selected button.
  QDialog options;
  auto* combo = new QComboBox(&options);
  combo->setObjectName("1774");
  combo->addItem("stale");
  EXPECT_EQ(FillTemplateList(&options, 1774, 1), 1);
  EXPECT_EQ(ui_.Questions().back().text, u"Error opening file");
  // The folder has to go before a file of the same name can be written.
  std::filesystem::remove_all(data_.File("templates.dat"));
  WriteTemplates({u" Fire "});
  EXPECT_EQ(FillTemplateList(&options, 1774, 1), 0);
  // The stale entry is gone. A combo box gets an empty first line, then the trimmed name without
  // the number that the list box shows.
  ASSERT_EQ(combo->count(), 2);
  EXPECT_TRUE(combo->itemText(0).isEmpty());
  EXPECT_EQ(combo->itemText(1), "Fire");
}

}  // namespace
}  // namespace activation_test
