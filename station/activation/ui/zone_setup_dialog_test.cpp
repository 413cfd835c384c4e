/*
 * Tests the zone dialog against a real zone.dat in the fixture's data folder. Each test builds the
 * dialog, works its widgets and methods directly, and then checks the widgets, the table read back
 * from the file, or the change word. Settings that the constructor reads, such as the site count,
 * dynamic zoning and the templates folder, have to be set before the dialog is created.
 */
#include "station/activation/ui/zone_setup_dialog.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include "platform/files.h"
#include "platform/folders.h"
#include "station/activation/activation_test_station.h"
#include "station/core/ui/skinned_buttons.h"
#include "station/core/ui/station_icons.h"
#include "station/core/ui/widget_test_fixture.h"
#include "tests/support/temp_folder.h"

namespace activation_test {
namespace {

class ZoneSetupDialogTest : public ActivationStation {
 protected:
  void SetUp() override {
    EnsureQtApplication();
    ActivationStation::SetUp();
    // Zone 2 gets a member and zone 1 none, so the member list shows which of the two is
    // displayed.
    SetZone(2, {4});
    ASSERT_TRUE(WriteZoneTable());
    for (auto& word : ClientChangeWord) word.store(0);
  }
};

TEST_F(ZoneSetupDialogTest, AZoneChangeStoresTheZoneAndEscapeKeepsWhatWasStored) {
  ZoneSetupDialog dialog;
  EXPECT_EQ(ZoneDialogWindow != nullptr, true);
  EXPECT_EQ(dialog.ZoneNumber()->maximum(), 16);
  EXPECT_TRUE(dialog.ZoneNumber()->wrapping());  // 16 steps up to 1
  EXPECT_EQ(dialog.Sites()->count(), 16);
  EXPECT_TRUE(dialog.Sites()->item(0)->isSelected());
  // Loading selects the first site; left selected, it would be added along with the third.
  dialog.Sites()->item(0)->setSelected(false);
  dialog.ZoneName()->setText("West");
  dialog.Sites()->item(2)->setSelected(true);
  dialog.AddSelectedSites();
  // An Add that fits clears the selection, so the site must be selected again.
  dialog.Sites()->item(2)->setSelected(true);  // the same site twice keeps one line
  dialog.AddSelectedSites();
  EXPECT_EQ(dialog.Members()->count(), 1);
  dialog.GroupA()->setChecked(true);
  dialog.ZoneNumber()->setValue(2);  // stores zone 1
  EXPECT_EQ(dialog.CurrentZone(), 2u);
  EXPECT_EQ(dialog.Members()->count(), 1);  // zone 2's member
  dialog.reject();
  // Reading the table again proves that the zone reached the file and not just memory.
  ASSERT_TRUE(LoadZoneTable());
  // Row 2 is the third site line, which stands for RTU 3.
  EXPECT_EQ(ZoneMembers(1), (std::vector<uint32_t>{3}));
  EXPECT_EQ(ZoneTable[0].group, 1);
  EXPECT_EQ(ClientChangeWord[0].load() & kChangedZones, 0);  // no change notice without Save
}

TEST_F(ZoneSetupDialogTest, SaveStoresTheZoneShownAndNotifiesTheOtherStations) {
  {
    ZoneSetupDialog dialog;
    // This step already stores zone 1; the change notice checked below comes only from Save.
    dialog.ZoneNumber()->setValue(2);
    dialog.RemoveAllMembers();
    dialog.Save();
  }
  EXPECT_EQ(ZoneDialogWindow, nullptr);
  ASSERT_TRUE(LoadZoneTable());
  EXPECT_TRUE(ZoneMembers(2).empty());
  EXPECT_EQ(ClientChangeWord[0].load() & kChangedZones, kChangedZones);
}

TEST_F(ZoneSetupDialogTest, AnUnopenableZoneFileKeepsTheZoneAndSaveOnlyLogs) {
  ZoneSetupDialog dialog;
  // The file is replaced after the dialog has loaded it, so only the later stores fail.
  ASSERT_TRUE(platform::DeleteFile(data_.File("zone.dat")));
  ASSERT_TRUE(platform::CreateFolder(data_.File("zone.dat")));  // cannot be read or written as a file
  // The store of zone 1 fails, so both the zone and the number in the box must fall back to 1.
  dialog.ZoneNumber()->setValue(2);
  EXPECT_EQ(dialog.CurrentZone(), 1u);
  EXPECT_EQ(dialog.ZoneNumber()->value(), 1);
  dialog.Save();
  EXPECT_NE(ErrorLog().find("File error"), std::string::npos);
  EXPECT_EQ(ClientChangeWord[0].load() & kChangedZones, 0);
}

TEST_F(ZoneSetupDialogTest, AFullZoneRefusesTheNextSite) {
  // Raised before the dialog exists, because the site list is filled during construction.
  RtuCount = 300;
  ZoneSetupDialog dialog;
  // One more than the 255 members a zone takes: the first 255 are kept and a single message
  // reports the rest.
  for (int i = 0; i < 256; ++i) dialog.Sites()->item(i)->setSelected(true);
  dialog.AddSelectedSites();
  EXPECT_EQ(dialog.Members()->count(), 255);
  ASSERT_EQ(ui_.Questions().size(), 1u);
  EXPECT_EQ(ui_.Questions()[0].text, u"Zone Full");
}

TEST_F(ZoneSetupDialogTest, ReloadingOnRequestShowsZoneOneAgain) {
  // With dynamic zoning the number runs to 99 instead of the 16 seen in the first test.
  base_->dynamicZoning = 1;
  ZoneSetupDialog dialog;
  EXPECT_EQ(dialog.ZoneNumber()->maximum(), 99);
  dialog.ZoneNumber()->setValue(2);
  // The message is only posted, so the dialog stays on zone 2 until the messages are pumped.
  PostMessage(ZoneDialogWindow, kZoneReloadMessage, 0, 0);
  platform::PumpMessages();
  EXPECT_EQ(dialog.CurrentZone(), 1u);
  EXPECT_EQ(dialog.ZoneNumber()->value(), 1);
}

TEST_F(ZoneSetupDialogTest, TheThreeButtonsAreSkinnedWithTheAddTemplateInAContainer) {
  for (int icon : {215, 214}) EXPECT_FALSE(StationIconPixmap(icon, 32).isNull()) << icon;  // unskinned look
  testing_support::TempFolder templates;
  ASSERT_TRUE(platform::WriteFileAtomic(templates.File("add.3bt"), "face=3060A0\ntext=FFFFFF\n"));
  for (const bool present : {true, false}) {
    // The buttons look for their template while they are constructed, so the folder must be chosen
    // before the dialog.
    TemplatesFolder = present ? templates.path() : data_.File("no-templates");
    ZoneSetupDialog dialog;
    EXPECT_TRUE(skin::IsContainer(&dialog));
    const struct {
      const char* id;
      const char16_t* caption;
    } buttons[] = {{"31159", u"Add >"}, {"31160", u"< Remove"}, {"31161", u"< Remove All"}};
    for (const auto& b : buttons) {
      auto* button = dialog.findChild<QPushButton*>(QString::fromLatin1(b.id));
      ASSERT_NE(button, nullptr) << b.id;
      EXPECT_EQ(skin::HasTemplate(button), present) << b.id;  // without the file: the icon button
      EXPECT_EQ(skin::GetCaption(button), b.caption) << b.id;
      EXPECT_EQ(button->grab().isNull(), false) << b.id;  // paints either way
    }
  }
  // The folder is a global and its temporary target ends with this test, so it is reset for later
  // ones.
  TemplatesFolder.clear();
}

}  // namespace
}  // namespace activation_test
