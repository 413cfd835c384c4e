/*
 * Exercises the read-back from single helpers up to a full exchange with an open Program window.
 * The first tests call the run-length decoder and the text helpers directly. The fixture then
 * plays a unit: it sets the unit type, puts a request in the queue and sends an image in blocks,
 * after which the tests look at the staging file, the table copied by a window, the queue count
 * and the error log. The later tests send single blocks by hand, to reach wrong orders, wrong
 * senders and offsets at the end of the buffer.
 */
#include "station/speakers/orvalent_config.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "station/link/outgoing_queue.h"
#include "station/link/status_family_table.h"
#include "station/speakers/function_table_model.h"
#include "station/speakers/program_test_station.h"
#include "tests/support/scripted_ui.h"

namespace speakers_test {
namespace {

TEST(RleDecodeBlock, ExpandsWithinItsCapacity) {
  struct Case {
    Bytes source;
    size_t capacity;
    // The returned length. It differs from the size of written when the output overflows: the
    // capacity is filled but 0 is returned.
    size_t result;
    Bytes written;  // the destination's first bytes afterwards
  } cases[] = {
      {{1, 2, 3}, 10, 3, {1, 2, 3}},
      {{0xFE, 0xFE, 7}, 10, 2, {0xFE, 7}},
      {{0xFE, 4, 9}, 10, 4, {9, 9, 9, 9}},
      {{0xFE, 0, 9, 5}, 10, 1, {5}},
      {{5, 0xFE}, 10, 1, {5}},             // an escape cut off by the end
      {{5, 0xFE, 3}, 10, 1, {5}},          // a run without its value
      {{0xFE, 6, 9}, 4, 0, {9, 9, 9, 9}},  // too long: 0, the capacity filled
      {{1, 2, 3}, 2, 0, {1, 2}},
      {{1}, 0, 0, {}},
  };
  for (const Case& c : cases) {
    uint8_t out[16];
    // A filler that none of the cases produces, so a byte written too far shows up.
    std::memset(out, 0xAA, sizeof out);
    EXPECT_EQ(RleDecodeBlock(c.source.data(), out, c.source.size(), c.capacity), c.result);
    EXPECT_TRUE(std::equal(c.written.begin(), c.written.end(), out));
    // In the case FE 06 09 with room for 4, the bytes 0 to 3 are 9 and byte 4 must still hold the
    // filler.
    EXPECT_EQ(out[c.written.size()], 0xAA) << "wrote past what it reports";
  }
  // Null pointers give 0 even with a length and a capacity of 3.
  EXPECT_EQ(RleDecodeBlock(nullptr, nullptr, 3, 3), 0u);
}

TEST(AppendDecimal, WritesAsPrintfDoes) {
  for (const size_t n : {size_t{0}, size_t{7}, size_t{10}, size_t{99}, size_t{100}, size_t{785}, size_t{65535},
                         SIZE_MAX}) {
    // The least number of digits: shorter numbers get leading zeros, longer ones are not cut.
    for (const size_t least : {size_t{1}, size_t{2}, size_t{3}, size_t{20}}) {
      char expected[32];
      std::snprintf(expected, sizeof expected, "%0*zu", static_cast<int>(least), n);
      // Starts with a letter, to show that the digits are appended and the text before them is
      // kept.
      std::u16string s = u"x";
      AppendDecimal(s, n, least);
      EXPECT_EQ(platform::U16ToUtf8(s), std::string("x") + expected) << n << " " << least;
    }
  }
}

TEST(ReadBackKey, WritesAsPrintfDoes) {
  // Longer than most keys built here, so text left over from the earlier content would show in the
  // comparison.
  std::u16string key = u"a longer key left from before";
  for (const size_t function : {size_t{0}, size_t{1}, size_t{20}, size_t{100}, SIZE_MAX}) {
    for (const size_t slot : {size_t{1}, size_t{9}, size_t{10}, size_t{255}, SIZE_MAX}) {
      for (const char* what : {"Opcode", "String", ""}) {
        char expected[80];
        std::snprintf(expected, sizeof expected, "Code%02zu_%s%02zu", function, what, slot);
        // The method takes a UTF-16 literal while snprintf needs a narrow one, so the tag is
        // chosen again by its first letter; the empty tag falls to the last branch.
        const std::u16string_view got = what[0] == 'O'   ? ReadBackKey(key, u"Opcode", function, slot)
                                        : what[0] == 'S' ? ReadBackKey(key, u"String", function, slot)
                                                         : ReadBackKey(key, u"", function, slot);
        EXPECT_EQ(platform::U16ToUtf8(got), expected) << function << " " << slot;
        // The key is left in the caller's buffer as well as returned, which is what lets the
        // parser reuse one string for its keys.
        EXPECT_EQ(platform::U16ToUtf8(key), expected);
      }
    }
  }
}

class OrvalentConfigTest : public ProgramStation {
 protected:
  static constexpr uint32_t kUnit = 4;
  void SetUp() override {
    ProgramStation::SetUp();
    // The window keeps a copy of each table it is sent, because the decoder frees its own table on
    // return. Opening it does not make the unit accepted; a test below sends an unrequested block
    // and expects it to be dropped.
    OpenCopyingWindow(LinkWindow::kProgramEntry, sizeof(ProgramEntry) * kProgramEntries, kUnit);
  }
  std::vector<std::string> Section(uint32_t n = kUnit) {
    return Lines(RtuStagingPath(), RtuSectionName(n).c_str());
  }
  // One image in one last block, as the awaited answer of kUnit.
  // One image in blocks of at most 1,000 bytes, as the awaited answer of kUnit.
  void ReadBack(const char* type, const Bytes& image) {
    SetUnitType(kUnit, type);
    // Needed for each image, since a finished read-back completes the request and a further image
    // would then be dropped.
    AwaitReply(6, kUnit);
    size_t at = 0;
    // A do loop, so that an empty image still goes out as one last block.
    do {
      // An image of 1964 bytes goes as 1000 bytes at offset 0 and 964 at offset 1000, with the
      // second marked as the last.
      const size_t n = std::min<size_t>(1000, image.size() - at);
      Send(kUnit, static_cast<uint16_t>(at), at + n == image.size(),
           Bytes(image.begin() + static_cast<std::ptrdiff_t>(at), image.begin() + static_cast<std::ptrdiff_t>(at + n)));
      at += n;
    } while (at < image.size());
  }
  const ProgramEntry* Table() {
    // The newest copy, or null when no table has arrived. The pointer holds until copies_ changes.
    return copies_.empty() ? nullptr : reinterpret_cast<const ProgramEntry*>(copies_.back().data());
  }
};

TEST_F(OrvalentConfigTest, CommandsBecomeKeysWithTheirTexts) {
  // Each program sits at the start of the image and the rest reads as zeros, which give no keys.
  // In the first case the 0 after 32 takes slot 2 without a key, so the delay appears as slot 3.
  // In the NXBRU case the byte 99 does the same to slot 4, and the cycle total 0x2C, 0x01 is read
  // as 300.
  struct Case {
    const char* type;
    Bytes program;
    std::vector<std::string> keys;
  } cases[] = {
      {"Orvalent-PA", {32, 0, 48, 5, 29},
       {"Code01_Opcode01=02", "Code01_String01=Wail", "Code01_Opcode03=18", "Code01_String03=Delay-10",
        "Code01_Opcode04=26", "Code01_String04=Repeat End"}},
      {"Orvalent-PA", {0x53, 0x10, 0x4F, 53, 0x85, 53, 0x05},
       {"Code01_Opcode01=09", "Code01_String01=Digital Voice-785", "Code01_Opcode02=09",
        "Code01_String02=Digital Voice-16", "Code01_Opcode03=38", "Code01_String03=Radio PTT On-5,S",
        "Code01_Opcode04=38", "Code01_String04=Radio PTT On-5,A"}},
      {"Orvalent-PA", {30, 5, 6, 60, 8, 1, 2, 3},
       {"Code01_Opcode01=19", "Code01_String01=Relay 1 Cycle-5,6,60", "Code01_Opcode02=32",
        "Code01_String02=Relay 3 Cycle-1,2,3"}},
      {"Orvalent-NXBRU", {31, 5, 6, 0x2C, 0x01, 0xA0, 3, 0xB0, 60, 99, 28, 4},
       {"Code01_Opcode01=20", "Code01_String01=Relay 2 Cycle-5,6,300", "Code01_Opcode02=17",
        "Code01_String02=Power-3 db", "Code01_Opcode03=27", "Code01_String03=Ambient Attenuation-60 db",
        "Code01_Opcode05=25", "Code01_String05=Repeat Start-4"}},
      // A command's parameters may run past the function's 20 bytes: the
      // next function starts after them.
      {"Orvalent-PA",
       {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 48, 7, 2},
       {"Code01_Opcode19=00", "Code01_String19=Arm", "Code01_Opcode20=18", "Code01_String20=Delay-14",
        "Code02_Opcode01=01", "Code02_String01=Disarm"}},
  };
  for (const Case& c : cases) {
    // Each read-back replaces the keys of the one before, so the cases do not see each other's
    // results.
    ReadBack(c.type, c.program);
    std::vector<std::string> got = Section();
    // The overrun case has 19 one-byte commands, whose first 18 give 18 * 2 = 36 lines of the same
    // kind. They are removed so that the list can start at slot 19, where the overrun happens.
    if (c.keys.size() == 6 && c.program.size() == 22) got.erase(got.begin(), got.begin() + 36);
    EXPECT_EQ(got, c.keys) << c.type << " " << c.program.size();
  }
}

// Every command byte as the first command of a function, followed by the
// parameters 5, 6, 60, 1: the keys of its first slot (none for the others).
TEST_F(OrvalentConfigTest, EveryCommandByteGivesItsKeys) {
  struct Case {
    unsigned op;
    // The two lines joined, each followed by a '|'.
    const char* keys;
  };
  // Parameter 5 gives a delay of 2 * 5 = 10, and 53 with 5 the letter A since its top bit is
  // clear. For 80 to 95 the number is the low four bits times 256, plus 5 + 1: 81 gives 262 and 95
  // gives 3846. The relay cycles stop at three parameters, because this unit type has the narrow
  // total.
  static const Case kExpected[] = {
      {1, "Code01_Opcode01=00|Code01_String01=Arm|"},
      {2, "Code01_Opcode01=01|Code01_String01=Disarm|"},
      {4, "Code01_Opcode01=13|Code01_String01=Master Reset|"},
      {5, "Code01_Opcode01=12|Code01_String01=Cancel|"},
      {6, "Code01_Opcode01=40|Code01_String01=Public Address|"},
      {7, "Code01_Opcode01=11|Code01_String01=Quiet Test|"},
      {8, "Code01_Opcode01=32|Code01_String01=Relay 3 Cycle-5,6,60|"},
      {9, "Code01_Opcode01=33|Code01_String01=Relay 4 Cycle-5,6,60|"},
      {10, "Code01_Opcode01=14|Code01_String01=Phase Off|"},
      {11, "Code01_Opcode01=15|Code01_String01=Low Power|"},
      {12, "Code01_Opcode01=16|Code01_String01=High Power|"},
      {13, "Code01_Opcode01=10|Code01_String01=Dynamic Voice|"},
      {20, "Code01_Opcode01=21|Code01_String01=Relay 1 On|"},
      {21, "Code01_Opcode01=22|Code01_String01=Relay 1 Off|"},
      {22, "Code01_Opcode01=23|Code01_String01=Relay 2 On|"},
      {23, "Code01_Opcode01=24|Code01_String01=Relay 2 Off|"},
      {24, "Code01_Opcode01=34|Code01_String01=Relay 3 On|"},
      {25, "Code01_Opcode01=35|Code01_String01=Relay 3 Off|"},
      {26, "Code01_Opcode01=36|Code01_String01=Relay 4 On|"},
      {27, "Code01_Opcode01=37|Code01_String01=Relay 4 Off|"},
      {28, "Code01_Opcode01=25|Code01_String01=Repeat Start-5|"},
      {29, "Code01_Opcode01=26|Code01_String01=Repeat End|"},
      {30, "Code01_Opcode01=19|Code01_String01=Relay 1 Cycle-5,6,60|"},
      {31, "Code01_Opcode01=20|Code01_String01=Relay 2 Cycle-5,6,60|"},
      {32, "Code01_Opcode01=02|Code01_String01=Wail|"},
      {33, "Code01_Opcode01=03|Code01_String01=Pulsed Wail|"},
      {34, "Code01_Opcode01=04|Code01_String01=Alternate Wail|"},
      {35, "Code01_Opcode01=05|Code01_String01=Steady|"},
      {36, "Code01_Opcode01=06|Code01_String01=Pulsed Steady|"},
      {37, "Code01_Opcode01=07|Code01_String01=Alternate Steady|"},
      {38, "Code01_Opcode01=08|Code01_String01=Auxiliary|"},
      {48, "Code01_Opcode01=18|Code01_String01=Delay-10|"},
      {49, "Code01_Opcode01=28|Code01_String01=Relay 1 Latch|"},
      {50, "Code01_Opcode01=29|Code01_String01=Relay 2 Latch|"},
      {51, "Code01_Opcode01=30|Code01_String01=Relay 3 Latch|"},
      {52, "Code01_Opcode01=31|Code01_String01=Relay 4 Latch|"},
      {53, "Code01_Opcode01=38|Code01_String01=Radio PTT On-5,A|"},
      {54, "Code01_Opcode01=39|Code01_String01=Radio PTT Off|"},
      {64, "Code01_Opcode01=09|Code01_String01=Digital Voice-1|"},
      {65, "Code01_Opcode01=09|Code01_String01=Digital Voice-2|"},
      {66, "Code01_Opcode01=09|Code01_String01=Digital Voice-3|"},
      {67, "Code01_Opcode01=09|Code01_String01=Digital Voice-4|"},
      {68, "Code01_Opcode01=09|Code01_String01=Digital Voice-5|"},
      {69, "Code01_Opcode01=09|Code01_String01=Digital Voice-6|"},
      {70, "Code01_Opcode01=09|Code01_String01=Digital Voice-7|"},
      {71, "Code01_Opcode01=09|Code01_String01=Digital Voice-8|"},
      {72, "Code01_Opcode01=09|Code01_String01=Digital Voice-9|"},
      {73, "Code01_Opcode01=09|Code01_String01=Digital Voice-10|"},
      {74, "Code01_Opcode01=09|Code01_String01=Digital Voice-11|"},
      {75, "Code01_Opcode01=09|Code01_String01=Digital Voice-12|"},
      {76, "Code01_Opcode01=09|Code01_String01=Digital Voice-13|"},
      {77, "Code01_Opcode01=09|Code01_String01=Digital Voice-14|"},
      {78, "Code01_Opcode01=09|Code01_String01=Digital Voice-15|"},
      {79, "Code01_Opcode01=09|Code01_String01=Digital Voice-16|"},
      {80, "Code01_Opcode01=09|Code01_String01=Digital Voice-6|"},
      {81, "Code01_Opcode01=09|Code01_String01=Digital Voice-262|"},
      {82, "Code01_Opcode01=09|Code01_String01=Digital Voice-518|"},
      {83, "Code01_Opcode01=09|Code01_String01=Digital Voice-774|"},
      {84, "Code01_Opcode01=09|Code01_String01=Digital Voice-1030|"},
      {85, "Code01_Opcode01=09|Code01_String01=Digital Voice-1286|"},
      {86, "Code01_Opcode01=09|Code01_String01=Digital Voice-1542|"},
      {87, "Code01_Opcode01=09|Code01_String01=Digital Voice-1798|"},
      {88, "Code01_Opcode01=09|Code01_String01=Digital Voice-2054|"},
      {89, "Code01_Opcode01=09|Code01_String01=Digital Voice-2310|"},
      {90, "Code01_Opcode01=09|Code01_String01=Digital Voice-2566|"},
      {91, "Code01_Opcode01=09|Code01_String01=Digital Voice-2822|"},
      {92, "Code01_Opcode01=09|Code01_String01=Digital Voice-3078|"},
      {93, "Code01_Opcode01=09|Code01_String01=Digital Voice-3334|"},
      {94, "Code01_Opcode01=09|Code01_String01=Digital Voice-3590|"},
      {95, "Code01_Opcode01=09|Code01_String01=Digital Voice-3846|"},
      {160, "Code01_Opcode01=17|Code01_String01=Power-5 db|"},
      {176, "Code01_Opcode01=27|Code01_String01=Ambient Attenuation-5 db|"},
  };
  for (unsigned op = 0; op < 256; ++op) {
    ReadBack("Orvalent-PA", {static_cast<uint8_t>(op), 5, 6, 60, 1});
    std::string got;
    // Keeps to slot 1, because the parameter bytes after a one-byte command are commands
    // themselves: after 1, the 5 becomes Cancel in slot 2.
    for (const std::string& line : Section()) {
      if (line.rfind("Code01_Opcode01=", 0) == 0 || line.rfind("Code01_String01=", 0) == 0) got += line + "|";
    }
    const auto* c = std::find_if(std::begin(kExpected), std::end(kExpected), [op](const Case& e) { return e.op == op; });
    // A byte missing from the table must give no key at all in its slot.
    EXPECT_EQ(got, c != std::end(kExpected) ? c->keys : "") << op;
  }
}

TEST_F(OrvalentConfigTest, TheImageIsWrittenByteForByteIntoTheUnitsOwnSection) {
  // Holds one key of another kind and two that a read-back replaces. Neither Code07_Opcode01 nor
  // input1 is given by the new image, so they must vanish while Name stays.
  ASSERT_TRUE(platform::WriteFileAtomic(RtuStagingPath(),
                                        Utf16File("[RTU 004]\r\nName=North\r\nCode07_Opcode01=02\r\ninput1=7\r\n")));
  ReadBack("Orvalent-PA", {7});
  // The kept key comes first, followed by the keys of the image.
  EXPECT_EQ(FileBytes(RtuStagingPath()),
            Utf16File("[RTU 004]\r\nName=North\r\nCode01_Opcode01=11\r\nCode01_String01=Quiet Test\r\n"));
  // Acked, the request completed, and the table of 200 with the numbers of the parsed functions.
  EXPECT_EQ(Count(), 0u);
  // Function 50 is numbered although the image has a single byte: the base functions are parsed
  // whatever the length, with zeros past the data.
  ASSERT_NE(Table(), nullptr);
  EXPECT_STREQ(Table()[0].entryNumber, "1");
  EXPECT_STREQ(Table()[49].entryNumber, "50");
  EXPECT_STREQ(Table()[50].entryNumber, "");
}

TEST_F(OrvalentConfigTest, AMissingStagingFileIsCreatedAsUtf16) {
  ReadBack("Orvalent-PA", {1});
  const std::string bytes = FileBytes(RtuStagingPath());
  // Stops here on a shorter file, as the next line would then compare too little.
  ASSERT_GE(bytes.size(), 2u);
  // FF FE is the byte order mark of little-endian UTF-16.
  EXPECT_EQ(bytes.substr(0, 2), std::string("\xFF\xFE", 2));
}

TEST_F(OrvalentConfigTest, FunctionCountsFollowTheUnitType) {
  // 220 functions of 20 bytes, more than the table can hold.
  Bytes image(4400, 0);
  // Each function opens with command 1, whose code is 00, so a parsed function can be told by its
  // Opcode01 key.
  for (size_t f = 0; f < 220; ++f) image[f * 20] = 1;
  struct Case {
    const char* type;
    size_t length;
    // The last function expected. A length of 4400 would give 220 and is cut to 200, 1000 gives
    // exactly the 50 base functions, and the other two types stay at 50 despite the long image.
    size_t functions;
  } cases[] = {{"Orvalent-NX", 4400, 200}, {"Orvalent-NX", 1000, 50}, {"Orvalent-PA", 4400, 50},
               {"Orvalent-NXBRU", 4400, 50}};
  for (const Case& c : cases) {
    // Otherwise Table() could return the table of the case before if this one sent none.
    copies_.clear();
    ReadBack(c.type, Bytes(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(c.length)));
    ASSERT_NE(Table(), nullptr);
    EXPECT_STREQ(Table()[c.functions - 1].entryNumber, std::to_string(c.functions).c_str()) << c.type;
    // With 200 functions this index would lie past the end of the table.
    if (c.functions < 200) EXPECT_STREQ(Table()[c.functions].entryNumber, "") << c.type;
    const auto key = [&](size_t f) {
      return platform::IniStringU16(u"RTU 004", platform::FormatW(u"Code%02d_Opcode01", static_cast<unsigned>(f)),
                                    u"", RtuStagingPath());
    };
    EXPECT_EQ(key(c.functions), u"00") << c.type;
    // The function after the last must have no key. For the shorter counts this also shows that
    // keys of the earlier, longer image were removed.
    EXPECT_EQ(key(c.functions + 1), u"") << c.type;
  }
}

TEST_F(OrvalentConfigTest, Nx400InputsAndLn300CodesFollowTheFunctions) {
  // The programs and inputs, then room for 50 code entries of 19 bytes. The code table starts at
  // 1018, so its last four bytes lie past this image and read as 0.
  Bytes image(1014 + 950, 0);
  // Four inputs, four modes and four polarities, in that order.
  const uint8_t tail[] = {3, 0, 2, 1, 1, 0, 1, 0, 0, 1, 1, 0};
  // 1000 bytes of programs and the 6 bytes that the parser skips.
  std::memcpy(image.data() + 1006, tail, sizeof tail);
  // Ends right after the four inputs and below the 1014 bytes needed for modes, so no mode or
  // polarity keys are expected.
  ReadBack("Orvalent-NX400", Bytes(image.begin(), image.begin() + 1010));
  EXPECT_EQ(Section(), (std::vector<std::string>{"input1=3", "input2=0", "input3=2", "input4=1"}));
  ReadBack("Orvalent-NX35", Bytes(image.begin(), image.begin() + 1018));
  EXPECT_EQ(Section(), (std::vector<std::string>{"input1=3", "input2=0", "input3=2", "input4=1", "input_mode1=1",
                                                 "input_mode2=0", "input_mode3=1", "input_mode4=0",
                                                 "input_polarity1=0", "input_polarity2=1", "input_polarity3=1",
                                                 "input_polarity4=0"}));
  // LN300: the code table after the inputs, tones low byte first.
  const uint8_t code[] = {0xE8, 0x03, 0, 0, '1', '2', '#', 'x', '9', '9', 0, 0, 0, 0, 0, 0, 'T', 'O', 'R'};
  // One entry past the start of the code table, so it belongs to function 2, which is Table()[1].
  std::memcpy(image.data() + 1018 + 19, code, sizeof code);
  ReadBack("LN300", image);
  ASSERT_NE(Table(), nullptr);
  EXPECT_STREQ(Table()[1].toneA, "1000");
  // A tone of 0 is left as empty text instead of "0".
  EXPECT_STREQ(Table()[1].toneB, "");
  // The 'x' ends the digits, so the two nines after it are not taken.
  EXPECT_STREQ(Table()[1].dtmf, "12#");
  EXPECT_STREQ(Table()[1].easEvent, "TOR");
  EXPECT_STREQ(Table()[0].dtmf, "");
}

TEST_F(OrvalentConfigTest, BlockSequences) {
  SetUnitType(kUnit, "Orvalent-PA");
  SetUnitType(kUnit + 1, "Orvalent-PA");
  // Out of order: a sequence without its offset-0 block parses nothing.
  AwaitReply(6, kUnit);
  // No image is open, so both blocks are dropped, the one marked last as well.
  Send(kUnit, 20, false, {1});
  Send(kUnit, 40, true, {2});
  EXPECT_TRUE(copies_.empty());
  // The request still waits and serves the next sequence.
  EXPECT_EQ(Count(), 1u);
  EXPECT_NE(ErrorLog().find("block without its first block"), std::string::npos);

  // Blocks in order with another RTU's block between: that one is dropped.
  Send(kUnit, 0, false, {32});
  // Unit 5 did not send the offset-0 block, so its command 5 must not show up in the image of unit
  // 4.
  Send(kUnit + 1, 20, false, {5});
  // Offset 20 is the first byte of function 2.
  Send(kUnit, 20, true, {33});
  ASSERT_EQ(copies_.size(), 1u);
  EXPECT_EQ(Count(), 0u);
  EXPECT_EQ(Section(), (std::vector<std::string>{"Code01_Opcode01=02", "Code01_String01=Wail", "Code02_Opcode01=03",
                                                 "Code02_String01=Pulsed Wail"}));
  EXPECT_TRUE(Section(kUnit + 1).empty());
  EXPECT_EQ(CurrentOrvalentImage().length, 2u);  // the sum of the decoded lengths

  // Oversized: a block past the image's end adds nothing; one at 5,000 has no room.
  AwaitReply(6, kUnit);
  Send(kUnit, 0, false, {1});
  // Only 10 of the 20 bytes fit. They are stored, but the decoder returns 0, so the length stays
  // at 1.
  Send(kUnit, 4990, false, Bytes(20, 7));
  EXPECT_EQ(CurrentOrvalentImage().length, 1u);
  EXPECT_EQ(CurrentOrvalentImage().bytes[4999], 7);
  Send(kUnit, 5000, false, {9});
  // The highest offset that two bytes can give. There is no room for its data, yet the block is
  // marked last and the image is parsed, which brings the second table.
  Send(kUnit, 65535, true, {9});
  EXPECT_EQ(CurrentOrvalentImage().length, 1u);
  EXPECT_EQ(copies_.size(), 2u);
  // A new image starts zeroed.
  AwaitReply(6, kUnit);
  // The first and last block in one, without data: it clears the 7 left at the end of the buffer
  // by the image before.
  Send(kUnit, 0, true, {});
  EXPECT_EQ(CurrentOrvalentImage().bytes[4999], 0);
}

TEST_F(OrvalentConfigTest, OnlyTheAwaitedUnitOrTheOpenWindowsUnitIsTaken) {
  SetUnitType(kUnit, "Orvalent-PA");
  SetUnitType(kUnit + 1, "Orvalent-PA");
  // No request awaits and no Program window is open for it: dropped.
  Send(kUnit, 0, true, {1});
  // A request of the right kind, but for another unit.
  AwaitReply(6, kUnit + 1);
  Send(kUnit, 0, true, {1});
  EXPECT_TRUE(copies_.empty());
  EXPECT_TRUE(Section().empty());
  EXPECT_EQ(Count(), 1u) << "another unit's request is not completed";
  EXPECT_NE(ErrorLog().find("that no request awaits"), std::string::npos);
  // A poll head of the same unit is not completed by a read-back either.
  AwaitReply(12, kUnit);
  // The unit matches this time and the kind does not: the read-back needs a request of kind 6.
  Send(kUnit, 0, true, {1});
  EXPECT_EQ(Count(), 1u);
  EXPECT_TRUE(copies_.empty());
  // The unit whose Program window is open: taken, the poll stays.
  SetProgramWindowRtu(kUnit);
  // Taken through the open window alone. Completing looks for kind 6, so the request of kind 12
  // remains in the queue.
  Send(kUnit, 0, true, {1});
  EXPECT_EQ(copies_.size(), 1u);
  EXPECT_EQ(Count(), 1u);
  EXPECT_EQ(Section(), (std::vector<std::string>{"Code01_Opcode01=00", "Code01_String01=Arm"}));
}

// The Program window of one unit while another unit's read-back, which the
// queue awaits, arrives: the table carries its unit, and the window neither
// shows it nor saves it into its own unit.
TEST_F(OrvalentConfigTest, AnotherUnitsReadBackNeverReachesTheOpenWindow) {
  constexpr uint32_t kOther = kUnit + 1;
  SetUnitType(kUnit, "LN300");
  SetUnitType(kOther, "LN300");
  // Gives the window's unit a DTMF code of its own, so that a foreign table would visibly change
  // it.
  EditRecord(kUnit, [](RtuRecord& r) { std::strcpy(r.functions[0].head + 4, "12"); });
  // Taken before the exchange, to show at the end that the other unit's record was not touched.
  const RtuRecord otherBefore = Record(kOther);
  testing_support::ScriptedUi ui;
  FunctionTableModel model;
  ASSERT_TRUE(model.Open(kUnit));
  int taken = 0;
  HWND window = platform::CreateWindowHandle([&](HWND, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
    if (msg != kReadBackMessage) return 0;
    // The message carries the unit in w and the table in l. The model compares that unit with the
    // one it has open, and 0 tells the sender that the table was not taken.
    if (!model.TakeReadBack(static_cast<uint32_t>(w), reinterpret_cast<const ProgramEntry*>(l))) return 0;
    ++taken;
    return 1;
  });
  windows_.push_back(window);
  // From here the table goes to this window instead of the copying one of the fixture, so the test
  // counts with taken and not with copies_.
  SetLinkWindowHandle(LinkWindow::kProgramEntry, window);
  // Makes unit 4 acceptable without a request; unit 5 gets in through its awaited request.
  SetProgramWindowRtu(kUnit);
  // An LN300 image: function 1 Wail; after the programs and the input bytes,
  // the first code entry with the DTMF code 777.
  Bytes image(1968, 0);
  image[0] = 32;
  // Entry 1 begins at 1018 and its digits follow the 4 tone bytes. The 'x' ends them after 777.
  std::memcpy(image.data() + 1018 + 4, "777x", 4);
  const auto readBack = [&](uint32_t from) {
    // One request per image, sent as 1000 and then 968 bytes.
    AwaitReply(6, from);
    Send(from, 0, false, Bytes(image.begin(), image.begin() + 1000));
    Send(from, 1000, true, Bytes(image.begin() + 1000, image.end()));
  };
  readBack(kOther);
  EXPECT_EQ(Count(), 0u);  // the awaited request is answered ...
  EXPECT_EQ(Section(kOther).front(), "Code01_Opcode01=02");  // ... and staged in its unit's section
  EXPECT_EQ(taken, 0);
  // The form and the table behind it both still hold the unit's own code.
  EXPECT_EQ(model.form().dtmf, u"12");
  EXPECT_STREQ(model.table()[0].dtmf, "12");
  EXPECT_TRUE(model.form().commands.empty());
  // Saving is the step that would carry a foreign table into unit 4, so its record is read again
  // afterwards.
  ASSERT_EQ(model.Save(), FunctionTableModel::SaveResult::kSaved);
  EXPECT_STREQ(Record(kUnit).functions[0].head + 4, "12");
  const RtuRecord otherAfter = Record(kOther);
  // Compares the whole record byte for byte.
  EXPECT_EQ(std::memcmp(&otherBefore, &otherAfter, sizeof otherBefore), 0);
  // The window's own unit: taken.
  ASSERT_TRUE(model.Open(kUnit));
  readBack(kUnit);
  // The same image is now accepted, which shows that the refusal above came from the unit number
  // and not from the content.
  EXPECT_EQ(taken, 1);
  EXPECT_EQ(model.form().dtmf, u"777");
  ASSERT_EQ(model.form().commands.size(), 1u);
  EXPECT_EQ(model.form().commands[0].text, u"Wail");
}

TEST_F(OrvalentConfigTest, TheReceiveTickReachesTheRegisteredDecoder) {
  SetUnitType(kUnit, "Orvalent-PA");
  AwaitReply(6, kUnit);
  DecodedLinkFrame f = Block(kUnit, 0, true, {1});
  // Calls the decoder through the family table instead of by name, so a missing or wrong
  // registration fails here.
  FamilyDecoders().orvalentConfig(&f, f.infoLength, kUnit);
  EXPECT_EQ(copies_.size(), 1u);
}

}  // namespace
}  // namespace speakers_test
