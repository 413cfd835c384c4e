/*
 * Drives the NX400 detail window through its public paths: a simulated reply is decoded into an
 * RTU record, the window is opened or told to reload, and its controls are compared with expected
 * values or with the formatter's own output for that record. The helpers take RTU numbers counted
 * from 1, while SelectedRtu counts from 0, so RTU 2 is shown by SelectedRtu = 1.
 */
#include "station/speakers/ui/nx400_status_window.h"

#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QProgressBar>

#include <cstdlib>
#include <cstring>

#include "station/activation/quick_activation.h"
#include "station/controllers/ui/status_window_test_station.h"
#include "station/link/status_family_table.h"
#include "station/link/status_windows.h"
#include "station/core/rtu_ini.h"
#include "station/speakers/nx400_status.h"
#include "station/speakers/register_speaker_families.h"
#include "tests/support/nx400_replies.h"

namespace status_window_test {
namespace {

using testing_support::Nx400Reply;

// Registers the speaker families on top of the status window station, since Decode fetches its
// decoder from the link's table. State kept outside the window is reset, so that the tests do not
// depend on their order.
class Nx400WindowTest : public StatusWindowStation {
 protected:
  void SetUp() override {
    StatusWindowStation::SetUp();
    RegisterSpeakerFamilies();
    ResetNx400ClockSeen();
    ASSERT_TRUE(platform::WriteFileAtomic(data_.File("alarmlog.dat"), ""));
  }
  void TearDown() override {
    ResetNx400ClockSeen();
    // The handle is a global and would otherwise carry this test's main window into the next test.
    Nx400WindowParent = nullptr;
    StatusWindowStation::TearDown();
  }
  void SetRtuText(uint32_t number, const char16_t* key, const char16_t* value) {
    std::u16string v(value);
    // Pads the text with zeros, or cuts it, to 255 characters. With the string's own terminating
    // zero that makes 256 characters of 2 bytes, the 512 bytes passed below.
    v.resize(255);
    AccessRtuIni(1, number, key, v.data(), 512);
  }
  // Decodes the reply into RTU number's record as the receive tick does.
  void Decode(uint32_t number, const char* type, const Nx400Reply& reply,
              const std::function<void(RtuRecord&)>& before = nullptr) {
    EditRecord(number, [&](RtuRecord& r) {
      std::memset(r.unitType, 0, sizeof r.unitType);
      std::strcpy(r.unitType, type);
      std::strcpy(r.localActivationText, "Reset");
      // Runs after the type is set and before the reply is decoded, so a test can prepare fields,
      // such as optionBits, that the decoder is to find in the record.
      if (before) before(r);
      DecodedLinkFrame f;
      std::memset(&f, 0, sizeof f);
      const testing_support::SimBytes bytes = reply.Bytes();
      std::memcpy(f.info, bytes.data(), bytes.size());
      f.infoLength = static_cast<int32_t>(bytes.size());
      // The decoder gets the length twice, in the frame and as a single byte; the two agree only
      // for replies of at most 255 bytes.
      FamilyDecoders().nx400Status(nullptr, &f, number, 0, 0, static_cast<uint8_t>(bytes.size()), &r);
    });
    // The edit above may have changed the unit type, so types remembered from before must not be
    // used.
    InvalidateRtuTypeCache();
  }
  // Null when the window is closed or is of another class; the closing check below relies on this.
  static status_ui::Nx400StatusWindow* Open() {
    return dynamic_cast<status_ui::Nx400StatusWindow*>(Window(StatusFamily::kNx400Detail));
  }
  // Each reading lies inside its bar's range and away from the low end, so a bar that was never
  // filled cannot pass for a correct one.
  static Nx400Reply Sample() {
    Nx400Reply r;
    r.last = 2;
    r.bits = 0x40 | 0x01;
    r.alertCount = 41;
    r.cancelCount = 7;
    r.voltage = 12340;
    r.current = 1500;
    r.ambient = 63;
    r.sdCard = 3;
    return r;
  }
};

TEST_F(Nx400WindowTest, OpensThroughTheFamilyTableAndShowsTheFormattersContent) {
  SetRtuText(2, u"Name", u"School Yard");
  Decode(2, "Orvalent-NX400", Sample());
  SelectedRtu = 1;
  ASSERT_EQ(OpenStatusWindow(MainWindow), 1);
  status_ui::Nx400StatusWindow* w = Open();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(Nx400StatusWindowHandle(), w->handle());
  EXPECT_EQ(Nx400WindowParent, MainWindow);
  EXPECT_EQ(w->windowTitle(), QStringLiteral("Status Detail Orvalent-NX400"));
  // The expected rows come from a separate run of the formatter on RTU 2, so this checks that the
  // window shows them unchanged, not how they are worded.
  EXPECT_EQ(w->ListRows(), ExpectedRows(FormatterContent(FormatNx400Status, 2)));
  const auto bar = [&](uint32_t id) { return w->Control<QProgressBar>(static_cast<int>(id)); };
  ASSERT_NE(bar(kNx400VoltageBar), nullptr);
  EXPECT_EQ(bar(kNx400VoltageBar)->maximum(), 30000);
  EXPECT_EQ(bar(kNx400VoltageBar)->value(), 12340);
  EXPECT_EQ(bar(kNx400CurrentBar)->maximum(), 5000);
  EXPECT_EQ(bar(kNx400CurrentBar)->value(), 1500);
  EXPECT_EQ(bar(kNx400AmbientBar)->minimum(), 40);
  EXPECT_EQ(bar(kNx400AmbientBar)->value(), 63);
  EXPECT_EQ(w->Control<QLabel>(static_cast<int>(kNx400VoltageText))->text(), QStringLiteral("12.34 Volts"));
  EXPECT_EQ(w->Control<QLabel>(static_cast<int>(kNx400AmbientText))->text(), QStringLiteral("63 dB"));
  EXPECT_EQ(w->Control<QGroupBox>(status_ui::kNx400AmplifierGroup)->title(), QStringLiteral("Amplifier"));
  EXPECT_EQ(w->Control<QGroupBox>(status_ui::kNx400ActivateGroup)->title(), QStringLiteral("Activate"));
  EXPECT_EQ(w->UnitBitmap(), status_ui::kNx400Bitmap);
  const QPixmap unit = w->Control<QLabel>(status_ui::kNx400UnitPicture)->pixmap();
  EXPECT_EQ(unit.width(), status_ui::DluX(51));
  // A new status of the selected RTU refreshes the window (message 1025).
  Nx400Reply failed = Sample();
  failed.bits = 0;  // audio current failed after function 2
  Decode(2, "Orvalent-NX400", failed);
  // Posted messages wait in the queue; the window reloads only once Pump delivers them.
  PostMessage(w->handle(), kStatusWindowReload, 0, 0);
  Pump();
  EXPECT_EQ(w->ListRows(), ExpectedRows(FormatterContent(FormatNx400Status, 2)));
  EXPECT_EQ(bar(kNx400VoltageBar)->palette().color(QPalette::Highlight), QColor::fromRgb(kBarRed));
  // Quit destroys it and clears its handle.
  PostMessage(w->handle(), WM_COMMAND, kStatusWindowClose, 0);
  Pump();
  EXPECT_EQ(Open(), nullptr);
  EXPECT_EQ(Nx400StatusWindowHandle(), nullptr);
}

TEST_F(Nx400WindowTest, Nx35PictureAndADtmfUnitLeavesTheAmplifierPanel) {
  Decode(3, "Orvalent-NX35", Sample());
  Decode(4, "LN300", Sample(), [](RtuRecord& r) { r.optionBits = 1; });
  SelectedRtu = 2;
  ASSERT_EQ(ShowNx400DetailWindow(MainWindow), 1);
  status_ui::Nx400StatusWindow* w = Open();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->UnitBitmap(), status_ui::kNx35Bitmap);
  const auto rows = w->ListRows();
  for (const auto& [columns, data] : rows) EXPECT_NE(columns[0], u"ISO Power");
  // The DTMF two-way LN300: the panel keeps the values it had.
  SelectedRtu = 3;
  // The same window now reloads for RTU 4. Its type is LN300, so the unit picture changes from the
  // compact one to the larger one.
  PostMessage(w->handle(), kStatusWindowReload, 0, 0);
  Pump();
  EXPECT_EQ(w->UnitBitmap(), status_ui::kNx400Bitmap);
  EXPECT_EQ(w->Control<QProgressBar>(static_cast<int>(kNx400VoltageBar))->value(), 12340);
  EXPECT_EQ(w->ListRows(), ExpectedRows(FormatterContent(FormatNx400Status, 4)));
  EXPECT_EQ(w->windowTitle(), QStringLiteral("Status Detail Orvalent-NX35"));  // set when shown
}

TEST_F(Nx400WindowTest, Screenshot) {
  const char16_t* names[] = {u"01 WAIL", u"02 ALERT", u"03 STEADY", u"04 FIRE-CALL", u"05 ATTACK", u"06 TEST"};
  for (uint32_t n = 1; n <= 6; ++n) SetFunctionName(n, names[n - 1]);
  SetRtuText(5, u"Name", u"Lakeside School");
  SetRtuText(5, u"Address", u"400 Shore Dr");
  Decode(5, "Orvalent-NX400", Sample(), [](RtuRecord& r) { std::strcpy(r.timeCheckEnable, "ENABLED"); });
  SelectedRtu = 4;
  ASSERT_EQ(ShowNx400DetailWindow(MainWindow), 1);
  status_ui::Nx400StatusWindow* w = Open();
  ASSERT_NE(w, nullptr);
  // With the variable unset or empty the picture goes to a temporary folder. In both cases the
  // file is loaded again to prove that it holds a readable image.
  const char* env = std::getenv("OSSARY_SCREENSHOTS");
  testing_support::TempFolder out;
  const std::string folder = env != nullptr && *env != '\0' ? std::string(env) : out.path();
  const std::string path = platform::JoinPath(folder, "status-32198.png");
  ASSERT_TRUE(w->grab().save(QString::fromStdString(path), "PNG"));
  EXPECT_FALSE(QImage(QString::fromStdString(path)).isNull());
}

}  // namespace
}  // namespace status_window_test
