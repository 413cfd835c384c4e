#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cstdlib>
#include <string>

#include "libs/massnotify/ui/controls.h"
#include "libs/massnotify/ui/create_message_dialog.h"
#include "libs/massnotify/ui/object_selection_dialog.h"
#include "platform/ui_services.h"
#include "tests/support/scripted_ui.h"
#include "tests/support/temp_folder.h"

// fontconfig keeps a cache for the life of the process.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace massnotify::ui {
namespace {

using Answer = testing_support::ScriptedUi::Answer;

// Each test gets fresh lists, while the application object is shared by the whole process.
class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // QApplication keeps references to argc and argv for its whole life, so they are static and
    // outlast the test that creates it.
    static int argc = 1;
    static char name[] = "dialogs_test";
    static char* argv[] = {name, nullptr};
    if (QApplication::instance() == nullptr) new QApplication(argc, argv);
    // The data is chosen for its edge cases: "Online" and "online" differ only in case, and "bo"
    // begins two of the names but is contained in all three.
    for (auto [n, status] : {std::pair{"Bob", "Online"}, {"bonnie", "online"}, {"Abbot", "Away"}}) {
      UserEntry u{};
      SetField(u.name, n);
      SetField(u.status, status);
      users_.Append(u);
    }
    // The group Bob has the same name as a user, which tests how the selected list treats
    // duplicates across the two kinds.
    for (const char* g : {"g1", "Bob"}) {
      GroupEntry e{};
      SetField(e.name, g);
      groups_.Append(e);
    }
    TemplateEntry t{};
    SetField(t.name, "Evac");
    templates_.Append(t);
    responses_.Append("Yes");
    // The caches hold pointers to the fixture's own lists, so they are valid only as long as the
    // fixture.
    caches_ = {&users_, &groups_, &responses_, &templates_};
  }
  // The texts of all message boxes so far, in the order they were asked; an expected list
  // therefore also proves that no other box appeared.
  std::vector<std::u16string> BoxTexts() const {
    std::vector<std::u16string> out;
    for (const auto& q : ui_.Questions()) out.push_back(q.text);
    return out;
  }

  testing_support::ScriptedUi ui_;
  RecordList<UserEntry> users_;
  RecordList<GroupEntry> groups_;
  RecordList<std::string> responses_;
  RecordList<TemplateEntry> templates_;
  Caches caches_;
};

// One dialog is carried through the whole sequence, so each count depends on the steps before it.
TEST_F(DialogTest, SelectionListsIconsFindsAndMovesEntries) {
  CObjectSelectionDlg d(&users_, &groups_);
  // "nobody" is not among the cached users and is dropped, while the uncached group "gz" is kept,
  // so two entries start out selected.
  d.preselectedUsers = {"Bob", "nobody"};
  d.preselectedGroups = {"gz"};
  d.Initialise();
  EXPECT_EQ(d.windowTitle(), "Object  Selection");
  EXPECT_EQ(d.FindLabel()->text(), "Find Users Starting With:");
  // Icons: exactly "Online" is 0; other users 1; a preselected group 2, cached or not.
  EXPECT_EQ(d.Available()->ItemIcon(d.Available()->FindExact("Bob")), 0);
  EXPECT_EQ(d.Available()->ItemIcon(d.Available()->FindExact("bonnie")), 1);
  EXPECT_EQ(d.Selected()->count(), 2);
  EXPECT_EQ(d.Selected()->FindExact("nobody"), -1);
  EXPECT_EQ(d.Selected()->ItemIcon(d.Selected()->FindExact("gz")), 2);
  // The search ignores case: "bo" finds both Bob and bonnie.
  d.Search()->setText("bo");
  d.OnFind();
  EXPECT_EQ(d.Available()->count(), 2);  // Bob, bonnie; not Abbot
  d.Contains()->setChecked(true);
  d.OnContains();
  EXPECT_EQ(d.FindLabel()->text(), "Find Users Containing:");
  // Goes back to the full list before searching again. This time Abbot matches too, with "bo" at
  // its third letter, which makes three.
  d.OnAll();
  d.OnFind();
  EXPECT_EQ(d.Available()->count(), 3);
  d.OnAll();
  // Bob and gz were already selected, so only bonnie and Abbot are added: 2 + 2 = 4.
  d.OnSelectAll();
  EXPECT_EQ(d.Selected()->count(), 4);  // Bob not duplicated
  d.OnGroups();
  EXPECT_EQ(d.FindLabel()->text(), "Find Groups Containing:");
  // Of the groups g1 and Bob only g1 is new, so 4 becomes 5.
  d.OnSelectAll();
  EXPECT_EQ(d.Selected()->count(), 5);  // the group Bob stands once, as the user
  // Several entries can be selected at once, and OnRemove takes them all out: 5 - 3 = 2.
  for (int i = 0; i < 3; ++i) d.Selected()->item(i)->setSelected(true);
  d.OnRemove();
  EXPECT_EQ(d.Selected()->count(), 2);
  // Without a current entry OnAdd has nothing to move and reports it. This is the only box of the
  // whole sequence.
  d.Available()->setCurrentItem(nullptr);
  d.OnAdd();
  EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{u"Nothing Selected to Add."});
}

TEST_F(DialogTest, SelectionOkWithNothingAsksAndSortsUsersFromGroups) {
  CObjectSelectionDlg d(&users_, &groups_);
  d.Initialise();
  // The queued button answers the question that OnOk asks when nothing is selected. No keeps the
  // dialog open; Yes accepts the empty choice.
  ui_.Queue(Answer::Button(IDNO));
  d.OnOk();
  EXPECT_EQ(d.result(), 0);  // still open
  ui_.Queue(Answer::Button(IDYES));
  d.OnOk();
  EXPECT_EQ(d.result(), IDOK);
  EXPECT_TRUE(d.chosenUsers.empty());
  EXPECT_TRUE(d.chosenGroups.empty());
  EXPECT_EQ(ui_.Questions()[0].caption, u"NOTHING SELECTED");
}

// Each OnSend gets one check further than the last, since one more field is filled before it; the
// list of boxes at the end proves the order.
TEST_F(DialogTest, ComposeChecksInOrderAndReadsTheFields) {
  CCreatePlexnoteMessageDlg d;
  d.caches = caches_;
  d.sendCaption = "SAVE";
  d.Initialise();
  EXPECT_EQ(d.windowTitle(), "Build  Plexnote Message");
  EXPECT_EQ(d.SendButton()->text(), "SAVE");
  EXPECT_EQ(d.Priority()->currentText(), "Medium");
  EXPECT_EQ(d.PictureId(), 11005);
  EXPECT_EQ(d.Lifetime()->text(), "1");
  EXPECT_EQ(d.Template()->itemText(0), "<None>");
  d.OnSend();
  // Set directly instead of through OnTo, so the check sees a recipient while composed.users stays
  // empty.
  d.Recipients()->setText("Bob;");
  d.OnSend();
  d.Subject()->setText("Drill");
  d.OnSend();
  d.Body()->setPlainText("text");
  // Initialise put "1" here. Unless it is cleared, this OnSend would pass every check and end the
  // dialog.
  d.Lifetime()->setText("");
  d.OnSend();
  EXPECT_EQ(BoxTexts(), (std::vector<std::u16string>{u"You must add Recipients!", u"You must add a Subject!",
                                                     u"No message to send!",
                                                     u"You must define the number of days to keep message alive!"}));
  d.Lifetime()->setText("3");
  // Row 2 is Low. The signal runs OnPriorityChange at once, so the picture can be read on the next
  // line.
  d.Priority()->setCurrentIndex(2);
  EXPECT_EQ(d.PictureId(), 11006);
  d.Priority()->setCurrentIndex(-1);
  d.OnSend();
  EXPECT_EQ(d.result(), IDOK);
  EXPECT_EQ(d.composed.priority, 'M');  // nothing selected
  EXPECT_EQ(d.composed.expiry, "3");
  EXPECT_EQ(d.composed.response, "");
}

// The subject, body and recipients stay empty throughout, so the final IDOK also proves that a
// template skips those checks.
TEST_F(DialogTest, ATemplateDisablesTheFieldsAndSendsAtOnceUnlessInDemoMode) {
  CCreatePlexnoteMessageDlg d;
  d.caches = caches_;
  d.demoMode = 1;
  d.Initialise();
  d.Template()->setCurrentIndex(d.Template()->findText("Evac"));
  EXPECT_FALSE(d.Body()->isEnabled());
  EXPECT_FALSE(d.Recipients()->isEnabled());
  // TO is not among the widgets that OnTemplateChange disables.
  EXPECT_TRUE(d.ToButton()->isEnabled());
  d.OnSend();
  EXPECT_EQ(d.result(), 0);
  EXPECT_EQ(ui_.Questions().at(0).caption, u"Error");
  // OnSend reads demoMode on every call, so the same dialog can be switched over.
  d.demoMode = 0;
  d.Template()->setCurrentIndex(0);  // <None> enables them again
  EXPECT_TRUE(d.Body()->isEnabled());
  d.Template()->setCurrentIndex(d.Template()->findText("Evac"));
  d.OnSend();
  EXPECT_EQ(d.result(), IDOK);
  EXPECT_EQ(d.composed.templateName, "Evac");
}

// The dialog is never shown or executed, so this proves that CloseOpenDialogs reaches a dialog
// from its construction on.
TEST_F(DialogTest, CloseOpenDialogsCancelsThem) {
  CObjectSelectionDlg d(&users_, &groups_);
  d.Initialise();
  CloseOpenDialogs();
  EXPECT_EQ(d.result(), IDCANCEL);
}

// One drawing of the button: what it is given, and where the picture and the focus rectangle must
// end up.
struct ButtonCase {
  const char* caption;
  QSize size;
  int state;
  QRect picture;  // expected, empty: none
  QRect focus;
};

TEST_F(DialogTest, TheButtonDrawsPictureCaptionAndFocusByTheRules) {
  // In 40 x 30 the 16 x 16 picture is centred at (40 - 16) / 2 = 12 and (30 - 16) / 2 = 7. At a
  // height of 12 the same sum gives -2, so the picture reaches past the button's edges. The focus
  // rectangle is inset by 3 on each side: 40 - 6 = 34 and 30 - 6 = 24.
  const ButtonCase cases[] = {
      // A picture without caption is centred in automatic layout.
      {"", QSize(40, 30), CGraphicTextButton::kHasFocus, QRect(12, 7, 16, 16), QRect(3, 3, 34, 24)},
      // Pushed: one pixel right and down.
      {"", QSize(40, 30), CGraphicTextButton::kSelected, QRect(13, 8, 16, 16), QRect()},
      // A caption puts the picture at the margin; 12 pixels high: focus inset a quarter.
      {"Go", QSize(60, 12), CGraphicTextButton::kHasFocus, QRect(4, -2, 16, 16), QRect(3, 3, 54, 6)},
      // Disabled: no focus rectangle, the white-mapped copy.
      {"", QSize(40, 30), CGraphicTextButton::kDisabled | CGraphicTextButton::kHasFocus, QRect(12, 7, 16, 16),
       QRect()},
  };
  for (const ButtonCase& c : cases) {
    CGraphicTextButton b(c.caption);
    b.resize(c.size);
    ASSERT_TRUE(b.SetBitmap(141, 16, 16, QColor(255, 0, 0)));
    QImage image(c.size, QImage::Format_ARGB32);
    QPainter p(&image);
    // Called directly with a chosen state, so no press, focus change or paint event is needed to
    // reach each case.
    b.Draw(p, QRect(QPoint(0, 0), c.size), c.state, CGraphicTextButton::kDrawEntire);
    EXPECT_EQ(b.LastPictureRect(), c.picture) << c.caption << c.state;
    EXPECT_EQ(b.LastFocusRect(), c.focus) << c.caption << c.state;
    EXPECT_EQ(b.LastUsedDisabledBitmap(), (c.state & CGraphicTextButton::kDisabled) != 0);
  }
  CGraphicTextButton b("Users");
  b.resize(51, 55);
  b.SetBitmap(141, 16, 16, QColor(255, 0, 0));
  // On either axis -1 means centred: (51 - 16) / 2 = 17, rounded down. The 6 is used as it stands.
  b.SetPicturePosition(-1, 6);
  b.SetCaptionPosition(-1, 35);
  QImage image(b.size(), QImage::Format_ARGB32);
  QPainter p(&image);
  b.Draw(p, b.rect(), 0, CGraphicTextButton::kDrawEntire);
  EXPECT_EQ(b.LastPictureRect(), QRect(17, 6, 16, 16));
  // Only the top is checked, as the caption's width depends on the font.
  EXPECT_EQ(b.LastCaptionRect().top(), 35);
}

// The offset depends on whether the list has pictures, not on the entry, so texts with and without
// an icon line up at 16 pixels.
TEST_F(DialogTest, AnEntryWithoutIconKeepsItsTextOffset) {
  CIconListBox list;
  const std::vector<QPixmap> icons = ListIcons();
  ASSERT_EQ(icons.size(), 3u);
  list.SetImageList(&icons);
  const int row = list.AddItem("plain");
  EXPECT_EQ(list.ItemIcon(row), -1);
  EXPECT_EQ(list.TextOffset(), QPoint(16, 2));
  list.SetItemIcon(row, 2);
  EXPECT_EQ(list.ItemIcon(row), 2);
}

// The pictures of the documentation: into $OSSARY_SCREENSHOTS when set
// (docs/screenshots/plexnote_message_dialog.png, object_selection_dialog.png),
// else a temporary folder.
TEST_F(DialogTest, RendersBothDialogs) {
  const char* env = std::getenv("OSSARY_SCREENSHOTS");
  testing_support::TempFolder out;
  // A variable that is set but empty counts as unset.
  const std::string folder = env != nullptr && *env != '\0' ? std::string(env) : out.path();
  CCreatePlexnoteMessageDlg compose;
  compose.caches = caches_;
  compose.Initialise();
  compose.Recipients()->setText("Bob;g1;");
  compose.Subject()->setText("Severe weather");
  compose.Body()->setPlainText("Tornado warning for the north district: take shelter now.");
  compose.Priority()->setCurrentIndex(2);
  compose.show();
  // Lets the pending show and layout events run before the window is grabbed.
  QApplication::processEvents();
  const std::string composePng = folder + "/plexnote_message_dialog.png";
  ASSERT_TRUE(compose.grab().save(QString::fromStdString(composePng)));
  compose.hide();

  CObjectSelectionDlg select(&users_, &groups_);
  select.preselectedUsers = {"Bob"};
  select.preselectedGroups = {"g1"};
  select.Initialise();
  select.show();
  QApplication::processEvents();
  const std::string selectPng = folder + "/object_selection_dialog.png";
  ASSERT_TRUE(select.grab().save(QString::fromStdString(selectPng)));
  select.hide();
  // Reads the files back to prove they are valid images; their content is not compared with
  // anything.
  for (const std::string& png : {composePng, selectPng}) EXPECT_FALSE(QImage(QString::fromStdString(png)).isNull());
}

}  // namespace
}  // namespace massnotify::ui
