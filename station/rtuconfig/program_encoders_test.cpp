/*
 * These tests run the function command encoders of both unit families on programs written as
 * rtu.ini keys and compare the bytes they produce. The fixture holds those keys in a map and a
 * zeroed RTU record; the helpers hand both to an encoder and return its whole output buffer.
 * Buffers start out as 0xEE, so a byte the encoder left alone can be told from a zero it wrote.
 * The tests cover single commands, slot use and overrun, the code-table headers, the function
 * count and writes past a buffer.
 */
#include "station/rtuconfig/program_encoders.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/text.h"
#include "station/core/rtu_record.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Commands put into keys_ stay until the test clears them, so a test that reuses the fixture for a
// second program calls keys_.clear() first.
class ProgramEncoders : public ::testing::Test {
 protected:
  void SetUp() override {
    rec_ = std::make_unique<RtuRecord>();
    std::memset(rec_.get(), 0, sizeof(RtuRecord));
  }
  // Command slot of function f as rtu.ini holds it.
  void Command(uint32_t f, uint32_t slot, const std::u16string& opcode, const std::u16string& text = u"") {
    // The numbers are padded to at least two digits, not cut to two: function 1 slot 1 is
    // "Code01_Opcode01", function 100 slot 1 is "Code100_Opcode01".
    keys_[platform::FormatW(u"Code%02d_Opcode%02d", f, slot)] = opcode;
    keys_[platform::FormatW(u"Code%02d_String%02d", f, slot)] = text;
  }
  // The result points at rec_ and its reader captures the fixture, so it must not outlive the
  // test.
  ProgramInputs Inputs(const char* type) {
    ProgramInputs in;
    in.record = rec_.get();
    in.unitType = type;
    in.keys = [this](std::u16string_view key, std::u16string_view def) {
      // Lookups of absent keys count too, which lets a test tell how many slots the encoder
      // visited.
      ++reads_;
      auto it = keys_.find(std::u16string(key));
      return it == keys_.end() ? std::u16string(def) : it->second;
    };
    return in;
  }
  Bytes Ip(const char* type, uint32_t functions = 1, size_t* end = nullptr) {
    // 20 bytes per function and 8 spare ones, where an overrun of the last function would show.
    Bytes out(20 * functions + 8, 0xEE);
    const size_t e = EncodeIpUnitPrograms({out.data(), out.size()}, 0, 0, functions, Inputs(type));
    if (end != nullptr) *end = e;
    return out;
  }
  Bytes CodeTable(const char* type, uint32_t functions = 1, size_t* end = nullptr, const char* ssi = "") {
    // 36 is the 16 header bytes and the 20 program bytes of a function without overrun.
    Bytes out(36 * functions + 8, 0xEE);
    ProgramInputs in = Inputs(type);
    // Copying at most 7 characters leaves the eighth byte at its initial zero, so the text stays
    // terminated.
    std::strncpy(in.stationSsi, ssi, 7);
    const size_t e = EncodeCodeTablePrograms({out.data(), out.size()}, 0, 0, functions, in);
    if (end != nullptr) *end = e;
    return out;
  }
  static Bytes Part(const Bytes& b, size_t at, size_t n) { return Bytes(b.begin() + at, b.begin() + at + n); }
  // bytes followed by zeros up to n.
  static Bytes Padded(Bytes b, size_t n) {
    b.resize(n, 0);
    return b;
  }

  std::unique_ptr<RtuRecord> rec_;
  std::map<std::u16string, std::u16string> keys_;
  int reads_ = 0;
};

// The expected bytes show the packing. Voice 16 is 0x40 + 15 in one byte; voice 300 becomes 299 =
// 0x12B, so 0x50 + 1 and then 0x2B. In the zone text the leftmost character is bit 0:
// 1010000000000001 sets bits 0, 2 and 15 and is sent as 0x05, 0x80. A relay total of 500 = 0x01F4
// goes low byte first. PTT 133 keeps its low 7 bits, 5, and the suffix S sets bit 7.
TEST_F(ProgramEncoders, EachCommandInEachEncoding) {
  struct Case {
    bool ip;
    const char* type;
    const char16_t* opcode;
    const char16_t* text;
    Bytes bytes;
  } cases[] = {
      {true, "Orvalent-PA", u"9", u"Digital Voice-20", {0x50, 0x13}},
      {true, "Orvalent-PA", u"9", u"Digital Voice-16", {0x4F}},
      {true, "Orvalent-PA", u"9", u"Digital Voice-300", {0x51, 0x2B}},
      {false, "YD-5", u"9", u"Digital Voice-1", {0x40}},
      {true, "Orvalent-PA", u"17", u"Power Attenuation-06 db", {0xA0, 0x06}},
      {false, "YDNT-B", u"22", u"Power Attenuation-06 db", {0xA0, 0x06}},
      {false, "TQ1106S", u"22", u"Power Attenuation-06 db", {0xA0, 0x40}},
      {false, "TQ1106S", u"22", u"Power Attenuation-0", {0xA0, 0xFF}},
      {false, "TQ1106S", u"22", u"Power Attenuation", {0xA0, 0x00}},
      {false, "YD-5", u"24", u"Amp / Zone-1010000000000001", {0xC0, 0x05, 0x80}},
      {false, "TQ1106S", u"24", u"Amp / Zone-1010000000000001", {0xC5}},
      {true, "Orvalent-NX400", u"19", u"Relay 1 Cycle-2,3,500", {0x1E, 0x02, 0x03, 0xF4, 0x01}},
      {true, "Orvalent-PA", u"19", u"Relay 1 Cycle-2,3,500", {0x1E, 0x02, 0x03, 0xF4}},
      {true, "Orvalent-PA", u"20", u"Relay 2 Cycle-2,,500", {0x1F, 0x02, 0x00, 0x00}},
      {true, "Orvalent-PA", u"32", u"Relay 3 Cycle-2,3,500", {0x08, 0x02, 0x03, 0xF4, 0x01}},
      {true, "Orvalent-NX", u"33", u"Relay 4 Cycle-1,1,1", {0x09, 0x01, 0x01, 0x01, 0x00}},
      {false, "YD-5", u"45", u"Relay 1 Cycle-2,3,500", {0x35, 0x02, 0x03, 0xF4, 0x01}},
      {false, "YD-5", u"48", u"Relay 4 Cycle-7,8,9", {0x38, 0x07, 0x08, 0x09, 0x00}},
      {true, "Orvalent-PA", u"18", u"Delay-1", {0x30, 0x01}},
      {false, "YD-5", u"23", u"Delay-9", {0x30, 0x04}},
      {true, "Orvalent-NXBRU", u"38", u"Radio PTT On-5,S", {0x35, 0x85}},
      {true, "Orvalent-NXBRU", u"38", u"Radio PTT On-5", {0x35, 0x05}},
      {true, "Orvalent-NXBRU", u"38", u"Radio PTT On-133,A", {0x35, 0x05}},
      {true, "Orvalent-NXBRU", u"38", u"Radio PTT On", {0x35}},
      {true, "Orvalent-PA", u"25", u"Repeat Start-3", {0x1C, 0x03}},
      {false, "YD-5", u"42", u"Repeat Start-4", {0x1C, 0x04}},
      {true, "Orvalent-PA", u"27", u"Ambient Attenuation-60 db", {0xB0, 0x3C}},
      {false, "YD-5", u"44", u"Ambient Attenuation-12 db", {0xB0, 0x0C}},
      {true, "Orvalent-PA", u"0", u"", {0x01}},
      {true, "Orvalent-PA", u"40", u"", {0x06}},
      {true, "Orvalent-PA", u"41", u"", {0x00}},
      {true, "Orvalent-PA", u"39", u"", {0x36}},
      {false, "YD-5", u"15", u"", {0x03}},
      {false, "YD-5", u"17", u"", {0x08}},
      {false, "YD-5", u"26", u"", {0x10}},
      {false, "YD-5", u"41", u"", {0x34}},
      {false, "YD-5", u"49", u"", {0x00}},
      {false, "YD-5", u"-3", u"", {0x00}},
  };
  for (const Case& c : cases) {
    keys_.clear();
    Command(1, 1, c.opcode, c.text);
    if (c.ip) {
      // Comparing all 20 bytes also checks that the empty slots behind the command are sent as
      // zeros.
      EXPECT_EQ(Part(Ip(c.type), 0, 20), Padded(c.bytes, 20)) << c.type << " " << platform::U16ToUtf8(c.text);
    } else {
      EXPECT_EQ(Part(CodeTable(c.type), 16, 20), Padded(c.bytes, 20)) << c.type << " " << platform::U16ToUtf8(c.text);
    }
  }
}

TEST_F(ProgramEncoders, ParameterBytesTakeSlots) {
  // Digital Voice 20 takes a slot for its parameter byte: 19 slots are read.
  Command(1, 1, u"9", u"Digital Voice-20");
  reads_ = 0;
  size_t end = 0;
  const Bytes one = Ip("Orvalent-PA", 1, &end);
  EXPECT_EQ(reads_, 19 + 1);  // 19 opcodes and the one parameter text
  EXPECT_EQ(end, 20u);
  EXPECT_EQ(one[20], 0xEE);
  // A 4-parameter-byte command in slot 18 ends the function two bytes past
  // its 20: the IP encoding lets the next function overwrite them, the
  // code-table encoding goes on behind them.
  keys_.clear();
  // Slots 1 to 17 are empty and give a zero byte each, so the opcode lands at byte 17. The total
  // 772 = 0x0304 would put 0x04 and 0x03 at bytes 20 and 21.
  Command(1, 18, u"32", u"Relay 3 Cycle-1,2,772");
  Command(2, 1, u"0");
  const Bytes ip = Ip("Orvalent-PA", 2, &end);
  EXPECT_EQ(Part(ip, 17, 3), (Bytes{0x08, 0x01, 0x02}));
  EXPECT_EQ(Part(ip, 20, 2), (Bytes{0x01, 0x00}));  // function 2 over the cycle's total
  EXPECT_EQ(end, 40u);
  keys_.clear();
  Command(1, 18, u"45", u"Relay 1 Cycle-1,2,772");
  Command(2, 1, u"0");
  const Bytes ct = CodeTable("YD-5", 2, &end);
  EXPECT_EQ(Part(ct, 16 + 17, 5), (Bytes{0x35, 0x01, 0x02, 0x04, 0x03}));
  // Function 1 takes 16 + 22 = 38 bytes here, so the header of function 2 starts at 38 and its
  // program at 54.
  EXPECT_EQ(Part(ct, 38 + 16, 1), (Bytes{0x01}));
  EXPECT_EQ(end, 38u + 36u);
}

// Tones are sent high byte first and rounded: 1000 is 0x03E8, 300.5 becomes 301 = 0x012D. With a
// station SSI, function 1 carries its 7 characters and five zeros instead of "12A", while function
// 2 keeps its own 12-character code.
TEST_F(ProgramEncoders, CodeTableHeadersCarryTonesAndCodeOrTheStationSsi) {
  std::strcpy(rec_->functions[0].head + 4, "12A");
  std::strcpy(rec_->functions[0].head + 17, "1000");
  std::strcpy(rec_->functions[0].head + 24, "0");
  std::strcpy(rec_->functions[1].head + 4, "456789012345");
  std::strcpy(rec_->functions[1].head + 17, "300.5");
  std::strcpy(rec_->functions[1].head + 24, "2000");
  const Bytes withSsi = CodeTable("YD-5", 2, nullptr, "1234567");
  EXPECT_EQ(Part(withSsi, 0, 16), (Bytes{0x03, 0xE8, 0, 0, '1', '2', '3', '4', '5', '6', '7', 0, 0, 0, 0, 0}));
  EXPECT_EQ(Part(withSsi, 36, 16),
            (Bytes{0x01, 0x2D, 0x07, 0xD0, '4', '5', '6', '7', '8', '9', '0', '1', '2', '3', '4', '5'}));
  // Without an SSI the short code is sent, filled up with 'x' to 12 characters.
  const Bytes plain = CodeTable("YD-5", 1);
  EXPECT_EQ(Part(plain, 4, 12), (Bytes{'1', '2', 'A', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'}));
  // Functions 51 and above have 16 zero bytes in place of the header.
  Bytes out(80, 0xEE);
  ProgramInputs in = Inputs("YD-5");
  EXPECT_EQ(EncodeCodeTablePrograms({out.data(), out.size()}, 0, 50, 51, in), 36u);
  EXPECT_EQ(Part(out, 0, 36), Bytes(36, 0));
}

TEST_F(ProgramEncoders, FunctionCountAndBoundedWrites) {
  EXPECT_EQ(CountRtuFunctions(Inputs("YD-5").keys), 0u);
  for (uint32_t f = 1; f <= 60; ++f) Command(f, 1, u"2");
  EXPECT_EQ(CountRtuFunctions(Inputs("YD-5").keys), 60u);
  for (uint32_t f = 61; f <= 200; ++f) Command(f, 1, u"2");
  EXPECT_EQ(CountRtuFunctions(Inputs("YD-5").keys), 200u);
  // Writes past the buffer are dropped.
  Bytes small(10, 0xEE);
  // The returned position counts the dropped bytes as well: three functions give 60 although the
  // buffer takes only 10.
  EXPECT_EQ(EncodeIpUnitPrograms({small.data(), small.size()}, 0, 0, 3, Inputs("Orvalent-PA")), 60u);
  EXPECT_EQ(small, Padded({0x20}, 10));
}

}  // namespace
