#include "station/core/ui/ui_text_binding.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include <cstring>
#include <memory>
#include <string>

#include "station/core/ui/widget_test_fixture.h"
#include "station/core/ui_strings.h"

namespace {

// Slot texts for the test, the built-in ones back afterwards.
class UiTextBinding : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApplication();
    LoadDefaultStrings();
  }
  void TearDown() override { LoadDefaultStrings(); }
  static void SetSlot(int slot, const char16_t* text) {
    std::memset(u_strings[slot], 0, sizeof u_strings[slot]);
    std::memcpy(u_strings[slot], text, std::char_traits<char16_t>::length(text) * sizeof(char16_t));
  }
};

TEST_F(UiTextBinding, RenewSetsEveryBoundTextOfTheWindowAgainAndNothingElse) {
  auto window = std::make_unique<QDialog>();
  auto* group = new QGroupBox(window.get());
  auto* label = new QLabel(group);  // a grandchild
  auto* action = new QAction(window.get());
  auto* list = new QTreeWidget(window.get());
  auto* fixed = new QLabel(QStringLiteral("fixed"), window.get());
  ui_text::BindTitle(group, 14);
  ui_text::BindLabel(label, 166);
  ui_text::BindAction(action, 168);
  ui_text::BindHeader(list, {85, 167});
  EXPECT_EQ(label->text(), "Site #");  // bound texts are set at once
  EXPECT_EQ(list->headerItem()->text(1), "Address");

  SetSlot(14, u"Ausl\u00F6sen");
  SetSlot(166, u"Standort");
  SetSlot(168, u"Abfragen");
  SetSlot(85, u"Name2");
  SetSlot(167, u"Adresse");
  EXPECT_EQ(label->text(), "Site #");  // nothing changes before the renewal
  ui_text::Renew(window.get());
  EXPECT_EQ(group->title(), QString::fromUtf16(u"Ausl\u00F6sen"));
  EXPECT_EQ(label->text(), "Standort");
  EXPECT_EQ(action->text(), "Abfragen");
  EXPECT_EQ(list->headerItem()->text(0), "Name2");
  EXPECT_EQ(list->headerItem()->text(1), "Adresse");
  EXPECT_EQ(fixed->text(), "fixed");
}

TEST_F(UiTextBinding, ABindingEndsWithItsWidgetAndOneThatRemovesAnotherIsSafe) {
  auto window = std::make_unique<QDialog>();
  auto* first = new QLabel(window.get());
  auto* second = new QLabel(window.get());
  int runs = 0;
  // The first binding's run deletes the second label (and its binding) once.
  ui_text::Bind(first, [&runs, &second] {
    if (++runs == 2 && second != nullptr) {
      delete second;
      second = nullptr;
    }
  });
  ui_text::BindLabel(second, 166);
  ui_text::Renew(window.get());  // the second binding is skipped, not run on a freed widget
  EXPECT_EQ(runs, 2);
  ui_text::Renew(window.get());
  EXPECT_EQ(runs, 3);
  ui_text::Renew(nullptr);
  ui_text::Bind(nullptr, [&runs] { ++runs; });  // no target: nothing bound, nothing run
  EXPECT_EQ(runs, 3);
}

// Every window's bindings, a child window's once, the button's and the
// window title's among them.
TEST_F(UiTextBinding, RenewAllWindowsRunsEveryWindowsBindingsOnceEach) {
  auto first = std::make_unique<QDialog>();
  auto second = std::make_unique<QDialog>();
  auto* child = new QDialog(first.get());  // a window of its own, owned by the first
  auto* button = new QPushButton(second.get());
  ui_text::BindWindowTitle(first.get(), 8);
  ui_text::BindButton(button, 6);
  int childRuns = 0;
  ui_text::Bind(child, [&childRuns] { ++childRuns; });
  EXPECT_EQ(button->text(), "Quit");
  SetSlot(8, u"Systemprotokoll");
  SetSlot(6, u"Beenden");
  ui_text::RenewAllWindows();
  EXPECT_EQ(first->windowTitle(), "Systemprotokoll");
  EXPECT_EQ(button->text(), "Beenden");
  EXPECT_EQ(childRuns, 2);  // once when bound, once renewed
}

}  // namespace
