/*
 * Tests the RTU firmware update from single HEX lines up to whole transfers run by the window's
 * timers. The first groups call the free functions directly on generated records and files. The
 * window tests put two recording links in place of the IP server links, queue the answers to
 * message boxes and let time pass with Run(), so that ticks turn into recorded payloads. The
 * results are then read from those payloads, the status lines, the system log and the global poll
 * variables. An answer has to be queued before Send(), because the confirmation is asked inside
 * that call.
 */
#include "station/rtuconfig/firmware_update.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/text.h"
#include "station/core/site_mapping.h"
#include "station/core/system_log_record.h"
#include "station/link/link_encryption.h"
#include "station/link/link_test_station.h"
#include "station/link/outgoing_queue.h"
#include "station/link/polling.h"
#include "station/rtuconfig/firmware_test_support.h"
#include "station/link/rtu_config_handlers.h"
#include "tests/support/scripted_ui.h"

namespace {

using firmware_test::HexFile;
using firmware_test::HexRecord;
using firmware_test::Identifier;
using testing_support::ScriptedUi;

// ---- the HEX check --------------------------------------------------------------

TEST(FirmwareHexTest, ParsesHexDigitsOfBothCasesAndCountsOthersAsZero) {
  EXPECT_EQ(ParseHexByte("A5"), 0xA5);
  EXPECT_EQ(ParseHexByte("a5"), 0xA5);
  // A character that is no hex digit counts 0 but still holds its place: 'G' gives the high digit
  // 0 and '1' the low one, so the byte is 0x01.
  EXPECT_EQ(ParseHexByte("G1"), 0x01);
  EXPECT_EQ(ParseHexNumber("00A0", 4), 0xA0u);
  EXPECT_EQ(ParseHexNumber("fFfF", 4), 0xFFFFu);
  // Three digits with the middle one counted as 0: 1 x 256 + 0 x 16 + 2 = 0x102.
  EXPECT_EQ(ParseHexNumber("1-2", 3), 0x102u);
}

TEST(FirmwareHexTest, ChecksEachLine) {
  const std::string valid = HexRecord(0x1234, 0, {1, 2, 3, 4});
  std::string badSum = valid;
  // Switching between '0' and '1' keeps the last character a hex digit, so only the checksum can
  // make this line invalid.
  badSum.back() = badSum.back() == '0' ? '1' : '0';
  std::string nonHex = valid;
  // Index 10 is the second digit of the first data byte: the colon is at 0, the count at 1-2, the
  // address at 3-6, the type at 7-8, and the data starts at 9.
  nonHex[10] = 'G';
  std::string lower = valid;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // A record of n data bytes takes 11 + 2n characters: colon, count, address, type and checksum
  // are 11. With n = 122 that is 255, the longest line allowed; one byte more gives 257, so no
  // well-formed record has 256.
  const std::string longLine = HexRecord(0, 0, std::vector<uint8_t>(122, 0x11));  // 255 characters
  const std::string tooLong = HexRecord(0, 0, std::vector<uint8_t>(123, 0x11));   // 257
  struct Case {
    const char* what;
    std::string line;
    bool valid;
  } cases[] = {
      {"valid", valid, true},
      {"lower case", lower, true},
      {"end record", ":00000001FF", true},
      {"bad checksum", badSum, false},
      {"a non-hex character", nonHex, false},
      {"count says 5, 4 data bytes", ":05123400010203" + valid.substr(valid.size() - 2), false},
      {"no colon", valid.substr(1), false},
      {"blank", "", false},
      {"cut short", ":0000", false},
      {"255 characters", longLine, true},
      {"257 characters", tooLong, false},
      {"odd length", valid + "0", false},
      {"a segment of the wrong size", HexRecord(0, 2, {0x10}), false},
  };
  for (const Case& c : cases) {
    // Each case starts with a fresh state, so a segment base or identifier bytes found in one line
    // cannot influence the next case.
    FirmwareHexCheck state;
    EXPECT_EQ(CheckFirmwareHexLine(c.line.data(), c.line.size(), 5, state), c.valid) << c.what;
  }
  // Guards the boundary case above: if the helper built a line of another length, the
  // 255-character case would no longer test the limit.
  ASSERT_EQ(longLine.size(), 255u);
}

TEST(FirmwareHexTest, ASegmentRecordAtAddressZeroSetsTheBase) {
  FirmwareHexCheck state;
  // The two data bytes are read high byte first, so 0x12, 0x34 become the base 0x1234.
  const std::string segment = HexRecord(0, 2, {0x12, 0x34});
  ASSERT_TRUE(CheckFirmwareHexLine(segment.data(), segment.size(), 5, state));
  EXPECT_EQ(state.segmentBase, 0x1234u);
  // A segment record at an address other than 0 is still a valid line, but it leaves the base
  // alone. The same state is passed on, so the base must remain 0x1234 and not become 1.
  const std::string elsewhere = HexRecord(0x10, 2, {0x00, 0x01});
  ASSERT_TRUE(CheckFirmwareHexLine(elsewhere.data(), elsewhere.size(), 5, state));
  EXPECT_EQ(state.segmentBase, 0x1234u);
}

// A file of 120 lines with the identifier placed as the case says.
std::string FileWith(int type, const std::vector<std::string>& head) {
  std::string file;
  for (const std::string& line : head) file += line + "\r\n";
  // The generated file has its identifier in the first line, which is cut off here. The 119 lines
  // left are enough for the 100-line minimum even when head is empty, so the cases are decided by
  // the identifier alone.
  const std::string rest = HexFile(120, type);
  return file + rest.substr(rest.find('\n') + 1);  // the filler without its own identifier line
}

TEST(FirmwareHexTest, TheWholeIdentifierMustBeAtTheImageAddress) {
  std::vector<uint8_t> id5 = Identifier(5);
  std::vector<uint8_t> id3 = Identifier(3);
  std::vector<uint8_t> wrong = id5;
  // The identifier is compared over all 16 bytes, its closing NUL included, so a difference in the
  // last byte alone must fail the file.
  wrong[15] = 'X';  // no NUL at the end
  // The halves go to 0xA0-0xA7 and 0xA8-0xAF. Only when both are present are all 16 bits of
  // identifierFound set.
  const std::vector<uint8_t> first(id5.begin(), id5.begin() + 8);
  const std::vector<uint8_t> second(id5.begin() + 8, id5.end());
  // In the segment cases the base is 1, which adds 1 x 16 = 0x10 to each record address. A record
  // at 0x90 therefore lands on 0xA0 and matches, while one at 0xA0 lands on 0xB0 and misses. The
  // closing segment record sets the base back to 0 before the filler lines follow.
  struct Case {
    const char* what;
    int type;
    std::vector<std::string> head;
    bool valid;
  } cases[] = {
      {"at 0xA0", 5, {HexRecord(0xA0, 0, id5)}, true},
      {"at 0xF0 for YDNT-B", 3, {HexRecord(0xF0, 0, id3)}, true},
      {"YDNT-B's at 0xA0", 3, {HexRecord(0xA0, 0, id3)}, false},
      {"wrong last byte", 5, {HexRecord(0xA0, 0, wrong)}, false},
      {"another type's", 8, {HexRecord(0xA0, 0, id5)}, false},
      {"missing", 5, {}, false},
      {"spanning two records", 5, {HexRecord(0xA0, 0, first), HexRecord(0xA8, 0, second)}, true},
      {"half of it", 5, {HexRecord(0xA0, 0, first)}, false},
      {"inside a record that starts earlier", 5,
       {HexRecord(0x98, 0, {1, 2, 3, 4, 5, 6, 7, 8}), HexRecord(0xA0, 0, id5)}, true},
      {"behind a non-zero segment, at its absolute address", 5,
       {HexRecord(0, 2, {0x00, 0x01}), HexRecord(0x90, 0, id5), HexRecord(0, 2, {0, 0})}, true},
      {"behind a non-zero segment, at the record address only", 5,
       {HexRecord(0, 2, {0x00, 0x01}), HexRecord(0xA0, 0, id5), HexRecord(0, 2, {0, 0})}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckFirmwareFile(FileWith(c.type, c.head), c.type).valid, c.valid) << c.what;
  }
}

// With CR LF, 100 lines of 45 bytes are 4,500 bytes, which is 17.6 chunks and so 18. With
// one-character line ends they are 4,400 bytes, 17.2 chunks, and again 18. The file of more than
// 10,000 lines shows that late lines are checked as strictly as early ones.
TEST(FirmwareHexTest, FilesNeedAHundredValidLinesAndNoBlankOne) {
  struct Case {
    const char* what;
    std::string file;
    bool valid;
    uint32_t chunks;
  } cases[] = {
      {"99 lines", HexFile(99, 5), false, 0},
      {"100 lines", HexFile(100, 5), true, 18},  // 4,500 bytes
      {"a blank line after the end record", HexFile(100, 5) + ":00000001FF\r\n\r\n", false, 0},
      {"the end record without a line end", HexFile(100, 5) + ":00000001FF", true, 18},
      {"LF line ends", HexFile(100, 5, "\n"), true, 18},
      {"CR line ends", HexFile(100, 5, "\r"), true, 18},
      {"a bad line past line 10,000", HexFile(10001, 5) + ":00000001FE\r\n", false, 0},
      {"empty", "", false, 0},
  };
  for (const Case& c : cases) {
    const FirmwareFileCheck check = CheckFirmwareFile(c.file, 5);
    EXPECT_EQ(check.valid, c.valid) << c.what;
    // The chunk count is compared for valid files only; the 0 in the other cases is not checked.
    if (c.valid) EXPECT_EQ(check.chunks, c.chunks) << c.what;
  }
}

// n lines of 43 characters, b of them ended by LF alone, the others by CR LF.
std::string SizedFile(uint32_t lines, uint32_t lfLines) {
  // The size comes to 45 bytes a line less one for each LF line. That lets a caller hit an exact
  // byte count, which CR LF lines alone could reach only in steps of 45.
  std::string file = HexFile(lines - lfLines, 5);
  // One line more than needed is generated, because its first line, a second identifier line, is
  // dropped again below.
  const std::string more = HexFile(lfLines + 1, 5, "\n");
  return file + more.substr(more.find('\n') + 1);
}

TEST(FirmwareHexTest, AFileOfMoreThan2048ChunksIsRefusedWhole) {
  // 11,651 x 45 = 524,295 bytes, less 7 for the LF lines = 524,288, exactly 2,048 chunks of 256.
  const std::string full = SizedFile(11651, 7);
  ASSERT_EQ(full.size(), kFirmwareMaxBytes);
  const FirmwareFileCheck check = CheckFirmwareFile(full, 5);
  EXPECT_TRUE(check.valid);
  EXPECT_EQ(check.chunks, 2048u);
  // One LF line fewer adds a single byte, the smallest excess there can be. The lines themselves
  // are all valid, so only the size can refuse the file.
  const std::string over = SizedFile(11651, 6);
  ASSERT_EQ(over.size(), kFirmwareMaxBytes + 1);  // 2,049 chunks
  EXPECT_FALSE(CheckFirmwareFile(over, 5).valid);
}

// ---- types and packets -----------------------------------------------------------

TEST(FirmwareTypeTest, ListsByUnitTypeAndMajorVersion) {
  // An empty list means that no type accepts the unit: a major version that falls between two
  // ranges, an unknown unit type, or one that differs only in upper and lower case.
  struct Case {
    const char* unitType;
    uint8_t major;
    std::vector<int> types;
  } cases[] = {
      {"Orvalent-NX400", 2, {0}},    {"Orvalent-NX400", 3, {1}},  {"Orvalent-NX400", 4, {}},
      {"Orvalent-NX400", 5, {2}},    {"Orvalent-NX400", 9, {2}},  {"YDNT-B", 4, {3}},
      {"YDNT-B", 5, {4}},            {"Orvalent-NX", 4, {5}},     {"Orvalent-NX", 5, {6}},
      {"Orvalent-NX", 6, {7}},       {"Orvalent-NXBRU", 0, {8}},  {"Orvalent-NXBRU", 7, {10}},
      {"Orvalent-PA", 5, {12}},      {"Orvalent-NX35", 0, {14}},  {"Orvalent-NX35", 200, {14}},
      {"orvalent-nx", 4, {}},        {"KTW 3917", 6, {}},
  };
  for (const Case& c : cases) {
    RtuRecord rec;
    // The zeroed record ends the copied unit type with NUL and leaves the fields not set here at
    // 0.
    std::memset(&rec, 0, sizeof rec);
    std::strcpy(rec.unitType, c.unitType);
    rec.firmwareVersion[0] = c.major;
    std::vector<int> listed;
    // All types are tried, not just the expected one, so two types claiming the same unit would
    // show up as an extra entry.
    for (int t = 0; t < kFirmwareTypeCount; ++t) {
      if (FirmwareTypeLists(t, rec)) listed.push_back(t);
    }
    // The version is a uint8_t, which a stream would print as a character; the conversion to int
    // prints it as a number.
    EXPECT_EQ(listed, c.types) << c.unitType << " " << int{c.major};
  }
  // A number outside 0..14 falls back to type 5 instead of indexing past the table.
  EXPECT_STREQ(FirmwareTypeAt(99).comboText, "Orvalent-NX");
}

TEST(FirmwarePacketTest, ChunksArePaddedAndTheEndPacketSizeFieldFollowsTheType) {
  // Chunk 0 takes 256 of the 300 bytes, so chunk 1 holds 44. Behind the 2-byte chunk number they
  // fill packet bytes 2 to 45, and the 0xFF padding starts at 46.
  const std::string file(300, 'x');
  uint8_t packet[kFirmwarePacketBytes];
  MakeFirmwarePacket(file, 1, packet);
  EXPECT_EQ(packet[0], 1);
  EXPECT_EQ(packet[1], 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(packet + 2), 44), std::string(44, 'x'));
  for (size_t i = 46; i < kFirmwarePacketBytes; ++i) ASSERT_EQ(packet[i], 0xFF) << i;

  for (int type : {0, 1, 2, 5, 14}) {
    uint8_t end[kFirmwarePacketBytes];
    // The size needs more than 16 bits on purpose. The 2-byte field carries its low half, 0x3A5C,
    // as 5C 3A; the 4-byte field adds 01 00.
    const size_t n = MakeFirmwareEndPacket(53, 0x00013A5C, type, end);
    const std::vector<uint8_t> got(end, end + n);
    if (type <= 1) {
      EXPECT_EQ(got, (std::vector<uint8_t>{0xA5, 0xA5, 53, 0, 0x5C, 0x3A})) << type;
    } else {
      EXPECT_EQ(got, (std::vector<uint8_t>{0xA5, 0xA5, 53, 0, 0x5C, 0x3A, 0x01, 0x00})) << type;
    }
  }
  // The division drops the remainder: 13,500 / 8,333 gives 1, so 91 seconds, while 8,332 stays one
  // byte short of the first extra second.
  EXPECT_EQ(FirmwareWaitTotal(13500), 91u);
  EXPECT_EQ(FirmwareWaitTotal(8332), 90u);
}

// ---- the window's update ------------------------------------------------------------

// The IP server links as the test sets them: two windows that record each
// 'F' payload with the destinations it went to.
struct FakeLinks {
  // The destinations are copied at the moment of sending, so a later change of the current list
  // does not alter what a recorded packet shows.
  struct Sent {
    uint32_t link;
    std::vector<uint8_t> payload;
    std::vector<uint16_t> destinations;
  };
  int32_t state[2] = {1, 1};
  HWND window[2] = {nullptr, nullptr};
  std::vector<uint16_t> destinations;
  std::vector<Sent> sent;
  // Sends that close a link's window: link, after how many packets to it.
  int dropLink = -1;
  size_t dropAfter = 0;
};
// The link calls are plain function pointers, so the lambdas below cannot capture the fixture and
// reach its links through this pointer. It is set in SetUp() before an update exists and cleared
// in TearDown().
FakeLinks* g_links = nullptr;

const FirmwareLinkCalls kFakeCalls{
    .linkState = [](uint32_t link) { return g_links->state[link]; },
    .linkWindow = [](uint32_t link) { return g_links->window[link]; },
    .setFileDestinations =
        [](const uint16_t* numbers, uint32_t count) { g_links->destinations.assign(numbers, numbers + count); },
    .sendFile =
        [](HWND window, const uint8_t* payload, uint32_t length) {
          // A window other than that of link 0 is counted as link 1.
          const uint32_t link = window == g_links->window[0] ? 0 : 1;
          g_links->sent.push_back({link, {payload, payload + length}, g_links->destinations});
          if (g_links->dropLink == static_cast<int>(link)) {
            size_t toLink = 0;
            for (const auto& s : g_links->sent) toLink += s.link == link;
            // The packet that reaches the limit is still recorded; the link reads as offline only
            // from the next linkState call on. State 3 is neither of the two online states.
            if (toLink >= g_links->dropAfter) g_links->state[link] = 3;
          }
        },
};

class RecordingView : public FirmwareUpdateView {
 public:
  void ListsChanged() override { ++lists; }
  void StatusCleared() override { ++cleared; }
  void StatusAdded() override { ++added; }
  void ProgressChanged() override { ++progress; }
  int lists = 0, cleared = 0, added = 0, progress = 0;
};

// The fixture owns the window, the fake links and the view, and the update keeps pointers to them.
// A test calls Open() or Prepare() to create the update, so it can first change records, ini
// entries or link states that the opening reads.
class FirmwareUpdateTest : public link_test::LinkStation {
 protected:
  void SetUp() override {
    LinkStation::SetUp();
    // The two bytes are the UTF-16 little-endian byte order mark: the file starts as empty Unicode
    // text.
    ASSERT_TRUE(platform::WriteFileAtomic(data_.File("rtu.ini"), "\xFF\xFE"));
    // The log starts empty, so Events() returns only what the test itself has logged.
    ASSERT_TRUE(platform::WriteFileAtomic(data_.File("alarmlog.dat"), ""));
    base_->broadcastRetryDelay = 10;
    g_links = &links_;
    // The link windows need no behaviour of their own; the fake send only compares their handles
    // to tell the links apart.
    for (HWND& w : links_.window) w = platform::CreateWindowHandle([](HWND, UINT, WPARAM, LPARAM) { return LRESULT{1}; });
    window_ = platform::CreateWindowHandle([this](HWND, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
      // The window is created before the update and outlives it, so messages that arrive outside
      // the update's lifetime have to be answered without it.
      return update_ != nullptr ? update_->Handle(msg, w, l) : 0;
    });
    // Major version 4 puts these three in type 5, the type listed on opening. RTU 9 with major
    // version 6 belongs to type 7 and must stay out of that list.
    for (uint32_t n : {3u, 5u, 7u}) Unit(n, "Orvalent-NX", 4);
    Unit(9, "Orvalent-NX", 6);
    RegisterFirmwareLinkHandlers();
  }
  void TearDown() override {
    // The update goes first, while its window, the links and the station it may still use are in
    // place.
    update_.reset();
    ResetRtuConfigReplyHandlers();
    platform::DestroyWindowHandle(window_);
    for (HWND w : links_.window) platform::DestroyWindowHandle(w);
    g_links = nullptr;
    LinkStation::TearDown();
  }
  void Unit(uint32_t n, const char* type, uint8_t major) {
    EditRecord(n, [&](RtuRecord& r) {
      platform::CopyToField(r.unitType, sizeof r.unitType, type);
      r.firmwareVersion[0] = major;
    });
  }
  void Open() {
    // When a test opens a second time, the new update is constructed first, the old one is then
    // destroyed, and Open() runs last. The old object's end therefore cannot undo what the new
    // Open() has set up.
    update_ = std::make_unique<FirmwareUpdate>(window_, &kFakeCalls, &view_);
    update_->Open();
  }
  // Opens the window with RTUs 3, 5 and 7 selected and the file in place.
  void Prepare(const std::string& file) {
    Open();
    ASSERT_TRUE(platform::WriteFileAtomic(data_.File("image.hex"), file));
    // Setting the path directly avoids the file dialog of SelectFile(). The file is already on
    // disk, since Send() is what reads it.
    update_->SetPath(data_.File("image.hex"));
    update_->AddAll();
  }
  // Send, answered OK; then the packet timer runs until the transfer ends.
  void SendAndRun(uint64_t ms = 5000) {
    // Without a queued OK the confirmation would not start the transfer. The default 5 seconds
    // leave room for about 166 ticks of 30 ms, and the 300-line file needs 54.
    ui_.Queue(ScriptedUi::Answer::Button(IDOK));
    update_->Send();
    Run(ms);
  }
  std::vector<FakeLinks::Sent> SentTo(uint32_t link) {
    std::vector<FakeLinks::Sent> out;
    for (const auto& s : links_.sent) {
      if (s.link == link) out.push_back(s);
    }
    return out;
  }
  // (event code, source) of the system log's records.
  std::vector<std::pair<int, std::string>> Events() {
    std::string bytes;
    platform::ReadWholeFile(data_.File("alarmlog.dat"), bytes);
    std::vector<std::pair<int, std::string>> out;
    // A partial record at the end of the file is left out.
    for (size_t at = 0; at + kSystemLogRecordSize <= bytes.size(); at += kSystemLogRecordSize) {
      SystemLogRecord rec;
      std::memcpy(&rec, bytes.data() + at, sizeof rec);
      out.push_back({rec.eventCode, platform::FieldText(rec.source, sizeof rec.source)});
    }
    return out;
  }
  std::vector<std::u16string> Boxes() {
    std::vector<std::u16string> out;
    for (const auto& q : ui_.Questions()) out.push_back(q.text);
    return out;
  }
  // The image the data packets carry, deciphered with the legacy key and put in order.
  static std::string Reassembled(const std::vector<FakeLinks::Sent>& sent) {
    std::string image;
    for (const auto& s : sent) {
      // Only data packets have 258 bytes, so the end packet of 6 or 8 bytes is skipped.
      if (s.payload.size() != kFirmwarePacketBytes) continue;
      // The chunk number is read as it stands, because only the 256 bytes behind it are
      // enciphered.
      const size_t chunk = s.payload[0] | (s.payload[1] << 8);
      std::string body;
      for (size_t i = 0; i < kFirmwareChunkBytes; ++i) {
        // The key position is the byte's place within its own chunk. It starts again at 0 in each
        // packet, so a packet can be deciphered without those before it.
        body += static_cast<char>(s.payload[2 + i] ^ link_test::TestKeyByte(i));
      }
      // The image grows with NUL bytes, so a chunk that never arrived leaves a gap that the
      // comparison with the file reveals.
      if (image.size() < (chunk + 1) * kFirmwareChunkBytes) image.resize((chunk + 1) * kFirmwareChunkBytes);
      image.replace(chunk * kFirmwareChunkBytes, kFirmwareChunkBytes, body);
    }
    return image;
  }

  FakeLinks links_;
  ScriptedUi ui_;
  RecordingView view_;
  HWND window_ = nullptr;
  std::unique_ptr<FirmwareUpdate> update_;
};

TEST_F(FirmwareUpdateTest, ListsTheRtusOfTheTypeByVirtualNumberAndName) {
  // The name is written before the window opens, since the list is filled then. RTUs without an
  // entry show the station's default name.
  ASSERT_TRUE(platform::WriteIniString(u"RTU 005", u"Name", u"Harbour", data_.File("rtu.ini")));
  Open();
  EXPECT_EQ(LinkWindowHandle(LinkWindow::kFirmwareUpdate), window_);
  EXPECT_EQ(update_->type(), 5);
  EXPECT_EQ(update_->sites(), (std::vector<std::u16string>{u"003 RTU 003 Name", u"005 Harbour", u"007 RTU 007 Name"}));
  update_->SelectType(7);
  EXPECT_EQ(update_->sites(), (std::vector<std::u16string>{u"009 RTU 009 Name"}));
  update_->SelectType(5);
  // Rows are added in the order given, not in list order, and the repeated row 2 is added once.
  update_->AddSelected({2, 0, 2});
  EXPECT_EQ(update_->selected(), (std::vector<std::u16string>{u"007 RTU 007 Name", u"003 RTU 003 Name"}));
  update_->Remove(0);
  EXPECT_EQ(update_->selected(), (std::vector<std::u16string>{u"003 RTU 003 Name"}));
  // RTU 3 is already selected and must not be doubled, so the count is 3 and not 4.
  update_->AddAll();
  EXPECT_EQ(update_->selected().size(), 3u);
  update_->RemoveAll();
  EXPECT_TRUE(update_->selected().empty());
  update_->Destroy();
  EXPECT_EQ(LinkWindowHandle(LinkWindow::kFirmwareUpdate), nullptr);
}

TEST_F(FirmwareUpdateTest, GroupAddressesAreListedOnlyWithTheExtendedRange) {
  FillStation(320);
  // The numbers lie on both sides of the limits: 300 and 316 are the ends of the range that is
  // hidden without the extended setting, 299 and 317 its nearest neighbours.
  for (uint32_t n : {299u, 300u, 316u, 317u}) Unit(n, "Orvalent-NX35", 1);
  for (uint8_t extended : {0, 1}) {
    base_->extendedRange = extended;
    Open();
    update_->SelectType(14);
    std::vector<std::u16string> numbers;
    // An entry begins with the three-digit virtual number, which is all that matters here.
    for (const auto& s : update_->sites()) numbers.push_back(s.substr(0, 3));
    if (extended == 0) {
      EXPECT_EQ(numbers, (std::vector<std::u16string>{u"299", u"317"}));
    } else {
      EXPECT_EQ(numbers, (std::vector<std::u16string>{u"299", u"300", u"316", u"317"}));
    }
  }
}

TEST_F(FirmwareUpdateTest, SendsTheCheckedFileInChunksThroughTheFirstOnlineLink) {
  const std::string file = HexFile(300, 5);  // 300 lines of 43 characters
  ASSERT_EQ(file.size(), 13500u);
  links_.state[0] = 3;  // link 1 offline, link 2 online
  Prepare(file);
  ui_.Queue(ScriptedUi::Answer::Button(IDOK));
  update_->Send();
  EXPECT_EQ(update_->waitTotal(), 91u);
  EXPECT_EQ(update_->countdown(), 91u);
  EXPECT_FALSE(update_->buttonsEnabled());
  EXPECT_FALSE(update_->CanClose());
  // Moving the start of the next poll cycle a minute ahead keeps polling off the link while the
  // packets go out.
  EXPECT_EQ(PollCycleStart, UnixTimeNow() + 60);
  EXPECT_EQ(RepollCount, 255);
  // The three flags add up to 3, one for each destination whose answer is now awaited.
  EXPECT_EQ(PollReplyState[3] + PollReplyState[5] + PollReplyState[7], 3);
  // Twenty ticks of 30 ms take 600 ms. The 5 ms of slack let the twentieth fire and stay well
  // short of the next one at 630 ms.
  Run(30 * 20 + 5);
  EXPECT_EQ(links_.sent.size(), 20u);
  // The status counts blocks from 1, so block 20 is the packet with chunk number 19.
  EXPECT_EQ(update_->statusLines().back(), u"Sending Block 20");
  Run(3000);

  const auto toLink2 = SentTo(1);
  // 13,500 / 256 = 52.7, so 53 chunks are needed.
  ASSERT_EQ(toLink2.size(), 54u);  // 53 chunks and the end packet
  for (const auto& s : toLink2) EXPECT_EQ(s.destinations, (std::vector<uint16_t>{3, 5, 7}));
  std::string image = Reassembled(toLink2);
  ASSERT_EQ(image.size(), 53u * 256);
  EXPECT_EQ(image.substr(0, file.size()), file);
  // 53 x 256 = 13,568, so the last chunk ends in 68 bytes of padding.
  EXPECT_EQ(image.substr(file.size()), std::string(53 * 256 - file.size(), '\xFF'));
  // 53 is the chunk count; BC 34 00 00 is 0x34BC = 13,500, the file size and not the padded one.
  EXPECT_EQ(toLink2.back().payload, (std::vector<uint8_t>{0xA5, 0xA5, 53, 0, 0xBC, 0x34, 0, 0}));
  // The end packet also goes to the offline link's window.
  const auto toLink1 = SentTo(0);
  ASSERT_EQ(toLink1.size(), 1u);
  EXPECT_EQ(toLink1[0].payload, toLink2.back().payload);

  EXPECT_EQ(update_->statusLines().back(), u"Update Sent: image.hex");
  EXPECT_EQ(Events(), (std::vector<std::pair<int, std::string>>{{73, "003"}, {73, "005"}, {73, "007"}}));
  // The hold was renewed when the last packet went out. The range allows for the seconds of the
  // run that passed after it.
  EXPECT_GE(PollCycleStart, UnixTimeNow() + 57);  // held for a minute after the last packet
  EXPECT_LE(PollCycleStart, UnixTimeNow() + 60);
  EXPECT_FALSE(update_->CanClose());                  // the wait goes on
  EXPECT_GT(view_.progress, 1);
  const uint32_t before = update_->progress();
  Run(2000);
  EXPECT_GT(update_->progress(), before);  // the bar moves
}

// Send() has to finish its checks and get the confirmation before it changes anything shared. Each
// refusal is therefore checked against the destinations, the poll variables and the sent packets,
// not just against its message.
TEST_F(FirmwareUpdateTest, RefusalsLeaveTheDestinationsPollFlagsAndMapsAsTheyWere) {
  const std::string good = HexFile(120, 5);
  struct Case {
    const char* what;
    std::string file;
    bool path;
    bool linksOnline;
    std::u16string box;  // empty: the confirmation, answered Cancel
  } cases[] = {
      {"no file", good, false, true, u"No file selected!"},
      {"both links offline", good, true, false, u"Plexnote: Disconnected"},
      {"99 lines", HexFile(99, 5), true, true, u"Invalid firmware file"},
      {"another type's identifier", HexFile(120, 8), true, true, u"Invalid firmware file"},
      {"too large", std::string(kFirmwareMaxBytes + 1, ':'), true, true, u"Invalid firmware file"},
      {"cancelled", good, true, true, u""},
  };
  for (const Case& c : cases) {
    // Keeps the two windows and resets the rest, so packets, destinations and offline states of
    // the case before do not carry over.
    links_ = FakeLinks{.window = {links_.window[0], links_.window[1]}};
    if (!c.linksOnline) links_.state[0] = links_.state[1] = 3;
    PollReplyState[3] = 0;
    PollCycleStart = 0;
    RepollCount = 0;
    Prepare(c.file);
    if (!c.path) update_->SetPath("");
    // The scripted boxes pile up over all cases, so each case counts from the number already
    // asked.
    const size_t asked = ui_.Questions().size();
    update_->Send();
    // A second is enough for some 33 packet ticks, so a transfer started by mistake would leave
    // packets to find.
    Run(1000);
    const auto questions = ui_.Questions();
    ASSERT_EQ(questions.size(), asked + 1) << c.what;
    if (!c.box.empty()) EXPECT_EQ(questions.back().text, c.box) << c.what;
    // The second button, Cancel, is the default: pressing Enter by reflex does not start an
    // update.
    if (c.box.empty()) EXPECT_EQ(questions.back().flags, MB_OKCANCEL | MB_ICONSTOP | MB_DEFBUTTON2 | MB_SYSTEMMODAL);
    EXPECT_TRUE(links_.sent.empty()) << c.what;
    EXPECT_TRUE(links_.destinations.empty()) << c.what;
    EXPECT_EQ(PollReplyState[3], 0) << c.what;
    EXPECT_EQ(PollCycleStart, 0) << c.what;
    EXPECT_EQ(RepollCount, 0) << c.what;
    EXPECT_TRUE(update_->CanClose()) << c.what;
  }
}

TEST_F(FirmwareUpdateTest, TakesAtMost255Destinations) {
  FillStation(300);
  // 256 units are one more than the limit. Major version 1 also moves RTU 9 into type 5, so no
  // number is left out of the list.
  for (uint32_t n = 1; n <= 256; ++n) Unit(n, "Orvalent-NX", 1);
  Prepare(HexFile(120, 5));
  ASSERT_EQ(update_->selected().size(), 256u);
  update_->Send();
  EXPECT_EQ(Boxes(), (std::vector<std::u16string>{u"Number of selected sites must be between 1 and 255!"}));
  EXPECT_EQ(ui_.Questions()[0].flags, MB_OK | MB_ICONEXCLAMATION);
  // Row 255 is the last one, RTU 256. What remains is 1 to 255, exactly the limit.
  update_->Remove(255);
  SendAndRun(20000);
  ASSERT_FALSE(links_.sent.empty());
  EXPECT_EQ(links_.sent[0].destinations.size(), 255u);
  EXPECT_EQ(links_.sent[0].destinations.back(), 255u);
}

TEST_F(FirmwareUpdateTest, BothLinksGoingOfflineMidWayStopsWithoutEndPacketOrEvent) {
  links_.state[0] = 3;
  links_.dropLink = 1;
  // Link 0 is offline from the start, so after the tenth packet the next tick finds no online link
  // at all.
  links_.dropAfter = 10;
  Prepare(HexFile(300, 5));
  SendAndRun();
  EXPECT_EQ(links_.sent.size(), 10u);
  // Only full data packets may be there: an end packet would tell the units that an incomplete
  // image was finished.
  for (const auto& s : links_.sent) EXPECT_EQ(s.payload.size(), kFirmwarePacketBytes);
  EXPECT_EQ(Boxes().back(), u"Plexnote: Disconnected");
  EXPECT_TRUE(Events().empty());
  EXPECT_TRUE(update_->CanClose());
  EXPECT_TRUE(update_->buttonsEnabled());
  // The hold is taken back at once instead of running out after a minute, so polling can resume.
  EXPECT_EQ(PollCycleStart, 0);  // the hold is released
}

TEST_F(FirmwareUpdateTest, APacketThatCannotBeEncipheredStopsTheTransfer) {
  ASSERT_TRUE(platform::WriteIniString(kEncryptionSection, kKeyKey, "", MainIniPath()));
  Prepare(HexFile(120, 5));
  SendAndRun();
  // A packet that fails to be enciphered is not sent in plain form instead, and no end packet
  // follows it.
  EXPECT_TRUE(links_.sent.empty());
  EXPECT_TRUE(Events().empty());
  EXPECT_TRUE(update_->CanClose());
  std::string log;
  // The message is searched for in all log files of the folder, so the test does not depend on a
  // file name.
  for (const std::string& f : platform::ListFiles(logs_.path(), "*.log")) {
    std::string bytes;
    platform::ReadWholeFile(logs_.File(f), bytes);
    log += bytes;
  }
  EXPECT_NE(log.find("firmware packet cannot be enciphered"), std::string::npos);
}

TEST_F(FirmwareUpdateTest, ADestroyedWindowStopsAndReleasesTheHold) {
  Prepare(HexFile(300, 5));
  ui_.Queue(ScriptedUi::Answer::Button(IDOK));
  update_->Send();
  Run(30 * 5 + 5);
  ASSERT_EQ(links_.sent.size(), 5u);
  update_->Destroy();
  // The window handle still exists and still forwards its messages to the update, so 3 seconds
  // without a sixth packet show that Destroy() itself ended the sending.
  Run(3000);
  EXPECT_EQ(links_.sent.size(), 5u);
  EXPECT_EQ(PollCycleStart, 0);
  EXPECT_TRUE(Events().empty());
  EXPECT_EQ(LinkWindowHandle(LinkWindow::kFirmwareUpdate), nullptr);
}

TEST_F(FirmwareUpdateTest, VersionReportsEndTheWaitAndSilentUnitsFailAfterTheHold) {
  std::string mapping;  // RTU n is virtual n + 100
  // n + 100 runs from 101 to 612, so each entry has three digits and the whole file 512 x 3 =
  // 1,536 characters. The offset of 100 makes virtual and real numbers differ, which exposes any
  // place that shows the wrong one.
  for (uint32_t n = 1; n <= 512; ++n) mapping += std::to_string((n + 100) % 1000 + (n + 100 >= 1000 ? 100 : 0));
  ASSERT_EQ(mapping.size(), kSiteMappingSize);
  ASSERT_TRUE(platform::WriteFileAtomic(data_.File("mapping.dat"), mapping));
  Prepare(HexFile(120, 5));
  SendAndRun();
  ASSERT_EQ(update_->statusLines().back(), u"Update Sent: image.hex");
  // The wait must still be long here; otherwise the countdown of 1 checked below could come from
  // time running out and not from the report.
  ASSERT_GT(update_->countdown(), 2u);

  // This is a copy, so the version written by the handler below does not reach the station's
  // record.
  RtuRecord rec = Record(7);
  const uint8_t info[5] = {15, 5, 1, 0, 12};
  RtuConfigReplies().recordFirmwareVersion(7, info, &rec);
  EXPECT_EQ(std::vector<uint8_t>(rec.firmwareVersion, rec.firmwareVersion + 4), (std::vector<uint8_t>{5, 1, 0, 12}));
  EXPECT_EQ(update_->statusLines().back(), u"RTU 107: 5.1.0.12");
  EXPECT_EQ(Events().back().first, 74);
  // One report is enough to cut the wait to its last second, although RTUs 3 and 5 have not
  // answered. The next second tick then ends it and fills the bar.
  EXPECT_EQ(update_->countdown(), 1u);
  Run(1000);
  EXPECT_EQ(update_->countdown(), 0u);
  EXPECT_TRUE(update_->buttonsEnabled());
  EXPECT_EQ(update_->progress(), update_->waitTotal());
  EXPECT_TRUE(update_->CanClose());

  // RTUs 3 and 5 stay silent: after the hold and the cycle the poll cycle marks them.
  PollReplyState[7] = 0;  // the reply's frame cleared its flag
  // The test's own timer runs the poll cycle check, which the update does not call itself. The 75
  // seconds that follow cover the one-minute hold and the cycle after it.
  SetTimer(mainWindow_, 5, 25, [](HWND, UINT, UINT_PTR, DWORD) { CheckPollCycle(); });
  Run(75 * 1000);
  const auto& lines = update_->statusLines();
  // The lines still arrive after the wait has ended, because the window is open, and each silent
  // unit is reported once, under its virtual number.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), u"RTU 103: Fail"), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), u"RTU 105: Fail"), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), u"RTU 107: Fail"), 0);
  EXPECT_EQ(Record(3).commState, 1);
  EXPECT_EQ(Record(7).commState, 0);

  update_->ShowVersion();
  EXPECT_EQ(update_->statusLines(),
            (std::vector<std::u16string>{u"RTU 103: 4.0.0.0", u"RTU 105: 4.0.0.0", u"RTU 107: 4.0.0.0"}));
}

}  // namespace
