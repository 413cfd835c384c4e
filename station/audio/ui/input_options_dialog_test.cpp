/*
 * Drives the input options dialog against the fixture's station data files. Each test sets the
 * unit types first, because the dialog reads them while it is built, then acts on the dialog's
 * widgets or calls its methods. Results are checked in the stored options, in the number of file
 * renames, and in the questions recorded by the scripted UI. Answers must be queued before the
 * call that asks for them.
 */
#include "station/audio/ui/input_options_dialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "station/audio/input_options_test_station.h"
#include "station/core/base_record.h"
#include "station/core/station_globals.h"
#include "station/core/ui/station_icons.h"
#include "station/core/ui/widget_test_fixture.h"
#include "tests/support/rename_watch.h"
#include "tests/support/scripted_ui.h"

namespace {

using testing_support::ScriptedUi;

class InputOptionsDialogTest : public InputOptionsStation {
 protected:
  void SetUp() override {
    InputOptionsStation::SetUp();
    // Qt cannot build a widget without an application object, so one is ensured before a test body
    // creates a dialog.
    EnsureQtApplication();
  }
  // rtu.dat of count "KTW 3917" units.
  void MakeUnits(uint32_t count) {
    std::string file;
    for (uint32_t n = 1; n <= count; ++n) {
      RtuRecord rec{};
      // Unit numbers start at 1 and are padded to three digits, so unit 7 is written as "007". The
      // record starts zeroed, which leaves the other fields empty.
      std::snprintf(rec.numberText, sizeof rec.numberText, "%03u", n);
      std::strcpy(rec.unitType, "KTW 3917");
      // Records are appended as raw bytes with nothing between them, so unit n starts at (n - 1)
      // times the record size.
      file.append(reinterpret_cast<const char*>(&rec), sizeof rec);
    }
    MakeFile("rtu.dat", file);
    // The count in memory has to agree with the number of records just written.
    RtuCount = count;
  }
  static int Shown(const InputOptionsDialog& d) {
    int rows = 0;
    // isHidden is used because the dialog is never shown here: isVisible would be false for every
    // row, while isHidden tells only whether the row itself was hidden.
    for (uint32_t n = 1; n <= 16; ++n) rows += !d.RowOf(n).name->isHidden();
    return rows;
  }
  static int Polarities(const InputOptionsDialog& d) {
    int rows = 0;
    for (uint32_t n = 1; n <= 16; ++n) rows += !d.RowOf(n).polarity->isHidden();
    return rows;
  }
};

TEST_F(InputOptionsDialogTest, EachModelShowsItsRowsLabelsAndPolarity) {
  const struct {
    const char* type;
    int rows;
    bool polarity;
    std::vector<std::string> labels;
    std::vector<std::string> names;
  } cases[] = {
      {"Orvalent-NX", 6, false, {"FOB #1", "FOB #2", "FOB #3", "FOB #4", "Rear Input", "Alert Button"},
       {"Input 1", "Input 2", "Input 3", "Input 4", "Rear Input 5", "Rear Input 6"}},
      {"LN300", 4, true, {"Input 1", "Input 2", "Input 3", "Input 4"}, {"Input 1", "Input 2", "Input 3", "Input 4"}},
      {"Orvalent-NXBRU", 16, true, {"Input 1"}, {"Input 1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    SetType(3, c.type);
    InputOptionsDialog dialog(3);
    EXPECT_EQ(dialog.CurrentUnit(), 3u);
    EXPECT_EQ(dialog.windowTitle(), "Orvalent Input Options");
    EXPECT_EQ(Shown(dialog), c.rows);
    // Polarity boxes go with the rows: a type with polarity shows one for each visible row, other
    // types show none.
    EXPECT_EQ(Polarities(dialog), c.polarity ? c.rows : 0);
    EXPECT_EQ(dialog.PolarityCaption()->isHidden(), !c.polarity);
    // Only the listed labels are compared, so the 16-input type has its row count checked in full
    // but its texts only for input 1.
    for (size_t i = 0; i < c.labels.size(); ++i) {
      EXPECT_EQ(dialog.RowOf(static_cast<uint32_t>(i) + 1).label->text().toStdString(), c.labels[i]);
      EXPECT_EQ(dialog.RowOf(static_cast<uint32_t>(i) + 1).name->text().toStdString(), c.names[i]);
    }
    EXPECT_EQ(dialog.RowOf(1).polarity->currentIndex(), 0);
    EXPECT_EQ(dialog.RowOf(1).plexnote->count(), 1);  // no mass-notification server: the empty choice
  }
  // A unit without input options opens empty but stays the current unit.
  SetType(3, "Orvalent-S2");
  InputOptionsDialog refused(3);
  EXPECT_EQ(refused.CurrentUnit(), 3u);
  EXPECT_EQ(refused.UnitName()->text(), "");
}

TEST_F(InputOptionsDialogTest, TheDialogWearsIcon463AndAsksForBitmaps312And308) {
  SetType(3, "Orvalent-NX");
  InputOptionsDialog dialog(3);
  ASSERT_FALSE(dialog.windowIcon().isNull());
  // QIcon has no equality operator, so both icons are rendered at 16 pixels and the images
  // compared.
  EXPECT_EQ(dialog.windowIcon().pixmap(16).toImage(), StationIcon(463).pixmap(16).toImage());
  EXPECT_EQ(dialog.Picture()->property("picture").toInt(), 312);
  EXPECT_EQ(dialog.findChild<QLabel*>("1643")->property("picture").toInt(), 308);
}

TEST_F(InputOptionsDialogTest, AnUnreadableRecordOpensNoServerSessionAndFillsNoLists) {
  // The counter is static because a lambda converted to a plain function pointer cannot capture a
  // local. It is set to 0 again so that a repeated run starts afresh.
  static int sessions = 0;
  sessions = 0;
  // The table is shared by the whole program, so its entries are copied here and put back at the
  // end.
  const InputOptionsSources kept = InputOptionSources();
  InputOptionSources().plexnoteTemplates = [](HWND, std::string& names) {
    ++sessions;
    names = "Flood;";
    return true;
  };
  auto base = std::make_unique<BaseRecord>();
  std::memset(base.get(), 0, sizeof(BaseRecord));
  base->ipServerKind = 1;
  std::strcpy(base->massNotificationUser, "station");
  ActiveSettings = base.get();
  {
    // This number lies past the fixture's units, so the record read fails and the lists stay
    // without even the empty choice.
    InputOptionsDialog unreadable(kRtus + 5);
    EXPECT_EQ(sessions, 0);
    EXPECT_EQ(unreadable.CurrentUnit(), 0u);
    EXPECT_EQ(unreadable.RowOf(1).plexnote->count(), 0);
    EXPECT_EQ(unreadable.RowOf(1).polarity->count(), 0);
    EXPECT_NE(ErrorLog().find("rtu file error"), std::string::npos);
  }
  SetType(3, "Orvalent-NX400");
  InputOptionsDialog readable(3);
  EXPECT_EQ(sessions, 1);
  // Two entries: the empty choice and "Flood".
  EXPECT_EQ(readable.RowOf(1).plexnote->count(), 2);
  // The settings record belongs to this test, so the global pointer is cleared before the record
  // is freed.
  ActiveSettings = nullptr;
  InputOptionSources() = kept;
}

TEST_F(InputOptionsDialogTest, AUnitWithoutInputOptionsStepsOnAndCopiesToAllSitesAsNothing) {
  SetType(3, "Orvalent-S2");
  SetType(4, "Orvalent-NX");
  SetType(6, "Orvalent-S2");
  {
    InputOptionsDialog dialog(3);
    // Arrow positions count from 0: unit 3 sits at position 2, so position 3 asks for unit 4.
    dialog.Arrows()->setValue(3);  // one step up
    EXPECT_EQ(dialog.CurrentUnit(), 4u);
    EXPECT_EQ(dialog.RowOf(1).label->text(), "FOB #1");
  }
  InputOptionsDialog dialog(3);
  // Two answers are needed, one for the overwrite warning and one for the closing message.
  ui_.Queue(ScriptedUi::Answer::Button(IDOK));
  ui_.Queue(ScriptedUi::Answer::Button(IDOK));
  testing_support::RenameWatch watch(data_.path());
  dialog.CopyToAllSites();
  EXPECT_EQ(watch.Count("orvalent.ini"), 0);
  EXPECT_EQ(Option(3, u"name1"), u"<none>");
  // Unit 6 has the same type as unit 3, yet nothing is stored for it, because the type has no
  // input options to copy.
  EXPECT_EQ(Option(6, u"name1"), u"<none>");
  const auto q = ui_.Questions();
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q[1].text, u"All sites updated");
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(ErrorLog().find("rtu file error"), std::string::npos);
}

TEST_F(InputOptionsDialogTest, SavingASixteenInputUnitWritesAllItsKeysOnce) {
  SetType(4, "Orvalent-NXBRU");
  InputOptionsDialog dialog(4);
  for (uint32_t n = 1; n <= 16; ++n) dialog.RowOf(n).name->setText(QString("Zone %1").arg(n));
  dialog.RowOf(16).polarity->setCurrentIndex(1);
  dialog.RowOf(2).callRequest->setChecked(true);
  testing_support::RenameWatch watch(data_.path());
  dialog.Save();
  // One rename for each file shows that all sixteen inputs go out in a single rewrite and not one
  // key at a time.
  EXPECT_EQ(watch.Count("orvalent.ini"), 1);
  EXPECT_EQ(watch.Count("rtu.ini"), 1);
  for (uint32_t n = 1; n <= 16; ++n) {
    EXPECT_EQ(Option(4, platform::FormatW(u"name%d", n)), platform::FormatW(u"Zone %d", n));
    EXPECT_EQ(Polarity(4, n), n == 16 ? u"1" : u"0");
  }
  EXPECT_EQ(Option(4, u"call_request2"), u"yes");
  EXPECT_EQ(Option(4, u"call_request1"), u"no");
  EXPECT_EQ(Option(4, u"template1"), u"");
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(InputOptionsDialogTest, SteppingPassesOverTheGroupNumbersAndTheUnitsWithoutOptions) {
  // Of these 320 units only 250, 299 and 318 have input options at first, so each step has to
  // search past the others.
  MakeUnits(320);
  SetType(299, "Orvalent-NX");
  SetType(317, "KTW 3917");
  SetType(318, "Orvalent-NX400");
  SetType(250, "LN300");
  InputOptionsDialog dialog(299);
  dialog.RowOf(1).name->setText("Gate");
  EXPECT_EQ(dialog.Arrows()->value(), 298);
  dialog.Arrows()->setValue(299);  // one step up
  EXPECT_EQ(dialog.CurrentUnit(), 318u);
  // The arrows are moved on to match the unit found: the request was for position 299, the unit is
  // 318, so the value becomes 317.
  EXPECT_EQ(dialog.Arrows()->value(), 317);
  EXPECT_EQ(Option(299, u"name1"), u"Gate");  // the unit left behind was saved
  EXPECT_EQ(Shown(dialog), 4);
  // Unit 317 gets options only now, so the way up passed over it and the way down stops at it.
  SetType(317, "Orvalent-NXBRU");
  dialog.Arrows()->setValue(316);  // one step down from 318
  EXPECT_EQ(dialog.CurrentUnit(), 317u);
  // Position 315 means unit 316. The search goes on down to 299.
  dialog.Arrows()->setValue(315);  // and from 317 over the group numbers
  EXPECT_EQ(dialog.CurrentUnit(), 299u);
  EXPECT_EQ(dialog.RowOf(1).name->text(), "Gate");
  // With 299 and 298 both without options, the step down has to run on to unit 250.
  SetType(299, "KTW 3917");
  SetType(298, "KTW 3917");
  dialog.Arrows()->setValue(297);  // down: the next unit with options below
  EXPECT_EQ(dialog.CurrentUnit(), 250u);
}

TEST_F(InputOptionsDialogTest, BrowseCancelledEmptiesThePathAndTheTemplateListStopsAt255) {
  SetType(2, "Orvalent-NX400");
  SetOption(2, u"audible_alarm1", u"/media/old.wav");
  InputOptionsDialog dialog(2);
  EXPECT_EQ(dialog.RowOf(1).wave->text(), "/media/old.wav");
  // Cancelling the file choice clears the stored path and does not keep the old one.
  ui_.Queue(ScriptedUi::Answer::Cancel());
  dialog.Browse(1);
  EXPECT_EQ(dialog.RowOf(1).wave->text(), "");
  ASSERT_EQ(ui_.Questions().size(), 1u);
  EXPECT_EQ(ui_.Questions()[0].caption, u"Select WAV file");

  std::string names;
  // 300 names are offered. The list takes 255 of them, which with the empty choice in front makes
  // 256 entries.
  for (int i = 1; i <= 300; ++i) names += "Template " + std::to_string(i) + ";";
  FillComboFromList(&dialog, 1658, names.c_str());
  const QComboBox* box = dialog.RowOf(1).plexnote;
  ASSERT_EQ(box->count(), 256);
  EXPECT_EQ(box->itemText(0), "");
  EXPECT_EQ(box->itemText(255), "Template 255");
  // A name of 255 characters or more ends the list.
  FillComboFromList(&dialog, 1658, ("Flood;" + std::string(255, 'x') + ";Fire;").c_str());
  EXPECT_EQ(box->count(), 2);
}

TEST_F(InputOptionsDialogTest, CopyToAllSitesStoresTheValuesForEveryUnitOfTheTypeInOneRewrite) {
  for (uint32_t n : {2u, 5u, 7u}) SetType(n, "Orvalent-NX");
  SetType(6, "Orvalent-NXBRU");
  InputOptionsDialog dialog(5);
  dialog.RowOf(6).name->setText("Panic");
  ui_.Queue(ScriptedUi::Answer::Button(IDOK));
  ui_.Queue(ScriptedUi::Answer::Button(IDOK));
  testing_support::RenameWatch watch(data_.path());
  dialog.CopyToAllSites();
  EXPECT_EQ(watch.Count("orvalent.ini"), 1);
  for (uint32_t n : {2u, 5u, 7u}) EXPECT_EQ(Option(n, u"name6"), u"Panic");
  // Unit 6 also has an input 6, but its type differs, so the copy leaves it alone.
  EXPECT_EQ(Option(6, u"name6"), u"<none>");
  const auto q = ui_.Questions();
  // This must stop the test on a wrong count, since the lines below index the questions directly.
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q[0].text, u"This action will overwrite existing configuration for all sites of the same type");
  EXPECT_EQ(q[1].text, u"All sites updated");
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

}  // namespace
