// A language change reaches every modeless window that stays open while the
// operator selects a language file: with a file that marks every text, each
// open window's texts of the UI string table (its title, labels, buttons,
// groups, menus, column titles, list items and tabs) show the marked texts.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QTabBar>
#include <QTreeWidget>

#include <cctype>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/messages.h"
#include "station/activation/ui/hot_keys_window.h"
#include "station/activation/ui/manual_activation_dialog.h"
#include "station/core/base_record.h"
#include "station/core/station_globals.h"
#include "station/core/ui/qt_window_registry.h"
#include "station/core/ui/skinned_buttons.h"
#include "station/core/ui_strings.h"
#include "station/core/window_text_refreshers.h"
#include "station/logs/ui/command_log_window.h"
#include "station/logs/system_alarm_records.h"
#include "station/logs/ui/rtu_reports.h"
#include "station/logs/ui/status_log_report.h"
#include "station/logs/ui/system_alarm_window.h"
#include "station/logs/ui/system_log_window.h"
#include "station/network/ui/ip_server_windows.h"
#include "station/network/ui/peer_station_list.h"
#include "station/rtuconfig/ui/general_parameters_window.h"
#include "station/rtuconfig/ui/level_test_window.h"
#include "station/shell/system_setup.h"
#include "station/shell/ui/main_window.h"
#include "station/shell/ui/shell_test_station.h"
#include "station/shell/ui/site_map_dialogs.h"
#include "station/shell/ui/site_map_window.h"
#include "station/shell/ui/system_setup_dialog.h"
#include "tests/support/marked_language.h"
#include "tests/support/scripted_ui.h"
#include "tests/support/temp_folder.h"

namespace {

using testing_support::MarkedText;
using testing_support::ScriptedUi;

// One modeless window: how the station opens it, where it is then, and the
// texts it shows as written (not from the string table) that equal a UI text.
struct WindowCase {
  const char* name;
  // Opens the window the way the station does. The test calls it once, then uses find both before
  // and after the language change.
  std::function<void()> open;
  // Must give null when the window is not open; the test compares its two results to see that the
  // same window stayed open.
  std::function<QWidget*()> find;
  std::set<QString> fixed{};
};

// GoogleTest finds this by argument lookup and prints a failed case by its name; otherwise it
// would dump the bytes of the struct.
void PrintTo(const WindowCase& c, std::ostream* out) { *out << c.name; }

// A null handle gives null without a lookup, so a window that failed to open is reported by the
// test's own check.
QWidget* ByHandle(HWND hwnd) { return hwnd != nullptr ? shell::WidgetForHandle(hwnd) : nullptr; }

template <typename W>
W* TopLevel() {
  // Takes the first top-level window of the type. That is the right one only while no earlier case
  // has left its window behind, which is why the test deletes its window at the end.
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* window = dynamic_cast<W*>(w)) return window;
  }
  return nullptr;
}

// The system alarm window opens over its two record files, here empty.
void OpenSystemAlarms() {
  ASSERT_TRUE(platform::WriteFileAtomic(SystemAlarmDefinitionsPath(), ""));
  ASSERT_TRUE(platform::WriteFileAtomic(SystemAlarmStatusPath(), ""));
  ShowSystemAlarmWindow(nullptr);
}

// Each row is one test case. A window that becomes modeless and can stay open during a language
// change needs a row here to be covered. The row names also become test names with everything but
// letters and digits removed, so they must still differ after that.
const WindowCase kWindows[] = {
    {"system log", [] { ShowSystemLogWindow(nullptr); }, [] { return logs_ui::OpenSystemLogDialog(); }},
    {"command log", [] { ShowCommandLogWindow(); }, [] { return logs_ui::OpenCommandLogDialog(); }},
    {"system alarms", &OpenSystemAlarms, [] { return OpenSystemAlarmWindow(); }},
    {"status log report", [] { ShowStatusLogReport(nullptr); }, [] { return OpenStatusLogReport(); }},
    {"RTU status report", [] { ShowRtuStatusReport(nullptr); }, [] { return ByHandle(RtuStatusReportWindow); }},
    {"RTU parameters report", [] { ShowRtuParametersReport(nullptr); },
     [] { return ByHandle(RtuParametersReportWindow); }},
    {"General Parameters", [] { ShowGeneralParametersWindow(nullptr); },
     [] { return OpenGeneralParametersDialog(); }},
    {"level test", [] { ShowLevelTestWindow(nullptr); }, [] { return TopLevel<LevelTestWindow>(); }},
    {"site map", [] { OpenMapWindow(nullptr); }, [] { return OpenSiteMapWindow(); }},
    {"map legend", [] { OpenMapLegend(nullptr); }, [] { return OpenMapLegendWindow(); }},
    {"System Setup", [] { OpenSystemSetup(nullptr); }, [] { return OpenSystemSetupDialog(); },
     {"Front Porch", "Latitude", "Longitude"}},
    {"hot keys", [] { ShowHotKeysWindow(nullptr); }, [] { return OpenHotKeysWindow(); }},
    {"IP server status", [] { ShowIpServerStatus(nullptr, 0); },
     [] { return ip_server_windows::OpenIpServerStatusDialog(); }},
    {"remote station list", [] { ShowPeerStationList(nullptr, 0); },
     [] { return peer_station_ui::OpenPeerStationView(); }},
    // Window-modal to the hot keys or site map window that opened it: the
    // main window's menu stays reachable meanwhile. Shown here without its
    // modal loop.
    {"Manual Activation", [] { (new ManualActivationDialog())->show(); },
     [] { return TopLevel<ManualActivationDialog>(); }},
};

// Every text a window shows, each under a key of its place in the window.
using Texts = std::map<std::string, QString>;

// The widget's address, the kind of text and an index. The address stays the same while the widget
// lives, so a text can be found again after the change; a widget that was deleted and built anew
// usually has another key, and the test then fails because the old key is missing.
std::string Key(const void* at, const char* what, int index = 0) {
  return std::to_string(reinterpret_cast<uintptr_t>(at)) + what + std::to_string(index);
}

// Goes through all descendants, hidden ones included, so texts on tab pages not in front are
// compared too. Called before and after the language change; the two maps are matched by key.
Texts VisibleTexts(QWidget* window) {
  Texts texts;
  texts[Key(window, "title")] = window->windowTitle();
  for (auto* label : window->findChildren<QLabel*>()) texts[Key(label, "label")] = label->text();
  for (auto* button : window->findChildren<QAbstractButton*>()) {
    texts[Key(button, "button")] = button->text();
    // A button's caption for skinned drawing is read separately from its Qt text, so both are
    // compared and neither may keep the old language.
    texts[Key(button, "caption")] = QString::fromStdU16String(skin::GetCaption(button));
  }
  for (auto* group : window->findChildren<QGroupBox*>()) texts[Key(group, "group")] = group->title();
  for (auto* action : window->findChildren<QAction*>()) texts[Key(action, "action")] = action->text();
  for (auto* menu : window->findChildren<QMenu*>()) texts[Key(menu, "menu")] = menu->title();
  for (auto* box : window->findChildren<QComboBox*>()) {
    for (int i = 0; i < box->count(); ++i) texts[Key(box, "item", i)] = box->itemText(i);
  }
  for (auto* tabs : window->findChildren<QTabBar*>()) {
    for (int i = 0; i < tabs->count(); ++i) texts[Key(tabs, "tab", i)] = tabs->tabText(i);
  }
  for (auto* view : window->findChildren<QAbstractItemView*>()) {
    const QAbstractItemModel* model = view->model();
    // A view without a model has no texts to read.
    if (model == nullptr) continue;
    for (int c = 0; c < model->columnCount(); ++c) {
      texts[Key(view, "column", c)] = model->headerData(c, Qt::Horizontal).toString();
    }
    // Counts the top-level rows only; children of tree items are not visited.
    for (int r = 0; r < model->rowCount(); ++r) {
      for (int c = 0; c < model->columnCount(); ++c) {
        // Row and column share one index: row 2, column 3 gives 203. The keys stay distinct as
        // long as a view has no more than 100 columns.
        texts[Key(view, "cell", r * 100 + c)] = model->index(r, c).data().toString();
      }
    }
  }
  return texts;
}

class LanguageChangeTest : public ::testing::TestWithParam<WindowCase> {
 protected:
  void SetUp() override {
    shell_testing::EnsureQApplication();
    const char* program = std::getenv("OSSARY_PROGRAM_DIR");
    // Copied into a string at once, because the setenv below may invalidate the pointer from
    // getenv.
    savedProgram_ = program != nullptr ? program : "";
    setenv("OSSARY_PROGRAM_DIR", program_.path().c_str(), 1);  // strings.h of the marked texts
    ui_.SetDefault(ScriptedUi::Answer{IDOK, true, {}, {}});
    RtuCount = 4;
    settings_ = std::make_unique<BaseRecord>();
    ActiveSettings = settings_.get();
    // The table of refreshers is global and this runs once for each window, so it is emptied
    // before it is filled.
    ClearWindowTextRefreshers();
    RegisterWindowTextRefreshers();  // as the start-up fills the table
  }
  void TearDown() override {
    ClearWindowTextRefreshers();
    // Brings the built-in texts back. The next case builds its list from the current string table
    // and would otherwise take the marked texts for the originals.
    LoadDefaultStrings();
    // The pointer is borrowed from settings_, which is freed after this.
    ActiveSettings = nullptr;
    setenv("OSSARY_PROGRAM_DIR", savedProgram_.c_str(), 1);
  }

  shell_testing::TempShellStation station_;
  testing_support::TempFolder program_;
  ScriptedUi ui_;
  std::string savedProgram_;
  std::unique_ptr<BaseRecord> settings_;
};

TEST_P(LanguageChangeTest, TheOpenWindowShowsTheNewTextsOfEveryUiTextItShows) {
  const WindowCase& c = GetParam();
  // The built-in texts, each with the slots that hold it.
  std::map<QString, std::set<int>> slotsOf;
  for (int n = 0; n < kUiStringSlots; ++n) {
    // One text can stand in several slots, so all of them are kept. Empty slots are left out, or
    // every empty label would count as a UI text. The keys are copies and survive the change of
    // the string table.
    if (u_strings[n][0] != 0) slotsOf[QString::fromUtf16(u_strings[n])].insert(n);
  }
  c.open();
  QWidget* window = c.find();
  ASSERT_NE(window, nullptr) << c.name;
  // Must be read before the language file is selected, since these texts are the ones looked up
  // among the built-in strings.
  const Texts before = VisibleTexts(window);

  // The operator selects the marked language file (Tools, Select Language File).
  ASSERT_TRUE(testing_support::WriteMarkedLanguage(program_.path(), DataFolder));
  // Queued before the call, which asks for the file and takes this path as the operator's choice.
  ui_.Queue(ScriptedUi::Answer::Path(platform::JoinPath(DataFolder, "marked.csv")));
  SelectStringFile();
  // The same pointer is required: the window has to renew its texts in place, not be closed and
  // opened again.
  ASSERT_EQ(c.find(), window) << c.name << ": the window stays open";
  const Texts after = VisibleTexts(window);

  size_t renewed = 0;
  for (const auto& [key, text] : before) {
    const auto known = slotsOf.find(text);
    // Skips values, names and texts put together from several parts, which match no slot exactly,
    // and the fixed texts of this window that only happen to equal one.
    if (known == slotsOf.end() || c.fixed.count(text) != 0) continue;  // not a UI text
    const auto now = after.find(key);
    ASSERT_NE(now, after.end()) << c.name << ": " << text.toStdString();
    bool marked = false;
    // The window does not tell which slot a text came from, so the mark of any slot with that text
    // will do. A text held by slots 12 and 40 passes with MarkedText(12) or MarkedText(40).
    for (int n : known->second) marked = marked || now->second.toStdU16String() == MarkedText(n);
    // An EXPECT, so that one run lists every text that stayed in the old language.
    EXPECT_TRUE(marked) << c.name << ": \"" << text.toStdString() << "\" shows \"" << now->second.toStdString()
                        << "\"";
    ++renewed;
  }
  // Without this a window in which no text was recognised would pass with nothing compared.
  EXPECT_GE(renewed, 1u) << c.name;
  // Checked apart from the loop, which skips a title that is not exactly a table text, such as one
  // with a number added.
  EXPECT_TRUE(window->windowTitle().startsWith('L')) << c.name << ": " << window->windowTitle().toStdString();
  delete window;
  // Runs the deletions that were put off with deleteLater, so that no remains of this window are
  // found by the next case.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

INSTANTIATE_TEST_SUITE_P(ModelessWindows, LanguageChangeTest, ::testing::ValuesIn(kWindows),
                         [](const ::testing::TestParamInfo<WindowCase>& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p != 0; ++p) {
                             // GoogleTest does not accept spaces in test names: "RTU status
                             // report" becomes "RTUstatusreport". The cast is needed because
                             // isalnum is undefined for negative char values.
                             if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                           }
                           return name;
                         });

}  // namespace
