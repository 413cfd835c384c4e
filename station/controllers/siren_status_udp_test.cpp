// A status reply end to end: the simulated unit answers a poll over UDP with
// given bytes, the receive path hands it to the registered decoder, and the
// station's files show it.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"
#include "station/controllers/decoder_helpers.h"
#include "station/controllers/register_decoders.h"
#include "station/controllers/register_formatters.h"
#include "station/core/channel_settings.h"
#include "station/link/ip_channel_test_fixture.h"
#include "station/link/route_watcher.h"
#include "station/link/status_family_table.h"
#include "station/link/udp_channel.h"
#include "station/logs/status_formatter_table.h"

namespace {

using testing_support::RtuSimulator;
using testing_support::SimBytes;

constexpr uint32_t kUnit = 4;

// A YD-4 (type 34) long-form reply of 122 bytes: firmware 6, amplifier 2
// failed after function 3 ran, a charge-controller block and three batteries.
SimBytes Yd4Reply() {
  SimBytes r(122, 0);
  r[0] = 13;
  r[1] = 34;
  r[2] = 255;
  r[3] = 3;
  r[4] = 0xB7;
  r[5] = 0x46;
  r[11] = 0x02;
  r[13] = 85;  // amplifier 1: 11.60 V
  r[25] = 85;  //              03.17 A
  r[53] = 6;
  r[64] = 0x13;
  // Each byte holds its own index, so a block copied from a shifted offset fails the memcmp checks
  // below. It also gives the charge figures: byte 3 of the blocks at 86, 98 and 110 is 89, 101 and
  // 113.
  for (size_t i = 65; i < 122; ++i) r[i] = static_cast<uint8_t>(i);
  r[84] = r[85] = 0;                                        // charger alarm word clear
  for (size_t at : {86, 98, 110}) r[at] = r[at + 1] = 0;   // battery alarms clear
  return r;
}

class SirenStatusUdpTest : public IpChannelTest {
 protected:
  // The ini values and the empty alarmlog.dat are written before the receive path starts, and the
  // decoder and formatter tables are filled before the channel is initialised. A failed ASSERT
  // here ends SetUp and skips the test body, but TearDown still runs.
  void SetUp() override {
    SetUpStation(8);
    ASSERT_TRUE(platform::WriteIniString(kIpChannelSection, kRadioAdapterKey, "ossary-no-such-adapter", MainIniPath()));
    ASSERT_TRUE(platform::WriteFileAtomic(platform::JoinPath(DataFolder, "alarmlog.dat"), ""));
    ASSERT_TRUE(platform::WriteIniString("logging", "battery_mode", "indefinite", MainIniPath()));
    ASSERT_TRUE(platform::WriteIniString("logging", "charger_mode", "indefinite", MainIniPath()));
    ASSERT_TRUE(platform::WriteIniString("logging", "rtu_mode", "indefinite", MainIniPath()));
    StartReceivePath(link_);
    RegisterControllerFamilies();
    RegisterStatusFormatters();
    InitUdpChannel(1);
  }
  void TearDown() override {
    InitUdpChannel(0);
    ResetStatusFamilyDecoders();
    ResetStatusFormatterTable();
    TearDownStation();
  }
  // Counts CR LF pairs in UTF-16 bytes by stepping two bytes at a time and comparing low bytes;
  // the two-byte mark at the start keeps the steps aligned. An unreadable file gives 0, and a last
  // line without CR LF is not counted.
  static size_t CsvLines(const std::string& path) {
    std::string bytes;
    if (!platform::ReadWholeFile(path, bytes)) return 0;
    size_t lines = 0;
    for (size_t i = 0; i + 3 < bytes.size(); i += 2) {
      if (bytes[i] == '\r' && bytes[i + 2] == '\n') ++lines;
    }
    return lines;
  }
  // The lines of a UTF-16 CSV log after its byte-order mark, without their CR LF.
  static std::vector<std::u16string> Utf16Lines(const std::string& path) {
    std::string bytes;
    std::vector<std::u16string> lines;
    if (!platform::ReadWholeFile(path, bytes) || bytes.size() < 2) return lines;
    std::u16string text;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
      // The low byte comes first. Going through uint8_t keeps a byte above 127 from being
      // sign-extended into the high half.
      text.push_back(static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8));
    }
    for (size_t start = 0, end; (end = text.find(u"\r\n", start)) != std::u16string::npos; start = end + 2) {
      lines.push_back(text.substr(start, end - start));
    }
    return lines;
  }
  // A cell counts only when a tab ends it, which is how the formatter writes them: "a\tb\t" gives
  // two cells, and text after the last tab is dropped.
  static std::vector<std::u16string> Cells(const std::u16string& line) {
    std::vector<std::u16string> cells;
    size_t start = 0;
    for (size_t tab; (tab = line.find(u'\t', start)) != std::u16string::npos; start = tab + 1) {
      cells.push_back(line.substr(start, tab - start));
    }
    return cells;
  }
  // The simulator, the receive path and the hand-built poll frame all take these same link
  // settings, so a change here reaches the three together.
  const testing_support::SimLinkSettings link_ = LegacyLink(77, 0x0BCD);
};

TEST_F(SirenStatusUdpTest, Yd4WithChargerAndThreeBatteriesReachesTheStationsFiles) {
  RtuSimulator sim(RtuSimulator::Transport::kUdp, link_);
  RtuSimulator::Behavior unit;
  unit.pollReply = Yd4Reply();
  sim.AddRtu(kUnit, unit);
  {
    auto rec = std::make_unique<RtuRecord>();
    RtuRecord* p = rec.get();
    // read_rtu and write_rtu take a zero-based index, so unit 4 is record 3. Comparing the result
    // with the record size stops the test on a short read or write.
    ASSERT_EQ(read_rtu(&p, kUnit - 1), sizeof(RtuRecord));
    std::strcpy(p->unitType, "YD-4");
    platform::CopyToField(p->channel1IpAddress, sizeof p->channel1IpAddress, sim.Address(kUnit));
    p->firmwareVersion[0] = 6;
    RecordBytes(*p)[kChargerFlagsAt] = 1;
    RecordBytes(*p)[kBatteryFlagsAt] = 1;
    ASSERT_EQ(write_rtu(&p, kUnit - 1), sizeof(RtuRecord));
  }
  ActiveSettings->channels[0].mode = kChannelUdp;
  const uint16_t port = testing_support::FreeLoopbackPort(SOCK_DGRAM);
  ActiveSettings->channelPort[0] = port;
  OpenUdpChannel(nullptr, 0);
  ASSERT_EQ(UdpChannelPort(0), port);
  sim.SetStationPort(port);

  const SimBytes poll = BuildSimFrame(link_, kUnit, 901, {12, 5, 0x14, 0x43, 2, 0, 9, 0x25});
  QueueUdpFrameSend(poll.data(), static_cast<uint32_t>(poll.size()), kUnit - 1, 0);
  ASSERT_TRUE(sim.WaitForSent(kUnit, 1));
  auto rec = std::make_unique<RtuRecord>();
  // The test sets unitType but not unitTypeCopy, so "YD-4" in the copy shows that the reply was
  // decoded and stored. Each try advances the test clock and reads the record again, and rec keeps
  // the last read for the checks below.
  ASSERT_TRUE(testing_support::Eventually([&] {
    testing_support::AdvanceAndPump(*clock_, 25);
    RtuRecord* p = rec.get();
    return read_rtu(&p, kUnit - 1) == sizeof(RtuRecord) && platform::FieldText(rec->unitTypeCopy, 20) == "YD-4";
  }));

  // rtu.dat
  const SimBytes reply = Yd4Reply();
  EXPECT_EQ(RecordBytes(*rec)[kBatteryCountAt], 3);
  // The 21 charger bytes run from 65 to 85 and the battery bytes from 86 to 121, three blocks of
  // 12.
  EXPECT_EQ(std::memcmp(RecordBytes(*rec) + kChargerBlockAt, reply.data() + 65, 21), 0);
  EXPECT_EQ(std::memcmp(RecordBytes(*rec) + kBatteryBlockAt, reply.data() + 86, 36), 0);
  EXPECT_EQ(platform::FieldText(rec->statusEntries[1].text, 28), "Fail");
  EXPECT_EQ(rec->ampFailPercent, 25);
  EXPECT_EQ(rec->mapCode, 3u);  // red, no function running
  // polllog.dat
  std::string polllog;
  ASSERT_TRUE(platform::ReadWholeFile(platform::JoinPath(DataFolder, "polllog.dat"), polllog));
  // The whole file is compared, so a second poll entry would fail too. The current is cut to one
  // decimal, not rounded: 03.17 becomes 03.1.
  EXPECT_EQ(polllog, "11.6,03.1,255,003");
  // The system log: communication normal, the poll response, then the amplifier failure.
  std::string log;
  ASSERT_TRUE(platform::ReadWholeFile(platform::JoinPath(DataFolder, "alarmlog.dat"), log));
  std::vector<int> codes;
  for (size_t at = 0; at + kSystemLogRecordSize <= log.size(); at += kSystemLogRecordSize) {
    codes.push_back(static_cast<uint8_t>(log[at + offsetof(SystemLogRecord, eventCode)]));
  }
  const auto response = std::find(codes.begin(), codes.end(), 37);
  ASSERT_NE(response, codes.end());
  // The search starts at the poll response, so an amplifier failure logged before it would not
  // satisfy the check.
  EXPECT_NE(std::find(response, codes.end(), 21), codes.end());
  // The battery and charger CSV logs: a header and their lines.
  EXPECT_EQ(CsvLines(platform::JoinPath(LogFolder, "battery.csv")), 1u + 3u);
  EXPECT_EQ(CsvLines(platform::JoinPath(LogFolder, "charger.csv")), 1u + 1u);
  // The voice-siren log: a header and one line, the date column followed by
  // the voice-siren formatter's 57 cells of the record as the decoder left it.
  const std::vector<std::u16string> yd = Utf16Lines(platform::JoinPath(LogFolder, "rtu_yd.csv"));
  ASSERT_EQ(yd.size(), 2u);
  const std::vector<std::u16string> titles = Cells(yd[0]);
  const std::vector<std::u16string> cells = Cells(yd[1]);
  ASSERT_EQ(titles.size(), 1u + 57u);
  ASSERT_EQ(cells.size(), 1u + 57u);
  std::vector<char16_t> header(kStatusTextBytes / 2, 0), values(kStatusTextBytes / 2, 0);
  // The expected line comes from the registered formatter itself, run on the record just read. The
  // buffers start zeroed because the formatter appends to the text it finds, and the date column
  // is cut from the logged lines before comparing.
  RegisteredStatusFormatter(StatusFormatterSlot::kVoiceSiren)(nullptr, 3, rec.get(), nullptr, header.data(),
                                                              values.data());
  EXPECT_EQ(yd[0].substr(yd[0].find(u'\t') + 1), std::u16string(header.data()));
  EXPECT_EQ(yd[1].substr(yd[1].find(u'\t') + 1), std::u16string(values.data()));
  const auto cell = [&](std::u16string_view title) {
    const auto at = std::find(titles.begin(), titles.end(), title);
    return at == titles.end() ? std::u16string(u"<none>") : cells[at - titles.begin()];
  };
  EXPECT_EQ(cell(u"RTU Number"), u"004");
  EXPECT_EQ(cell(u"Unit Type"), u"YD-4");
  EXPECT_EQ(cell(u"RTU Version"), u"6.0.0.0");
  // State of charge: byte 3 of each battery block as received.
  EXPECT_EQ(cell(u"State of Charge1"), u"89%");
  EXPECT_EQ(cell(u"State of Charge2"), u"101%");
  EXPECT_EQ(cell(u"State of Charge3"), u"113%");
  // With three batteries in the reply the fourth column still exists, but its cell is empty.
  EXPECT_EQ(cell(u"State of Charge4"), u"");
  EXPECT_EQ(cell(u"Power"), u"Pass");
  EXPECT_EQ(cell(u"Battery"), u"Pass");
  EXPECT_EQ(cell(u"Charger"), u"Pass");
  EXPECT_EQ(cell(u"Intrusion"), u"Closed");
  // Only the first four characters are compared, as a status cell can carry a time after its word.
  EXPECT_EQ(cell(u"Amp 01").substr(0, 4), u"Pass");
  EXPECT_EQ(cell(u"Amp 02").substr(0, 4), u"Fail");
  EXPECT_EQ(cell(u"Amp 05"), u"");
}

}  // namespace
