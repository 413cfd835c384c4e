#include "station/speakers/ui/orvalent_status_window.h"

#include <gtest/gtest.h>

#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QProgressBar>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/files.h"
#include "platform/ini.h"
#include "station/controllers/ui/status_window_test_station.h"
#include "station/core/ui_strings.h"
#include "station/link/status_family_table.h"
#include "station/core/rtu_ini.h"
#include "station/speakers/orvalent_status_format.h"
#include "station/speakers/register_speaker_families.h"
#include "tests/support/orvalent_replies.h"

namespace status_window_test {
namespace {

constexpr uint32_t kUnit = 5;

class OrvalentStatusWindowTest : public StatusWindowStation {
 protected:
  void SetUp() override {
    StatusWindowStation::SetUp();
    RegisterSpeakerFamilies();
    ASSERT_TRUE(platform::WriteFileAtomic(data_.File("orvalent.ini"), std::string("\xFF\xFE", 2)));
    ASSERT_TRUE(platform::WriteFileAtomic(data_.File("alarmlog.dat"), ""));
    SetText(kUnit, u"Name", u"Harbour Plaza");
    SetText(kUnit, u"Address", u"2 Quay St");
    ASSERT_TRUE(platform::WriteIniString(u"RTU 005", u"name1", u"Gate Call Box", data_.File("orvalent.ini")));
    SelectedRtu = kUnit - 1;
  }
  static void SetText(uint32_t number, const char16_t* key, const char16_t* value) {
    std::u16string v(value);
    v.resize(255);
    AccessRtuIni(1, number, key, v.data(), 512);
  }
  // Decodes a reply into the unit's record and stores it, as the receive tick does.
  void Decode(uint32_t number, const char* type, const testing_support::OrvalentStatusFields& fields) {
    const testing_support::SimBytes info = testing_support::OrvalentStatusReply(fields);
    EditRecord(number, [&](RtuRecord& r) {
      std::memset(r.unitType, 0, sizeof r.unitType);
      std::strcpy(r.unitType, type);
      std::strcpy(r.localActivationText, "Reset");
      std::strcpy(r.timeCheckEnable, "ENABLED");
      DecodedLinkFrame f;
      std::memset(&f, 0, sizeof f);
      std::memcpy(f.info, info.data(), info.size());
      f.infoLength = static_cast<int32_t>(info.size());
      FamilyDecoders().orvalentStatus(nullptr, &f, number, 0, 0, f.infoLength, &r);
    });
    InvalidateRtuTypeCache();
    Pump();
  }
  static status_ui::StatusWindow* Open() { return Window(StatusFamily::kOrvalent); }
};

TEST_F(OrvalentStatusWindowTest, ShowsTheFormattersRowsAndTheAmbientLevel) {
  testing_support::OrvalentStatusFields fields;
  fields.ambient = 7;
  fields.states = 0x41;
  Decode(kUnit, "Orvalent-NX", fields);
  ASSERT_EQ(ShowOrvalentStatusWindow(MainWindow), 1);
  status_ui::StatusWindow* w = Open();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(OrvalentStatusWindowHandle(), w->handle());
  EXPECT_EQ(OrvalentWindowParent, MainWindow);
  EXPECT_EQ(w->windowTitle(), QString::fromUtf16(u_strings[480]));
  EXPECT_EQ(w->ListRows(), ExpectedRows(FormatterContent(FormatOrvalentStatus, kUnit)));
  // Level 7 is below the bar's range: the bar stays at its lower end.
  auto* bar = w->Control<QProgressBar>(kAmbientLevelBar);
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->minimum(), 40);
  EXPECT_EQ(bar->maximum(), 80);
  EXPECT_EQ(bar->value(), 40);
  EXPECT_EQ(w->Control<QLabel>(kAmbientLevelText)->text(), QStringLiteral("07 dB"));
  EXPECT_EQ(w->Control<QLabel>(orvalent_ui::kScaleLow)->text(), QStringLiteral("40 dB"));
  EXPECT_EQ(w->Control<QLabel>(orvalent_ui::kScaleHigh)->text(), QStringLiteral("80"));
  EXPECT_EQ(w->Control<QGroupBox>(orvalent_ui::kActivateGroup)->title(), QStringLiteral("Activate"));
  EXPECT_FALSE(w->Control<QLabel>(orvalent_ui::kUnitPicture)->pixmap().isNull());
  EXPECT_FALSE(w->Control<QLabel>(orvalent_ui::kSpeakerPicture)->pixmap().isNull());

  // A new reply and message 1025 refresh it; a second opening keeps the one window.
  fields.ambient = 66;
  Decode(kUnit, "Orvalent-NX", fields);
  PostMessage(w->handle(), WM_USER + 1, 0, 0);
  Pump();
  EXPECT_EQ(bar->value(), 66);
  EXPECT_EQ(ShowOrvalentStatusWindow(MainWindow), 1);
  Pump();
  EXPECT_EQ(Open(), w);
  w->Quit();
  Pump();
  EXPECT_EQ(OrvalentStatusWindowHandle(), nullptr);
}

TEST_F(OrvalentStatusWindowTest, SteppingToAnOrvalentPaKeepsTheWindow) {
  Decode(kUnit, "Orvalent-NX", {});
  Decode(kUnit + 1, "Orvalent-PA", {});
  ASSERT_EQ(ShowOrvalentStatusWindow(MainWindow), 1);
  status_ui::StatusWindow* w = Open();
  ASSERT_NE(w, nullptr);
  w->StepTo(static_cast<int>(kUnit));
  Pump();
  EXPECT_EQ(Open(), w);
  EXPECT_EQ(SelectedRtu, kUnit);
  EXPECT_EQ(w->ListRows(), ExpectedRows(FormatterContent(FormatOrvalentStatus, kUnit + 1)));
}

// Renders the window with a sample unit into status-32200.png: into
// $OSSARY_SCREENSHOTS when set (docs/screenshots), else a temporary folder.
TEST_F(OrvalentStatusWindowTest, Screenshot) {
  const char16_t* names[] = {u"01 WAIL", u"02 ALERT-TONE", u"03 EVACUATE", u"04 ALL-CLEAR", u"05 TEST", u"06 PA"};
  for (uint32_t n = 1; n <= 6; ++n) SetFunctionName(n, names[n - 1]);
  testing_support::OrvalentStatusFields fields;
  fields.flags = 0x20;
  fields.alertCount = 42;
  fields.cancelCount = 7;
  fields.lastFunction = 2;
  fields.states = 0x40 | 0x01 | 0x10;
  fields.sdCard = 12;
  fields.ambient = 61;
  const uint8_t unitTime[4] = {30, 11, 15, 3}, lastTime[4] = {5, 11, 15, 3};
  std::memcpy(fields.unitTime, unitTime, 4);
  std::memcpy(fields.lastTime, lastTime, 4);
  Decode(kUnit, "Orvalent-NX", fields);
  ASSERT_EQ(ShowOrvalentStatusWindow(MainWindow), 1);
  status_ui::StatusWindow* w = Open();
  ASSERT_NE(w, nullptr);
  testing_support::TempFolder out;
  const char* env = std::getenv("OSSARY_SCREENSHOTS");
  const std::string folder = env != nullptr && *env != '\0' ? std::string(env) : out.path();
  const std::string path = platform::JoinPath(folder, "status-32200.png");
  ASSERT_TRUE(w->grab().save(QString::fromStdString(path), "PNG"));
  EXPECT_EQ(QImage(QString::fromStdString(path)).width(), w->width());
}

}  // namespace
}  // namespace status_window_test
