// Renders the four windows with sample units into PNG files: into
// $OSSARY_SCREENSHOTS when set (docs/screenshots/status-<dialog>.png), else
// into a temporary folder; each picture must have been written.
#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"
#include "station/controllers/siren_status_decoder.h"
#include "station/controllers/ui/status_window_test_station.h"
#include "station/link/status_family_table.h"
#include "station/core/rtu_ini.h"

namespace status_window_test {
namespace {

class StatusWindowScreenshotTest : public StatusWindowStation {
 protected:
  // Stores one text of an RTU. The value is padded with nulls to 255 characters; with the string's
  // own terminator that makes 256 units of two bytes, the 512 bytes passed on.
  void SetRtuText(uint32_t number, const char16_t* key, const char16_t* value) {
    std::u16string v(value);
    v.resize(255);
    AccessRtuIni(1, number, key, v.data(), 512);
  }
  // Decodes a reply into RTU number's record and writes it, as the receive tick does.
  void Decode(uint32_t number, const char* type, const std::vector<uint8_t>& info) {
    // The two decoders take different input: the DIV-800 one gets the bare reply bytes, the siren
    // one a whole link frame, so a frame is built around the reply for the other types.
    EditRecord(number, [&](RtuRecord& r) {
      std::memset(r.unitType, 0, sizeof r.unitType);
      std::strcpy(r.unitType, type);
      if (std::strcmp(type, "DIV-800") == 0) {
        FamilyDecoders().satelliteTerminalStatus(info.data(), static_cast<int32_t>(info.size()), number, &r);
      } else {
        DecodedLinkFrame f;
        std::memset(&f, 0, sizeof f);
        char digits[4];
        // Three digits with leading zeros, so RTU 3 becomes "003". They are copied without the
        // terminator into the zeroed address field.
        std::snprintf(digits, sizeof digits, "%03u", number);
        std::memcpy(f.address + 10, digits, 3);
        std::memcpy(f.info, info.data(), info.size());
        f.infoLength = static_cast<int32_t>(info.size());
        FamilyDecoders().sirenStatusReply(nullptr, &f, number, static_cast<uint8_t>(info.size()), &r);
      }
    });
    // The record's type text has just been rewritten, so a type cached earlier must not decide
    // which family the RTU belongs to.
    InvalidateRtuTypeCache();
  }
  std::string Folder() {
    // An empty variable counts as unset and leads to the temporary folder.
    const char* env = std::getenv("OSSARY_SCREENSHOTS");
    return env != nullptr && *env != '\0' ? std::string(env) : out_.path();
  }
  testing_support::TempFolder out_;
};

TEST_F(StatusWindowScreenshotTest, RendersTheFourWindows) {
  ASSERT_TRUE(platform::WriteFileAtomic(data_.File("alarmlog.dat"), ""));
  const char16_t* names[] = {u"01 WAIL", u"02 ALT-WAIL", u"03 STEADY", u"04 FIRE-CALL", u"05 ATTACK", u"06 TEST"};
  for (uint32_t n = 1; n <= 6; ++n) SetFunctionName(n, names[n - 1]);
  struct Shot {
    uint32_t number;
    const char* type;
    std::vector<uint8_t> reply;
    const char16_t* name;
    const char16_t* address;
    int (*open)(HWND);
    StatusFamily family;
    const char* file;
  };
  std::vector<uint8_t> controller(37, 0), repeater(37, 0), terminal(21, 0);
  // The assignment shrinks the vector to these six bytes, so it is resized to 37 again, the rest
  // zero. The fifth byte is 0xB7 with bit 0x20 cleared, 0x97, where the repeater keeps 0xB7.
  controller = {13, 3, 255, 3, 0xB7 & ~0x20, 0x46};
  controller.resize(37, 0);
  repeater = {13, 52, 255, 255, 0xB7, 0x46};
  repeater.resize(37, 0);
  terminal[0] = 13;
  terminal[1] = '3';
  terminal[8] = 255;
  terminal[9] = 2;
  terminal[18] = 0xCD;
  terminal[20] = 0x02;
  const Shot shots[] = {
      {3, "KTW 3917", controller, u"Riverside Park", u"1200 River Rd", ShowControllerStatusWindow,
       StatusFamily::kController, "status-127.png"},
      {1, "BASE-901", {}, u"Central Dispatch", u"City Hall", ShowBaseStatusWindow, StatusFamily::kBaseUnit,
       "status-128.png"},
      {8, "KTW Repeater", repeater, u"Hilltop Repeater", u"Tower Rd", ShowRepeaterStatusWindow,
       StatusFamily::kRepeater, "status-363.png"},
      {12, "DIV-800", terminal, u"North Ridge", u"Ridge Line Trail", ShowSatelliteTerminalStatusWindow,
       StatusFamily::kDigitalRadio, "status-350.png"},
  };
  for (const Shot& s : shots) {
    SCOPED_TRACE(s.file);
    SetRtuText(s.number, u"Name", s.name);
    SetRtuText(s.number, u"Address", s.address);
    // The base unit has no sample reply: its record gets a type and otherwise stays as the fixture
    // made it.
    if (s.reply.empty()) {
      SetUnitType(s.number, s.type);
    } else {
      Decode(s.number, s.type, s.reply);
    }
    // SelectedRtu counts from 0 while RTU numbers start at 1, so RTU 12 is index 11. It must be
    // set before the window opens, because the refresh reads the selected record.
    SelectedRtu = s.number - 1;
    ASSERT_EQ(s.open(MainWindow), 1);
    status_ui::StatusWindow* w = Window(s.family);
    ASSERT_NE(w, nullptr);
    const std::string path = platform::JoinPath(Folder(), s.file);
    ASSERT_TRUE(w->grab().save(QString::fromStdString(path), "PNG"));
    // The picture is read back from disk, which proves that a decodable PNG of the window's width
    // was written.
    QImage image(QString::fromStdString(path));
    EXPECT_FALSE(image.isNull());
    EXPECT_EQ(image.width(), w->width());
    w->Quit();
    Pump();
  }
}

}  // namespace
}  // namespace status_window_test
