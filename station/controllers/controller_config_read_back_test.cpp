#include "station/controllers/controller_config_read_back.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "station/controllers/controllers_test_station.h"
#include "station/controllers/rle_decode.h"
#include "station/link/status_family_table.h"

namespace controllers_test {
namespace {

using Table = ControllerProgramEntry[kControllerProgramEntries];
using Bytes = std::vector<uint8_t>;

// A plain reply of length bytes (kind 20), zero but for the pokes.
Bytes Reply(size_t length, std::vector<std::pair<size_t, uint8_t>> pokes = {}) {
  Bytes r(length, 0);
  r[0] = 20;
  for (auto [at, value] : pokes) {
    if (at < length) r[at] = value;
  }
  return r;
}
void Put(Bytes& r, size_t at, const char* text) { std::memcpy(r.data() + at, text, std::strlen(text)); }

// The table of an all-zero reply: what every entry holds when nothing is set.
void ZeroTable(Table& t) {
  std::memset(t, 0, sizeof t);
  for (size_t i = 0; i < kControllerProgramEntries; ++i) {
    ControllerProgramEntry& e = t[i];
    e.entryNumber[0] = static_cast<char>('1' + i);
    for (size_t r = 0; r < 3; ++r) {
      std::strcpy(e.initialOn[r], "0.0 ");
      std::strcpy(e.on[r], "0.0");
      std::strcpy(e.off[r], "0.0");
      std::strcpy(e.total[r], "0.0 ");
    }
    std::strcpy(e.functionType, "WAIL");
    std::strcpy(e.relay4InitialOn, "0.0 ");
    std::strcpy(e.relay4On, "0.0");
    std::strcpy(e.relay4Off, "0.0");
    std::strcpy(e.relay4Total, "0.0 ");
    for (auto& off : e.initialOff) std::strcpy(off, "0.0");
  }
}

class ControllerConfigTest : public ControllersStation {
 protected:
  void Decode(const Bytes& info, uint32_t source = 12) {
    DecodedLinkFrame f = Frame(source, info);
    FamilyDecoders().controllerConfig(&f, static_cast<int32_t>(info.size()), info[0] == 33 ? 1 : 0);
  }
  // The table that reached the Program window for the awaited reply.
  bool Shown(const Bytes& info, Table& out) {
    copies_.clear();
    AwaitReply(6, 12);
    Decode(info);
    if (copies_.size() != 1 || copies_[0].size() != sizeof out) return false;
    std::memcpy(out, copies_[0].data(), sizeof out);
    return true;
  }
  void SetUp() override {
    ControllersStation::SetUp();
    OpenCopyingWindow(LinkWindow::kProgram, sizeof(Table));
  }
};

TEST_F(ControllerConfigTest, AFullReplyReachesTheProgramWindowByteForByte) {
  Bytes r = Reply(302);
  r[1] = 0x03, r[2] = 0xE8;    // entry 1 A tone 1000
  r[13] = 0xFF, r[14] = 0xFF;  // entry 1 B tone 65535
  Put(r, 25, "123A#*x99999");
  Put(r, 25 + 12 * 5, "0123456789AB");  // entry 6: twelve digits, no end mark
  const size_t e2 = 97 + 24;           // entry 2's relay block
  r[e2 + 0] = 0x4E, r[e2 + 1] = 0x22;  // relay 1 Initial On 20,002 half seconds
  r[e2 + 2] = 3;                       // relay 1 On
  r[e2 + 3] = 255;                     // relay 1 Off
  r[e2 + 4] = 0x00, r[e2 + 5] = 0x19;  // relay 1 Total 25
  r[e2 + 6] = 0x00, r[e2 + 7] = 0x02;  // relay 2 Initial On 2
  r[e2 + 18 + 4] = 0x00, r[e2 + 18 + 5] = 0x19;  // relay 4 Total 25
  r[e2 + 18 + 0] = 0xFF, r[e2 + 18 + 1] = 0xFF;  // relay 4 Initial On 65,535
  r[241 + 1] = 6;                      // entry 2 PA OUTPUT
  r[241 + 2] = 9;                      // entry 3 no such type
  r[247 + 4 + 0] = 7;                  // entry 2 relay 1 Initial Off 7 -> 3 s
  r[247 + 4 + 3] = 255;                // entry 2 relay 4 Initial Off
  Put(r, 271, "RWTCAE");               // EAS of entries 1 and 2
  r[289] = 0x41, r[294] = 0x7F;        // Whelen functions of entries 1 and 6
  r[295] = 0xCC;
  r[296] = 3, r[297] = 0, r[301] = 1;  // priorities of entries 1, 2 and 6

  Table want;
  ZeroTable(want);
  std::strcpy(want[0].toneA, "1000");
  std::strcpy(want[0].toneB, "65535");
  std::strcpy(want[0].dtmf, "123A#*");
  std::strcpy(want[5].dtmf, "0123456789AB");
  std::strcpy(want[1].initialOn[0], "10001");
  std::strcpy(want[1].on[0], "1.5");
  std::strcpy(want[1].off[0], "127.5");
  std::strcpy(want[1].total[0], "12.5");
  std::strcpy(want[1].initialOn[1], "1.0 ");
  std::strcpy(want[1].relay4Total, "12.0");
  std::strcpy(want[1].relay4InitialOn, "32768");
  std::strcpy(want[1].functionType, "PA OUTPUT");
  std::memset(want[2].functionType, 0, sizeof want[2].functionType);
  std::strcpy(want[1].initialOff[0], "3.0");
  std::strcpy(want[1].initialOff[3], "127.0");
  std::strcpy(want[0].easEvent, "RWT");
  std::strcpy(want[1].easEvent, "CAE");
  want[0].whelenFunction = 0x41;
  want[5].whelenFunction = 0x7F;
  want[0].priority = 2;
  want[5].priority = 0;

  Table got;
  ASSERT_TRUE(Shown(r, got));
  EXPECT_EQ(Count(), 0u);  // the request is done
  for (size_t i = 0; i < kControllerProgramEntries; ++i) {
    EXPECT_EQ(std::memcmp(&got[i], &want[i], sizeof got[i]), 0) << "entry " << i + 1;
  }
}

// The optional tails by effective length, and the fields' edge cases.
TEST_F(ControllerConfigTest, TailsFollowTheEffectiveLength) {
  using Check = std::function<std::string(const Table&)>;
  const Check initialOff = [](const Table& t) { return std::string(t[0].initialOff[0]); };
  const Check eas = [](const Table& t) { return std::string(t[0].easEvent) + "|" + t[3].easEvent + "|" + t[4].easEvent; };
  const Check whelen = [](const Table& t) { return std::to_string(t[0].whelenFunction); };
  const Check priority = [](const Table& t) { return std::to_string(t[0].priority) + std::to_string(t[1].priority); };
  const std::vector<std::pair<size_t, uint8_t>> tails = {
      {247, 7},   {271, 'R'}, {272, 'W'}, {273, 'T'}, {280, 'D'}, {281, 'E'}, {282, 'F'}, {283, 'G'},
      {289, 0x41}, {295, 0xCC}, {296, 3},  {297, 0}};
  struct Case {
    size_t length;
    Check field;
    std::string want;
  } cases[] = {
      {270, initialOff, "0.0"},     {271, initialOff, "3.0"},  {280, eas, "||"},
      {281, eas, "RWT|D|"},         {284, eas, "RWT|DEF|G"},  {294, whelen, "0"},
      {295, whelen, "65"},          {301, priority, "00"},     {302, priority, "20"},
  };
  for (const Case& c : cases) {
    Table got;
    ASSERT_TRUE(Shown(Reply(c.length, tails), got)) << c.length;
    EXPECT_EQ(c.field(got), c.want) << "length " << c.length;
  }
  // Any other mark than 0xCC at 295: no priorities.
  Bytes r = Reply(302, tails);
  r[295] = 0xCB;
  Table got;
  ASSERT_TRUE(Shown(r, got));
  EXPECT_EQ(got[0].priority, 0);
}

TEST_F(ControllerConfigTest, ShortRepliesDecodeWithZerosAndOversizedPlainRepliesAreIgnored) {
  Table want, got;
  ZeroTable(want);
  for (size_t length : {1u, 2u, 100u}) {
    ASSERT_TRUE(Shown(Reply(length), got)) << length;
    EXPECT_EQ(std::memcmp(got, want, sizeof got), 0) << length;
  }
  ASSERT_TRUE(Shown(Reply(511), got));
  // 512 bytes or more: nothing completes, nothing is shown.
  copies_.clear();
  AwaitReply(6, 12);
  Decode(Reply(512));
  EXPECT_EQ(Count(), 1u);
  EXPECT_TRUE(copies_.empty());
}

// Run-length coding as the units send it: a byte other than 0xFE is itself,
// 0xFE 0xFE a literal 0xFE, 0xFE c v c copies of v.
Bytes Compress(const Bytes& plain) {
  Bytes out{33};
  for (size_t i = 1; i < plain.size();) {
    size_t run = 1;
    while (i + run < plain.size() && plain[i + run] == plain[i] && run < 253) ++run;
    if (run >= 4) {
      out.insert(out.end(), {0xFE, static_cast<uint8_t>(run), plain[i]});
    } else {
      for (size_t k = 0; k < run; ++k) {
        if (plain[i] == 0xFE) out.push_back(0xFE);
        out.push_back(plain[i]);
      }
    }
    i += run;
  }
  return out;
}

TEST_F(ControllerConfigTest, ACompressedReplyGivesTheTableOfItsExpansion) {
  Bytes plain = Reply(302);
  Put(plain, 25, "911x");
  plain[97] = 0xFE, plain[98] = 0xFE;  // the escape byte as data: 65,278 half seconds
  plain[241] = 3;
  plain[295] = 0xCC, plain[296] = 2;
  Table fromPlain, fromCompressed;
  ASSERT_TRUE(Shown(plain, fromPlain));
  const Bytes packed = Compress(plain);
  ASSERT_LT(packed.size(), 40u);
  ASSERT_TRUE(Shown(packed, fromCompressed));
  EXPECT_EQ(std::memcmp(fromPlain, fromCompressed, sizeof fromPlain), 0);
  EXPECT_STREQ(fromCompressed[0].dtmf, "911");
  EXPECT_STREQ(fromCompressed[0].initialOn[0], "32639");
  EXPECT_STREQ(fromCompressed[0].functionType, "STEADY");
  EXPECT_EQ(fromCompressed[0].priority, 1);
}

TEST_F(ControllerConfigTest, AnExpansionPast511BytesKeepsTheFirst511) {
  // 294 zeros, the priority mark and six priorities, then 300 bytes more.
  Bytes packed{33, 0xFE, 253, 0, 0xFE, 41, 0, 0xCC, 1, 2, 3, 4, 5, 6, 0xFE, 150, 0x55, 0xFE, 150, 0x66};
  ASSERT_EQ(RleDecode(packed.data() + 1, std::vector<uint8_t>(1000).data(), 1, packed.size() - 1, 1000), 601u);
  Table got;
  ASSERT_TRUE(Shown(packed, got));
  // 0xCC lands at position 295 (1 + 253 + 41): priorities follow.
  EXPECT_EQ(got[0].priority, 0);
  EXPECT_EQ(got[5].priority, 5);
}

TEST_F(ControllerConfigTest, OnlyTheReplyToTheAwaitedRequestCompletesItAndIsShown) {
  ExpectOnlyTheAwaitedRequestAnswered(6, LinkWindow::kProgram, [&] { Decode(Reply(100)); },
                                      "answers no read-configuration request");
}

}  // namespace
}  // namespace controllers_test
