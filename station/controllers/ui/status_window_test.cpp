#include "station/controllers/ui/status_window.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include "platform/files.h"
#include "station/activation/function_codes.h"
#include "station/activation/quick_activation.h"
#include "station/controllers/siren_controller_formatters.h"
#include "station/controllers/ui/status_window_test_station.h"
#include "station/core/base_record.h"
#include "station/core/ui/skinned_buttons.h"
#include "station/core/ui/status_list_colors.h"
#include "station/shell/station_windows.h"

namespace status_window_test {
namespace {

using Rows = std::vector<std::pair<std::vector<std::u16string>, uint32_t>>;

// The rows of a formatter's list 1696 in the window's three columns.
Rows ExpectedRows(const StatusWindowContent& content, size_t columns = 3) {
  Rows rows;
  const StatusList* list = content.FindList(kStatusList);
  if (list == nullptr) return rows;
  for (const StatusListRow& r : list->rows) {
    std::vector<std::u16string> texts(columns);
    for (size_t k = 0; k < columns && k < r.columns.size(); ++k) texts[k] = r.columns[k];
    rows.emplace_back(texts, r.itemData);
  }
  return rows;
}

std::u16string EditText(status_ui::StatusWindow* w, uint32_t id) {
  auto* e = w->Control<QLineEdit>(static_cast<int>(id));
  return e == nullptr ? u"<none>" : e->text().toStdU16String();
}

class StatusWindowTest : public StatusWindowStation {};

// ---- rows and colours per family ------------------------------------------------------------

struct FamilyCase {
  const char* unitType;
  StatusFamily family;
  StatusFormatter formatter;
  int (*open)(HWND);
  const char* title;
  int column0;
  int column1;
};

TEST_F(StatusWindowTest, EachFamilyShowsItsFormattersRowsAndHeader) {
  const FamilyCase cases[] = {
      {"KTW-5000", StatusFamily::kController, FormatControllerStatus, ShowControllerStatusWindow,
       "Status Detail for Mechanical Siren", 120, 130},
      {"BASE-904", StatusFamily::kBaseUnit, FormatBaseStatus, ShowBaseStatusWindow, "Status Detail Base", 150, 150},
      {"KTW Repeater", StatusFamily::kRepeater, FormatRepeaterStatus, ShowRepeaterStatusWindow,
       "Status Detail KTW Repeater", 150, 250},
      {"DIV-800", StatusFamily::kDigitalRadio, FormatSatelliteTerminalStatus, ShowSatelliteTerminalStatusWindow,
       "Status Detail DIV-800", 110, 130},
  };
  for (const FamilyCase& c : cases) {
    SCOPED_TRACE(c.unitType);
    SetUnitType(5, c.unitType);
    EditRecord(5, [](RtuRecord& r) { std::strcpy(r.overallStatusText, "Fail"); });
    SelectedRtu = 4;
    ASSERT_EQ(c.open(MainWindow), 1);
    status_ui::StatusWindow* w = Window(c.family);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(StatusWindowHandle(c.family), w->handle());
    EXPECT_EQ(w->windowTitle().toStdString(), c.title);
    const Rows expected = ExpectedRows(FormatterContent(c.formatter, 5));
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(w->ListRows(), expected);
    EXPECT_EQ(EditText(w, kEditRtuNumber), u"005");
    QTreeWidget* list = w->List();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->columnCount(), 3);
    EXPECT_EQ(list->columnWidth(0), c.column0);
    EXPECT_EQ(list->columnWidth(1), c.column1);
    EXPECT_EQ(list->columnWidth(2), list->width() - c.column0 - c.column1 - 5);
    // Each cell draws in the colour of its code in the row's item data.
    for (const auto& [texts, itemData] : w->ListRows()) {
      for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(DrawStatusListColors(itemData, k).text, StatusColourRgb((itemData >> (4 * k)) & 0xF));
      }
    }
    w->Quit();
    Pump();
    EXPECT_EQ(StatusWindowHandle(c.family), nullptr);
  }
}

}  // namespace
}  // namespace status_window_test
