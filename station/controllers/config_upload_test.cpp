#include "station/controllers/config_upload.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "station/controllers/controllers_test_station.h"
#include "station/core/ui_strings.h"
#include "station/link/read_back_tables.h"
#include "tests/support/rename_watch.h"

namespace controllers_test {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(ExpandQuietUpload, CopiesAndRepeatsAfterZeroAndX) {
  struct Case {
    Bytes in;
    Bytes out;
  } cases[] = {
      {{0x00, 0x03, 0x41}, {0x00, 0x00, 0x00, 0x41}},
      {{'x', 0x02, 0x42}, {'x', 'x', 0x42}},
      {{0x00, 0x00, 0x41}, {0x00, 0x41}},  // counts 0 and 1 add nothing
      {{0x00, 0x01, 0x41}, {0x00, 0x41}},
      {{0x41, 0x03}, {0x41, 0x03}},         // only 0x00 and 'x' take a count
      {{0x41, 0x00}, {0x41, 0x00}},         // a count cut off by the end
  };
  for (const Case& c : cases) {
    uint8_t out[16];
    bool cut = true;
    const size_t n = ExpandQuietUpload(c.in.data(), c.in.size(), out, sizeof out, &cut);
    EXPECT_EQ(Bytes(out, out + n), c.out);
    EXPECT_FALSE(cut);
  }
}

TEST(ExpandQuietUpload, NeverWritesAtOrPastItsLimit) {
  const Bytes in = {0x41, 0x00, 0xFF, 0x42};
  uint8_t out[12];
  std::memset(out, 0xEE, sizeof out);
  bool cut = false;
  EXPECT_EQ(ExpandQuietUpload(in.data(), in.size(), out, 10, &cut), 10u);
  EXPECT_TRUE(cut);
  EXPECT_EQ(out[9], 0x00);
  EXPECT_EQ(out[10], 0xEE);
}

// An upload image: entry n (1-based) at its place, everything else zero.
class Image {
 public:
  explicit Image(size_t length) : bytes_(length, 0) {}
  static size_t At(size_t entry) { return entry <= 50 ? 36 * (entry - 1) : 1951 + 36 * (entry - 51); }
  Image& Entry(size_t entry, uint16_t toneA, uint16_t toneB, const std::string& dtmf, const Bytes& program) {
    uint8_t* e = bytes_.data() + At(entry);
    e[0] = static_cast<uint8_t>(toneA >> 8);
    e[1] = static_cast<uint8_t>(toneA);
    e[2] = static_cast<uint8_t>(toneB >> 8);
    e[3] = static_cast<uint8_t>(toneB);
    std::memcpy(e + 4, dtmf.data(), std::min<size_t>(dtmf.size(), 12));
    std::memcpy(e + 16, program.data(), std::min<size_t>(program.size(), 20));
    return *this;
  }
  Bytes& bytes() { return bytes_; }

 private:
  Bytes bytes_;
};

class ConfigUploadTest : public ControllersStation {
 protected:
  void SetUp() override {
    ControllersStation::SetUp();
    ResetConfigUpload();
    window_ = platform::CreateWindowHandle([this](HWND, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
      if (msg == kReadBackMessage && w == 5) {  // the table of RTU 5
        tables_.emplace_back(kProgramEntries);
        std::memcpy(tables_.back().data(), reinterpret_cast<const void*>(l), sizeof(ProgramEntry) * kProgramEntries);
      }
      return 0;
    });
    windows_.push_back(window_);
    SetLinkWindowHandle(LinkWindow::kProgramEntry, window_);
    rec_ = FreshRecord(5);
    std::strcpy(rec_.unitType, "YD-8");
  }
  std::string IniPath() { return data_.File("rtu_temp.ini"); }
  std::u16string Key(const char16_t* key, const char16_t* section = u"RTU 005") {
    return platform::IniStringU16(section, key, u"<none>", IniPath());
  }
  // The keys of a section in file order, as "key=value".
  std::vector<std::string> SectionLines(const char16_t* section = u"RTU 005") {
    char16_t buf[32768];
    platform::GetIniSection(section, buf, sizeof buf, IniPath());
    std::vector<std::string> out;
    for (const char16_t* p = buf; *p != 0; p += std::char_traits<char16_t>::length(p) + 1) {
      out.push_back(platform::U16ToUtf8(p));
    }
    return out;
  }
  // A kind-32 block from RTU source.
  static DecodedLinkFrame Block(uint32_t source, uint16_t offset, bool last, const Bytes& data) {
    Bytes info = {32, static_cast<uint8_t>(offset & 0xFF), static_cast<uint8_t>(offset >> 8),
                  static_cast<uint8_t>(last ? 1 : 0)};
    info.insert(info.end(), data.begin(), data.end());
    return Frame(source, info);
  }
  void Send(uint32_t source, uint16_t offset, bool last, const Bytes& data) {
    DecodedLinkFrame f = Block(source, offset, last, data);
    FamilyDecoders().configBlock(&f, f.infoLength, &rec_);
  }
  void SendQuiet(uint32_t source, const Bytes& expanded) {
    Bytes info = {19};
    for (uint8_t b : expanded) {
      info.push_back(b);
      if (b == 0 || b == 'x') info.push_back(1);
    }
    DecodedLinkFrame f = Frame(source, info);
    FamilyDecoders().configBlockQuiet(&f, f.infoLength, &rec_);
  }
  // Literal bytes as the block code carries them (0xFE doubled).
  static Bytes Coded(const Bytes& plain) {
    Bytes out;
    for (uint8_t b : plain) {
      out.push_back(b);
      if (b == 0xFE) out.push_back(0xFE);
    }
    return out;
  }

  HWND window_ = nullptr;
  RtuRecord rec_{};
  std::vector<std::vector<ProgramEntry>> tables_;
};

TEST_F(ConfigUploadTest, OpcodesBecomeKeysWithTheirTexts) {
  struct Case {
    Bytes program;
    const char* unitType;
    const char* reportedType;
    std::vector<std::string> keys;  // the section after the parse
  } cases[] = {
      {{1, 2, 3, 4, 5, 6, 7}, "YD-8", "",
       {"Code01_Opcode01=00", "Code01_String01=Arm", "Code01_Opcode02=01", "Code01_String02=Disarm",
        "Code01_Opcode03=15", "Code01_String03=Report", "Code01_Opcode04=16", "Code01_String04=Master Reset",
        "Code01_Opcode05=14", "Code01_String05=Cancel", "Code01_Opcode06=11", "Code01_String06=Public Address",
        "Code01_Opcode07=13", "Code01_String07=Quiet Test"}},
      {{0x45, 0x52, 0x10, 0x30, 7, 0x1C, 3, 0x1D}, "YD-8", "",
       {"Code01_Opcode01=09", "Code01_String01=Digital Voice-6", "Code01_Opcode02=09",
        "Code01_String02=Digital Voice-529", "Code01_Opcode03=23", "Code01_String03=Delay-14", "Code01_Opcode04=42",
        "Code01_String04=Repeat Start-3", "Code01_Opcode05=43", "Code01_String05=Repeat End"}},
      {{0xA0, 255, 0xA0, 0, 0xA0, 128, 0xB0, 12}, "YD-8", "",
       {"Code01_Opcode01=22", "Code01_String01=Power Attenuation-00 db", "Code01_Opcode02=22",
        "Code01_String02=Power Attenuation-20 db", "Code01_Opcode03=22", "Code01_String03=Power Attenuation-03 db",
        "Code01_Opcode04=44", "Code01_String04=Ambient Attenuation-12 db"}},
      {{0xA0, 7}, "YDNT-B", "", {"Code01_Opcode01=22", "Code01_String01=Power-7 db"}},
      {{0xC5, 0x14}, "YD-8", "KTW", {"Code01_Opcode01=24", "Code01_String01=Amp / Zone-101000",
                                     "Code01_Opcode02=30", "Code01_String02=Relay 1 On"}},
      {{0xC5, 0x01, 0x80, 0x14}, "YD-8", "YDNT", {"Code01_Opcode01=24", "Code01_String01=Amp / Zone-1000000000000001",
                                                  "Code01_Opcode02=30", "Code01_String02=Relay 1 On"}},
      // 0 after the first opcode and unknown bytes do nothing, but count.
      {{32, 0, 0x7F, 34, 52}, "YD-8", "",
       {"Code01_Opcode01=02", "Code01_String01=Wail", "Code01_Opcode04=04", "Code01_String04=Alternate Wail",
        "Code01_Opcode05=41", "Code01_String05=Relay 4 Latch"}},
  };
  for (const Case& c : cases) {
    std::strcpy(rec_.unitType, c.unitType);
    std::strcpy(rec_.unitTypeCopy, c.reportedType);
    Image image(1951);
    image.Entry(1, 0, 0, "", c.program);
    ParseRtuConfigUpload(image.bytes().data(), &rec_, image.bytes().size());
    EXPECT_EQ(SectionLines(), c.keys) << c.unitType << " " << int(c.program[0]);
  }
}

// Every power level's text, as "%s-%02.0f db" formats its attenuation.
TEST_F(ConfigUploadTest, EveryPowerLevelGivesItsAttenuation) {
  for (unsigned level = 0; level < 256; ++level) {
    Image image(1951);
    image.Entry(1, 0, 0, "", {0xA0, static_cast<uint8_t>(level)});
    ParseRtuConfigUpload(image.bytes().data(), &rec_, image.bytes().size());
    const double db = level == 0 ? 20.0 : std::min(20.0, 10.0 * std::log10(255.0 / level));
    EXPECT_EQ(Key(u"Code01_String01"), platform::FormatW(u"%s-%02.0f db", u_strings[964], db)) << level;
  }
}

TEST_F(ConfigUploadTest, FileIsTheRtuSectionInUtf16Exactly) {
  // Another RTU's section stays; this RTU's old keys go; the selected RTU does not matter.
  ASSERT_TRUE(platform::WriteFileAtomic(IniPath(), std::string("\xFF\xFE", 2)));
  ASSERT_TRUE(platform::WriteIniString(u"RTU 007", u"Code01_Opcode01", u"05", IniPath()));
  ASSERT_TRUE(platform::WriteIniString(u"RTU 005", u"Code09_Opcode01", u"05", IniPath()));
  SelectedRtu = 6;
  Image image(1951);
  image.Entry(1, 0, 0, "", {1, 0x45});
  ParseRtuConfigUpload(image.bytes().data(), &rec_, image.bytes().size());
  const std::u16string text =
      u"[RTU 007]\r\nCode01_Opcode01=05\r\n[RTU 005]\r\nCode01_Opcode01=00\r\nCode01_String01=Arm\r\n"
      u"Code01_Opcode02=09\r\nCode01_String02=Digital Voice-6\r\n";
  std::string expected("\xFF\xFE", 2);
  for (char16_t c : text) {
    expected.push_back(static_cast<char>(c & 0xFF));
    expected.push_back(static_cast<char>(c >> 8));
  }
  std::string bytes;
  ASSERT_TRUE(platform::ReadWholeFile(IniPath(), bytes));
  EXPECT_EQ(bytes, expected);
}

TEST_F(ConfigUploadTest, NewFileStartsWithItsByteOrderMark) {
  Image image(1951);
  image.Entry(1, 0, 0, "", {1});
  ParseRtuConfigUpload(image.bytes().data(), &rec_, image.bytes().size());
  std::string bytes;
  ASSERT_TRUE(platform::ReadWholeFile(IniPath(), bytes));
  ASSERT_GE(bytes.size(), 4u);
  EXPECT_EQ(bytes.substr(0, 4), std::string("\xFF\xFE[\0", 4));
}

TEST_F(ConfigUploadTest, FunctionTableReachesTheWindowDuringTheCall) {
  Image image(1951);
  image.Entry(1, 1234, 0, "12AB#x999", {34, 1});
  image.Entry(2, 0, 0x0309, "123456789ABCDEF", {0x34, 34});
  std::memcpy(image.bytes().data() + 1801, "CAE", 3);
  std::memcpy(image.bytes().data() + 1804, "EVI", 3);
  ParseRtuConfigUpload(image.bytes().data(), &rec_, image.bytes().size());
  ASSERT_EQ(tables_.size(), 1u);
  const std::vector<ProgramEntry>& t = tables_[0];
  EXPECT_STREQ(t[0].entryNumber, "1");
  EXPECT_STREQ(t[0].toneA, "1234");
  EXPECT_STREQ(t[0].toneB, "");
  EXPECT_STREQ(t[0].dtmf, "12AB#");  // 'x' ends the code
  EXPECT_STREQ(t[0].commandText[0], "ALT WAIL");
  EXPECT_STREQ(t[0].commandText[1], "");
  EXPECT_STREQ(t[0].easEvent, "CAE");
  EXPECT_STREQ(t[1].toneB, "777");
  EXPECT_STREQ(t[1].dtmf, "123456789ABC");  // 12 characters at most
  EXPECT_STREQ(t[1].commandText[1], "ALT WAIL");
  EXPECT_STREQ(t[1].easEvent, "EVI");
  // Entry 3 ends the table: numbered, but no keys.
  EXPECT_STREQ(t[2].entryNumber, "3");
  EXPECT_EQ(Key(u"Code03_Opcode01"), u"<none>");
  EXPECT_STREQ(t[3].entryNumber, "");
  EXPECT_EQ(t[0].priority, 0);
}

TEST_F(ConfigUploadTest, ProgramStopsAtItsTwentyBytes) {
  Bytes program(19, 1);
  program.push_back(0x52);  // its operand would be the next entry's first byte
  Image image(1951);
  image.Entry(1, 0, 0, "", program);
  image.Entry(2, 0x1010, 0, "", {2});
  ParseRtuConfigUpload(image.bytes().data(), &rec_, image.bytes().size());
  EXPECT_EQ(Key(u"Code01_Opcode19"), u"00");
  EXPECT_EQ(Key(u"Code01_Opcode20"), u"<none>");
  EXPECT_EQ(Key(u"Code02_String01"), u"Disarm");
  // An image shorter than its entries: nothing read past its length.
  Image shortImage(36 + 20);
  shortImage.Entry(1, 0, 0, "", {1});
  shortImage.Entry(2, 0, 0, "", {1});
  ParseRtuConfigUpload(shortImage.bytes().data(), &rec_, 36 + 20);
  EXPECT_EQ(Key(u"Code01_Opcode01"), u"00");
  EXPECT_EQ(Key(u"Code02_Opcode01"), u"<none>");
}

TEST_F(ConfigUploadTest, FullImageOfTheNewerUnitHasTwoHundredEntriesAndPriorities) {
  rec_.firmwareVersion[0] = 6;
  rec_.firmwareVersion[1] = 2;
  Image image(kFullConfigImageSize);
  for (size_t e = 1; e <= 200; ++e) image.Entry(e, static_cast<uint16_t>(e), 0, "1", {static_cast<uint8_t>(0x40 + e % 16)});
  image.bytes()[kPriorityMarkerOffset] = kPriorityMarker;
  for (size_t i = 0; i < 200; ++i) image.bytes()[kPriorityMarkerOffset + 1 + i] = static_cast<uint8_t>(i % 7);
  // The window that asked for the read-back has staged its RTU: the file is
  // there (a missing one gets its byte-order mark in a write of its own).
  ASSERT_TRUE(platform::WriteFileAtomic(data_.File("rtu_temp.ini"), std::string_view("\xFF\xFE", 2)));
  testing_support::RenameWatch watch(data_.path());
  ParseRtuConfigUpload(image.bytes().data(), &rec_, image.bytes().size());
  EXPECT_EQ(watch.Count("rtu_temp.ini"), 1);  // written once, not per key
  EXPECT_EQ(SectionLines().size(), 200u * 3);
  EXPECT_EQ(Key(u"Code200_String01"), u"Digital Voice-9");
  EXPECT_EQ(Key(u"Code01_Priority"), u"0");
  EXPECT_EQ(Key(u"Code200_Priority"), u"3");
  ASSERT_EQ(tables_.size(), 1u);
  EXPECT_STREQ(tables_[0][199].entryNumber, "200");
  EXPECT_STREQ(tables_[0][199].toneA, "200");
  // Firmware 6.1 has no priority section: the same bytes count 200 entries, no priorities.
  rec_.firmwareVersion[1] = 1;
  ParseRtuConfigUpload(image.bytes().data(), &rec_, image.bytes().size());
  EXPECT_EQ(Key(u"Code200_String01"), u"Digital Voice-9");
  EXPECT_EQ(Key(u"Code01_Priority"), u"0");  // the marker is there: still written
  // A YDNT-B needs minor 3.
  std::strcpy(rec_.unitType, "YDNT-B");
  rec_.firmwareVersion[1] = 2;
  Image exact(7351);  // 200 entries without the section
  for (size_t e = 1; e <= 200; ++e) exact.Entry(e, 1, 0, "", {1});
  ParseRtuConfigUpload(exact.bytes().data(), &rec_, exact.bytes().size());
  EXPECT_EQ(Key(u"Code200_Opcode01"), u"00");
  EXPECT_EQ(Key(u"Code01_Priority"), u"<none>");
}

TEST_F(ConfigUploadTest, NothingSentWithoutAWindow) {
  SetLinkWindowHandle(LinkWindow::kProgramEntry, nullptr);
  Image image(1951);
  image.Entry(1, 0, 0, "", {1});
  ParseRtuConfigUpload(image.bytes().data(), &rec_, image.bytes().size());
  EXPECT_TRUE(tables_.empty());
  EXPECT_EQ(Key(u"Code01_String01"), u"Arm");
}

TEST_F(ConfigUploadTest, BlocksAssembleTheImageAndTheLastParsesOnce) {
  Image image(1951);
  for (size_t e = 2; e <= 50; ++e) image.Entry(e, 0, 0, "", {3});
  image.Entry(1, 0xFE01, 0, "", {1, 2});
  const Bytes& b = image.bytes();
  AwaitReply(6, 5);
  // Offset 0, then 100..1000 with a run for the zero bytes, then 1000.. last.
  Bytes first = Coded(Bytes(b.begin(), b.begin() + 100));
  Send(5, 0, false, first);
  // Bytes 100..115 are zero: a run of 16.
  Bytes middle = {0xFE, 16, 0x00};
  Bytes rest = Coded(Bytes(b.begin() + 116, b.begin() + 1000));
  middle.insert(middle.end(), rest.begin(), rest.end());
  Send(5, 100, false, middle);
  EXPECT_EQ(Count(), 1u);  // an upload goes on
  const Bytes last = Coded(Bytes(b.begin() + 1000, b.end()));
  Send(5, 1000, true, last);
  EXPECT_EQ(Count(), 0u);
  EXPECT_EQ(StatusTexts(1).back(), u"Acked");
  ASSERT_EQ(tables_.size(), 1u);
  EXPECT_STREQ(tables_[0][0].toneA, "65025");
  EXPECT_EQ(Key(u"Code01_String02"), u"Disarm");
  EXPECT_EQ(Key(u"Code50_String01"), u"Report");
  // A repeated last block is not parsed again, nor does it answer a new request.
  Send(5, 1000, true, last);
  EXPECT_EQ(tables_.size(), 1u);
  AwaitReply(6, 5);
  Send(5, 1000, true, last);
  EXPECT_EQ(tables_.size(), 1u);
  EXPECT_EQ(Count(), 1u);
  EXPECT_NE(ErrorLog().find("whose first block was not received"), std::string::npos);
}

TEST_F(ConfigUploadTest, OversizedBlockKeepsOnlyWhatFitsTheBuffer) {
  AwaitReply(6, 5);
  // 49,990 bytes of 0x01 (entries of Arm commands throughout), then a last
  // block of which 10 bytes fit: the image is the whole buffer.
  Bytes runs;
  for (size_t n = 0; n < 49990; n += 255) {
    const size_t count = std::min<size_t>(255, 49990 - n);
    runs.insert(runs.end(), {0xFE, static_cast<uint8_t>(count), 0x01});
  }
  Send(5, 0, false, runs);
  Send(5, 49990, true, Bytes(100, 0x01));
  ASSERT_EQ(tables_.size(), 1u);
  EXPECT_STREQ(tables_[0][199].entryNumber, "200");
  EXPECT_EQ(Key(u"Code200_Opcode20"), u"00");
}

// The image is the bytes received from offset 0 without a gap: a block at or
// past the buffer's end, or past the bytes received so far, is logged and
// dropped, so that the buffer's fill never counts as functions.
TEST_F(ConfigUploadTest, ABlockPastTheReceivedBytesIsDropped) {
  Image image(1951);
  image.Entry(1, 0, 0, "", {1});
  image.Entry(2, 0, 0, "", {2});
  const Bytes& b = image.bytes();
  const auto sendImage = [&] {  // in two blocks: one frame holds at most 1,600 bytes
    Send(5, 0, false, Coded(Bytes(b.begin(), b.begin() + 1000)));
    Send(5, 1000, false, Coded(Bytes(b.begin() + 1000, b.end())));
  };
  for (const uint16_t offset : {uint16_t{0xFFF0}, uint16_t{50000}, uint16_t{1952}, uint16_t{3000}}) {
    SCOPED_TRACE(offset);
    tables_.clear();
    AwaitReply(6, 5);
    sendImage();
    Send(5, offset, false, {0x41, 0x41});
    EXPECT_NE(ErrorLog().find("Configuration block at offset " + std::to_string(offset) + " past the"),
              std::string::npos);
    Send(5, 1951, true, {});
    ASSERT_EQ(tables_.size(), 1u);
    EXPECT_EQ(Count(), 0u);
    EXPECT_EQ(Key(u"Code02_String01"), u"Disarm");
    EXPECT_EQ(Key(u"Code51_Opcode01"), u"<none>");
    EXPECT_STREQ(tables_[0][50].entryNumber, "");
  }
  // A last block past the bytes received is dropped too: nothing is parsed
  // and the request still waits.
  tables_.clear();
  AwaitReply(6, 5);
  sendImage();
  Send(5, 2000, true, {0x41});
  EXPECT_TRUE(tables_.empty());
  EXPECT_EQ(Count(), 1u);
  // A block that overlaps the bytes received is taken (a repeat of a block).
  Send(5, 1000, true, Coded(Bytes(b.begin() + 1000, b.end())));
  ASSERT_EQ(tables_.size(), 1u);
  EXPECT_EQ(Count(), 0u);
}

TEST_F(ConfigUploadTest, AnotherRtusBlocksAreLoggedAndDropped) {
  Image image(1951);
  image.Entry(1, 0, 0, "", {1});
  AwaitReply(6, 5);
  Send(5, 0, false, Coded(Bytes(image.bytes().begin(), image.bytes().begin() + 1000)));
  Send(6, 0, true, {0xFE, 100, 0x01});      // another RTU's upload start
  Send(6, 1000, true, {0xFE, 100, 0x01});   // and its block
  EXPECT_EQ(Count(), 1u);
  EXPECT_TRUE(tables_.empty());
  EXPECT_NE(ErrorLog().find("from RTU 6 that answers no read-configuration request"), std::string::npos);
  Send(5, 1000, true, Coded(Bytes(image.bytes().begin() + 1000, image.bytes().end())));
  ASSERT_EQ(tables_.size(), 1u);
  EXPECT_EQ(Key(u"Code01_String01"), u"Arm");
  EXPECT_EQ(Key(u"Code01_String01", u"RTU 006"), u"<none>");
  // Without an awaited request nothing is taken.
  Send(5, 0, true, Coded(image.bytes()));
  EXPECT_EQ(tables_.size(), 1u);
}

TEST_F(ConfigUploadTest, BlockOfAnUploadNotStartedIsDropped) {
  AwaitReply(6, 5);
  Send(5, 1000, true, {0xFE, 100, 0x01});
  EXPECT_TRUE(tables_.empty());
  EXPECT_EQ(Count(), 1u);
  EXPECT_NE(ErrorLog().find("whose first block was not received"), std::string::npos);
}

TEST_F(ConfigUploadTest, OneFrameUploadAnswersItsRequest) {
  Image image(1951);
  image.Entry(1, 0, 0, "7x", {2, 0});
  AwaitReply(6, 5);
  SendQuiet(6, image.bytes());  // another RTU's: dropped
  EXPECT_TRUE(tables_.empty());
  EXPECT_EQ(Count(), 1u);
  SendQuiet(5, image.bytes());
  EXPECT_EQ(Count(), 0u);
  ASSERT_EQ(tables_.size(), 1u);
  EXPECT_STREQ(tables_[0][0].dtmf, "7");
  EXPECT_EQ(Key(u"Code01_String01"), u"Disarm");
}

TEST_F(ConfigUploadTest, OneFrameUploadIsBoundedToItsBuffer) {
  AwaitReply(6, 5);
  Bytes info = {19};
  for (int i = 0; i < 20; ++i) {
    info.push_back(0);
    info.push_back(200);  // 20 x 200 bytes: more than 2,048
  }
  DecodedLinkFrame f = Frame(5, info);
  FamilyDecoders().configBlockQuiet(&f, f.infoLength, &rec_);
  ASSERT_EQ(tables_.size(), 1u);
  EXPECT_NE(ErrorLog().find("longer than 2048 bytes"), std::string::npos);
}

}  // namespace
}  // namespace controllers_test
