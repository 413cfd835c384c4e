/*
 * Checks the programming images byte by byte. A test fills a record, zones, a tone file and
 * rtu.ini keys, gathers them with Sources, builds the image and compares chosen fields at fixed
 * offsets. Keys and zones are read when Sources runs, so they must be set before it. The total
 * size is checked beside the fields, since a missing or extra byte shifts what follows it. The
 * digital-radio block, zone bits and synthesizer words are computed directly, without gathered
 * sources.
 */
#include "station/rtuconfig/programming_images.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "station/rtuconfig/programming_test_station.h"
#include "station/rtuconfig/tone_table.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One expected field of an image: its offset and bytes.
struct Field {
  size_t at;
  Bytes bytes;
};

class ProgrammingImages : public ProgrammingStation {
 protected:
  // Compares the listed fields only, so a gap that must be zero has to be listed too. A field that
  // runs past the image ends this helper, not the calling test.
  static void ExpectFields(const Bytes& image, const std::vector<Field>& fields) {
    for (const Field& f : fields) {
      ASSERT_LE(f.at + f.bytes.size(), image.size()) << f.at;
      EXPECT_EQ(Bytes(image.begin() + f.at, image.begin() + f.at + f.bytes.size()), f.bytes) << "offset " << f.at;
    }
  }
  // 240 bytes a section: seven give 1680, six give 1440. Since BuildToneSteps supplies the
  // expected table, a comparison shows its place and source file, not how a step is encoded.
  static Bytes Steps(const std::string& file, size_t sections) {
    Bytes out(sections * 240, 0);
    BuildToneSteps(file, sections, out.data());
    return out;
  }
  // Stops at the terminator or at n and leaves the fill in the rest: "12#" in 12 bytes is followed
  // by nine 'x'. Code fields are filled with 'x', the SSI, RIC and location codes with zeros.
  static Bytes Text(const char* t, size_t n, uint8_t fill) {
    Bytes b(n, fill);
    for (size_t i = 0; i < n && t[i] != 0; ++i) b[i] = static_cast<uint8_t>(t[i]);
    return b;
  }
  static Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  }
};

TEST_F(ProgrammingImages, IpUnitImagesFieldByField) {
  PutToneFile("Tones.CVNC", 0);  // found without regard to case
  SetZone(3, {9, 4});
  SetZone(12, {4});
  SetZone(17, {4});  // zones above 16 are not sent
  auto rec = Unit(4, "Orvalent-NX400");
  rec->voiceUnderrunDelay = 5;
  rec->fobAddress = 0x0203;
  // The twelve input bytes are four inputs, four modes and four polarities. input_mode2 lands at
  // 2726 + 4 + 1, input_polarity4 at 2726 + 8 + 3, where 257 keeps only its low byte, 1.
  SetKey(4, u"input1", u"7");
  SetKey(4, u"input_mode2", u"1");
  SetKey(4, u"input_polarity4", u"257");
  SetKey(4, u"Code01_Opcode01", u"2");
  const Bytes image = BuildIpUnitImage(*Sources(*rec, ImageFamily::kIpUnit));
  // Steps 1680, trailer 40, 50 programs of 20 bytes, two bytes each for zones, underrun delay and
  // fob address, and 12 input bytes: 2738. Zones 3 and 12 set bits 2 and 11, 0x0804, sent low byte
  // first.
  EXPECT_EQ(image.size(), 2738u);
  ExpectFields(image, {
                          {0, Steps(ToneFile(7, 0), 7)},
                          {1680, Bytes(kToneTableTrailer, kToneTableTrailer + 40)},
                          {1720, Cat({{0x20}, Bytes(19, 0)})},
                          {1740, Bytes(980, 0)},
                          {2720, {0x04, 0x08}},
                          {2722, {0x05, 0x00}},
                          {2724, {0x03, 0x02}},
                          {2726, {7, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1}},
                      });
  // The image sizes by type.
  struct Size {
    const char* type;
    size_t bytes;
  } sizes[] = {{"Orvalent-NXBRU", 2742}, {"LN300", 3709}, {"Orvalent-PA", 2726}, {"Orvalent-NX35", 2738},
               {"Orvalent-NX", 2726}};
  // 2726 is the size above without the input bytes. LN300 has them and adds 50 entries of 19
  // bytes, three times and 18 location bytes: 2738 + 950 + 21 = 3709.
  for (const Size& s : sizes) {
    EXPECT_EQ(BuildIpUnitImage(*Sources(*Unit(4, s.type), ImageFamily::kIpUnit)).size(), s.bytes) << s.type;
  }
  ASSERT_NO_FATAL_FAILURE(Functions(5, 60));
  SetKey(5, u"Code51_Opcode02", u"5");
  const Bytes nx = BuildIpUnitImage(*Sources(*Unit(5, "Orvalent-NX"), ImageFamily::kIpUnit));
  // Functions 51 to 60 follow the fixed part as 20-byte programs: 2726 + 10 * 20. Opcodes 2 and 5
  // of function 51 become 0x20 and 0x23.
  EXPECT_EQ(nx.size(), 2926u);
  ExpectFields(nx, {{2720, {0, 0}}, {2726, {0x20, 0x23, 0}}, {2726 + 9 * 20, Cat({{0x20}, Bytes(19, 0)})}});
}

TEST_F(ProgrammingImages, TheRfUnitsFunctionTable) {
  PutToneFile("tones.cvnc", 0);
  auto rec = Unit(2, "LN300");
  std::strcpy(rec->functions[0].head + 4, "12#");
  std::strcpy(rec->functions[0].head + 17, "1000");
  std::strcpy(rec->functions[0].head + 24, "2000");
  std::strcpy(rec->easEventCodes[0], "TOR");
  std::strcpy(rec->aTimeText, "1");
  std::strcpy(rec->bTimeText, "2");
  std::strcpy(rec->sTimeText, "0.5");
  std::strcpy(rec->easLocationCodes[1], "123456");
  SetKey(2, u"input_polarity1", u"1");
  // Format 0 fills the three times, at 30 units a second (0.5 gives 15), and format 1 the location
  // codes. The part not in use is zeroed but keeps its place, so the size does not change.
  for (uint32_t format : {0u, 1u}) {
    rec->decodeFormat = format;
    const Bytes image = BuildIpUnitImage(*Sources(*rec, ImageFamily::kIpUnit));
    ASSERT_EQ(image.size(), 3709u);
    // An entry is two tones, low byte first (1000 is E8 03), 12 code bytes and a 3-byte event
    // code. The second entry shows an empty code still filled with 'x'.
    ExpectFields(image, {
                            {2734, {1, 0, 0, 0}},
                            {2738, Cat({{0xE8, 0x03, 0xD0, 0x07}, Text("12#", 12, 'x'), {'T', 'O', 'R'}})},
                            {2738 + 19, Cat({{0, 0, 0, 0}, Text("", 12, 'x'), {0, 0, 0}})},
                            {3688, format == 0 ? Bytes{30, 60, 15} : Bytes{0, 0, 0}},
                            {3691, format == 1 ? Cat({Bytes(6, 0), Text("123456", 6, 0), Bytes(6, 0)}) : Bytes(18, 0)},
                        });
  }
}

TEST_F(ProgrammingImages, SlotControllerImagesFieldByField) {
  // The seeds differ, 500 against 0, so the step table at 256 tells which file was read:
  // blank.cvnc here, tones.cvnc for "KTW Electronic" below.
  PutToneFile("blank.cvnc", 500, 6);
  PutToneFile("tones.cvnc", 0, 6);
  SetZone(1, {300});
  std::memcpy(base_->ossaryGroupSsi, "7654321", 8);
  // 300 does not fit a byte: the image carries 300 - 256 = 44 at 247. The all-call 260 likewise
  // comes out as 4.
  auto rec = Unit(300, "KTW 3917");
  std::strcpy(rec->rfFrequency, "150.000");
  std::strcpy(rec->rfFrequencyTail, "00");
  rec->receiverModule = 2;
  rec->decodeFormat = 0;
  std::strcpy(rec->aTimeText, "2.5");
  std::strcpy(rec->bTimeText, "1");
  std::strcpy(rec->sTimeText, "0.2");
  std::strcpy(rec->frontPorchText, "500");
  std::strcpy(rec->allCallRepeater, "260");
  std::strcpy(rec->sirenEntries[0].toneA, "1000");
  std::strcpy(rec->sirenEntries[1].toneB, "350.5");
  std::strcpy(rec->sirenEntries[0].dtmf, "123*");
  // Relay times are sent in half seconds, rounded: 0.5 gives 1, 2.25 is 4.5 and gives 5, and
  // 32767.5 gives 65535, the most two bytes hold.
  std::strcpy(rec->sirenEntries[0].initialOn, "2.25");
  std::strcpy(rec->sirenEntries[0].on + 6, "1");         // relay 2
  std::strcpy(rec->sirenEntries[0].off + 12, "0.5");     // relay 3
  std::strcpy(rec->sirenEntries[0].total, "100");
  std::strcpy(reinterpret_cast<char*>(rec->sirenRelayTexts) + 26, "32767.5");  // slot 2, relay 4 Initial On
  std::strcpy(reinterpret_cast<char*>(rec->sirenRelayTexts) + 26 + 19, "3");   // its Total
  std::strcpy(reinterpret_cast<char*>(rec->sirenRelayInitialOff) + 24 + 6, "4");  // slot 2, relay 2
  std::strcpy(rec->sirenEntries[2].sirenFunction, "PA OUTPUT");
  std::strcpy(rec->sirenEntries[4].sirenFunction, "ELSE");
  std::strcpy(rec->dtmfCodes[3], "R1");  // Report
  std::strcpy(rec->dtmfCodes[0], "A1");  // Arm
  std::strcpy(rec->dtmfMasterReset, "M1");
  rec->configValue28040 = 9;  // a Whelen code, sent for the Whelen rotators only
  const Bytes image = BuildSlotControllerImage(*Sources(*rec, ImageFamily::kSlotController));
  EXPECT_EQ(image.size(), 1841u);
  // A slot has 24 bytes, six a relay: Initial On in two bytes, high byte first, On, Off, and Total
  // in two bytes. Initial Off has its own table at 1768, one byte a relay: slot 2, relay 2 is
  // entry 4 + 1, and 4 seconds give 8.
  Bytes relays(144, 0);
  relays[0] = 0, relays[1] = 5, relays[6 + 2] = 2, relays[12 + 3] = 1, relays[4] = 0, relays[5] = 200;
  relays[24 + 18] = 0xFF, relays[24 + 19] = 0xFF, relays[24 + 23] = 6;
  // Tones go high byte first here, unlike in the IP image; 350.5 rounds to 351, 0x015F. The
  // function byte at 1696 is the slot's index, but "PA OUTPUT" gives 6 in slot 3, while "ELSE"
  // leaves slot 5 at 4. The codes at 1708 do not follow record order: Report first, Arm second,
  // master reset last.
  ExpectFields(image, {
                          {0, {0x0F, 0xF1, 0x01, 0xB3, 0x28}},
                          {5, {0x03, 0xE8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
                          {17, {0, 0, 0x01, 0x5F, 0, 0, 0, 0, 0, 0, 0, 0}},
                          {29, Cat({Text("123*", 12, 'x'), Text("", 12, 'x')})},
                          {101, {75, 30}},
                          {103, relays},
                          {247, {44, 6, 0, 3, 0x01, 0x00, 10, 0, 0}},
                          {256, Steps(ToneFile(6, 500), 6)},
                          {1696, {0, 1, 6, 3, 4, 5, 4, 0, 0, 0, 0, 0}},
                          {1708, Cat({Text("R1", 12, 'x'), Text("A1", 12, 'x'), Text("", 12, 'x'),
                                      Text("", 12, 'x'), Text("M1", 12, 'x')})},
                          {1768, {0, 0, 0, 0, 0, 8, 0, 0}},
                          {1792, Bytes(36, 0)},
                          {1828, {'7', '6', '5', '4', '3', '2', '1', 0, 0, 0, 0, 0, 0}},
                      });
  // The Whelen rotators send their slots' codes (255 as 0); decode format 2
  // sends the RIC; "KTW Electronic" reads the RTU's own tone file.
  rec = Unit(300, "YLT Whelen\xAE Omni");
  rec->decodeFormat = 2;
  std::strcpy(rec->pocsagRic, "1234567");
  // The six slot codes are written by byte offset into the record. They end the image, at 1835 to
  // 1840, after the seven bytes of the RIC.
  uint8_t* codes = reinterpret_cast<uint8_t*>(rec.get()) + 28040;
  const uint8_t whelen[6] = {9, 255, 3, 4, 5, 6};
  std::memcpy(codes, whelen, 6);
  ExpectFields(BuildSlotControllerImage(*Sources(*rec, ImageFamily::kSlotController)),
               {{250, {13}}, {1828, Cat({Text("1234567", 7, 0), {9, 0, 3, 4, 5, 6}})}});
  ExpectFields(BuildSlotControllerImage(*Sources(*Unit(3, "KTW Electronic"), ImageFamily::kSlotController)),
               {{0, Bytes(5, 0)}, {247, {3}}, {250, {0}}, {256, Steps(ToneFile(6, 0), 6)}});
}

TEST_F(ProgrammingImages, SlotControllerTypeCodes) {
  struct Case {
    const char* type;
    uint8_t code;
  } cases[] = {{"KTW Electronic", 0}, {"KTW Single Motor", 1}, {"KTW 3 Motor", 2}, {"KTW 3917", 3},
               {"KTW 3917 AC", 16},   {"KTW Brevane", 17},     {"KTW Repeater", 52}, {"KTW 3917 24vdc", 12},
               {"YLT Whelen\xAE Omni", 13}, {"YLT Whelen\xAE Rot", 14}, {"KTW Other", 1}, {"Whelen", 1}};
  for (const Case& c : cases) EXPECT_EQ(SlotControllerTypeCode(c.type), c.code) << c.type;
  EXPECT_EQ(CodeTableTypeCode("YD-4R"), 34);
  EXPECT_EQ(CodeTableTypeCode("HAXL*408N"), 7);
  EXPECT_EQ(CodeTableTypeCode("YDNT-B"), 48);
  // -1 lies outside the range of a byte, so it cannot be taken for a type code.
  EXPECT_EQ(CodeTableTypeCode("BASE-900"), -1);
}

TEST_F(ProgrammingImages, CodeTableImagesFieldByField) {
  PutToneFile("tones.cvnc", 0);
  SetZone(3, {7});
  SetZone(12, {7});
  auto rec = Unit(7, "YD-5");
  std::strcpy(rec->rfFrequency, "155.000");
  rec->receiverModule = 0;
  rec->decodeFormat = 1;
  std::strcpy(rec->frontPorchText, "250");
  std::strcpy(rec->allCallRepeater, "3");
  std::strcpy(rec->easLocationCodes[0], "012345");
  std::strcpy(rec->easEventCodes[1], "TOR");
  std::strcpy(rec->functions[0].head + 4, "77");
  SetKey(7, u"Code01_Opcode01", u"2");
  const Bytes image = BuildCodeTableImage(*Sources(*rec, ImageFamily::kCodeTable));
  // 12 head bytes, 50 functions of 36 (4 of tones, 12 of code, 20 of program), steps 1680, trailer
  // 40, zones and front porch 3, location and event codes 18 + 150, SSI 7: 3710. The front porch
  // goes in steps of 50, so 250 is sent as 5.
  EXPECT_EQ(image.size(), 3710u);
  ExpectFields(image, {
                          {0, {0x8F, 0x8B, 0x98, 0x51, 0xA3, 0, 0, 0, 35, 3, 0, 0}},
                          {12, Cat({{0, 0, 0, 0}, Text("77", 12, 'x'), {0x20}, Bytes(19, 0)})},
                          {1812, Steps(ToneFile(7, 0), 7)},
                          {3492, Bytes(kToneTableTrailer, kToneTableTrailer + 40)},
                          {3532, {0x04, 0x08, 5}},
                          {3535, Cat({Text("012345", 6, 0), Bytes(12, 0), Bytes(3, 0), {'T', 'O', 'R'}})},
                          {3703, Bytes(7, 0)},
                      });
  // No type byte for a type outside the table: everything one byte earlier;
  // decode format 2 with an empty RIC sends zeros, another format the SSI.
  auto base = Unit(7, "BASE-900");
  base->decodeFormat = 2;
  const Bytes b = BuildCodeTableImage(*Sources(*base, ImageFamily::kCodeTable));
  EXPECT_EQ(b.size(), 3709u);
  ExpectFields(b, {{8, {0, 0, 0}}, {11 + 16, {0x20}}, {3531, {0x04, 0x08}}, {3702, Bytes(7, 0)}});
  std::memcpy(base_->ossaryGroupSsi, "1112223", 8);
  base->decodeFormat = 0;
  // Gathered again to pick up the new SSI. At format 0 it appears twice: in the first function's
  // code field, padded with zeros instead of 'x', and in the last seven bytes.
  const Bytes withSsi = BuildCodeTableImage(*Sources(*base, ImageFamily::kCodeTable));
  ExpectFields(withSsi, {{11 + 4, Cat({Text("1112223", 7, 0), Bytes(5, 0)})}, {3702, Text("1112223", 7, 0)}});
}

TEST_F(ProgrammingImages, ThePriorityBlockAndTheFunctionsPastFifty) {
  PutToneFile("tones.cvnc", 0);
  ASSERT_NO_FATAL_FAILURE(Functions(6, 60));
  // Priorities are one byte a function after the leading 0xCC: function 2 at 3710 + 2 holds 3, one
  // without a key holds 1, and function 200 holds 2, the low byte of 258. Zeros fill the block to
  // 256 bytes.
  SetKey(6, u"Code02_Priority", u"3");
  SetKey(6, u"Code200_Priority", u"258");
  auto rec = Unit(6, "YDNT-B");
  rec->firmwareVersion[0] = 6;
  rec->firmwareVersion[1] = 3;
  rec->programmingState = 1;
  struct Case {
    const char* what;
    bool option;
    uint8_t minor;
    uint8_t multipleBlock;
    bool tetra;
    bool priority;
  } cases[] = {
      {"all three", true, 3, 1, false, true},
      {"no option", false, 3, 1, false, false},
      {"firmware 6.1", true, 1, 1, false, false},  // a type beginning with "YD" needs 6.2
      {"legacy, no TETRA", true, 3, 0, false, false},
      {"legacy with TETRA", true, 3, 0, true, true},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(platform::WriteIniString("system", "priority", c.option ? "1" : "0", MainIniPath()));
    rec->firmwareVersion[1] = c.minor;
    rec->programmingState = c.multipleBlock;
    // Mode 9 makes the channel a TETRA one; without it, a programmingState of 0 keeps the priority
    // block out.
    base_->channels[1].mode = c.tetra ? 9 : 0;
    const Bytes image = BuildCodeTableImage(*Sources(*rec, ImageFamily::kCodeTable));
    // Functions 51 to 60 are appended as 36-byte entries when programmingState is not 0, with or
    // without the priority block before them.
    const size_t tail = c.multipleBlock != 0 ? 10 * 36 : 0;
    ASSERT_EQ(image.size(), 3710u + (c.priority ? 256 : 0) + tail) << c.what;
    if (c.priority) {
      ExpectFields(image, {{3710, {0xCC, 1, 3, 1}}, {3710 + 200, {2}}, {3711 + 200, Bytes(55, 0)}});
    }
    if (tail != 0) {
      const size_t at = 3710 + (c.priority ? 256 : 0);
      ExpectFields(image, {{at, Cat({Bytes(16, 0), {0x20}, Bytes(19, 0)})}, {at + 9 * 36 + 16, {0x20}}});
    }
  }
  // A "YD" type with firmware 6.2 qualifies too.
  ASSERT_TRUE(platform::WriteIniString("system", "priority", "1", MainIniPath()));
  auto yd = Unit(6, "YD-7");
  yd->firmwareVersion[0] = 6;
  yd->firmwareVersion[1] = 2;
  yd->programmingState = 1;
  EXPECT_TRUE(CodeTablePriorityEnabled(*Sources(*yd, ImageFamily::kCodeTable, false)));
}

TEST_F(ProgrammingImages, TheLongestCodeTableImageIsWhole) {
  // 200 functions whose programs run 4 bytes past their 20 (a four-parameter
  // cycle at slot 16 after one at slot 1), the priority block, the EAS block
  // and the SSI: every byte of the longest image is there.
  PutToneFile("tones.cvnc", 0);
  platform::IniEdit edit;
  for (uint32_t f = 1; f <= 200; ++f) {
    for (const char16_t* slot : {u"01", u"16"}) {
      edit.Set(u"RTU 006", platform::FormatW(u"Code%02d_Opcode%s", f, slot), u"45");
      // Opcode 45 with these parameters takes five bytes: 0x35, 1, 2, then 515 low byte first as
      // 3, 2.
      edit.Set(u"RTU 006", platform::FormatW(u"Code%02d_String%s", f, slot), u"x-1,2,515");
    }
  }
  ASSERT_TRUE(platform::WriteIniEdit(edit, Path("rtu.ini")));
  ASSERT_TRUE(platform::WriteIniString("system", "priority", "1", MainIniPath()));
  std::memcpy(base_->ossaryGroupSsi, "1112223", 8);
  auto rec = Unit(6, "YDNT-B");
  rec->firmwareVersion[0] = 6;
  rec->firmwareVersion[1] = 3;
  rec->programmingState = 1;
  rec->decodeFormat = 1;
  const Bytes image = BuildCodeTableImage(*Sources(*rec, ImageFamily::kCodeTable));
  // Slot 1 takes five bytes, slots 2 to 15 one zero each and slot 16 five: 24 in all, so a
  // function grows from 36 bytes to 40.
  const Bytes program = Cat({{0x35, 1, 2, 3, 2}, Bytes(14, 0), {0x35, 1, 2, 3, 2}});
  const size_t head = 12 + 50 * 40 + 1680 + 40 + 3 + 168 + 7;
  // head is 3910, so the whole image is 3910 + 256 + 6000 = 10166 bytes.
  ASSERT_EQ(image.size(), head + 256 + 150 * 40);
  ExpectFields(image, {{12 + 16, program},
                       {12 + 49 * 40 + 16, program},
                       {head, {0xCC, 1, 1}},
                       {head + 256, Cat({Bytes(16, 0), program})},
                       {head + 256 + 149 * 40, Cat({Bytes(16, 0), program})}});
}

TEST_F(ProgrammingImages, TheDigitalRadioBlock) {
  auto rec = Unit(5, "DIV-800");
  std::strcpy(reinterpret_cast<char*>(rec->sirenRelayInitialOff), "1");       // slot 1, relay 1
  std::strcpy(rec->sirenEntries[0].initialOn, "2.25");                        // relay 1
  std::strcpy(rec->sirenEntries[0].on, "0.5");
  std::strcpy(rec->sirenEntries[0].off, "3");
  std::strcpy(rec->sirenEntries[0].total, "200");
  std::strcpy(reinterpret_cast<char*>(rec->sirenRelayTexts) + 26 * 5 + 19, "1.5");  // slot 6, relay 4 Total
  const Bytes block = BuildDigitalRadioBlock(*rec, 0x0804);
  // '3' and two zone bytes, then six slots of four relays at 8 bytes: 3 + 192 = 195. Initial Off
  // leads each relay, and two-byte times go low byte first, unlike in the slot image: 200 seconds
  // are 400 half seconds, sent as 90 01.
  ASSERT_EQ(block.size(), 195u);
  ExpectFields(block, {{0, {'3', 0x04, 0x08}}, {3, {2, 0, 5, 0, 1, 6, 0x90, 0x01}}, {11, Bytes(8, 0)},
                       {3 + 32 * 5 + 24 + 6, {3, 0}}});
}

TEST_F(ProgrammingImages, ZoneBitsAndSynthWordsByModule) {
  SetZone(1, {1, 2});
  SetZone(16, {2});
  SetZone(3, {});
  // Zones 1 and 16 set bits 0 and 15, the two ends of the word.
  EXPECT_EQ(RtuZoneBits("002", 4), 0x8001);
  EXPECT_EQ(RtuZoneBits("001", 4), 0x0001);
  EXPECT_EQ(RtuZoneBits("", 4), 0);  // an empty number is no member of the empty slots
  auto rec = Unit(1, "YD-5");
  std::strcpy(rec->rfFrequency, "150");
  uint8_t out[5];
  struct Case {
    uint32_t module;
    Bytes bytes;
  } cases[] = {{0, {0x92, 0x0A, 0xE0, 0x61, 0xA3}}, {1, {0x0D, 0x19, 0x00, 0xA0, 0x60}},
               {2, {0x0F, 0xF1, 0x01, 0xB3, 0x28}}, {3, {0, 0, 0, 0, 0}}};
  for (const Case& c : cases) {
    rec->receiverModule = c.module;
    ProgramSynthWords(*rec, out);
    EXPECT_EQ(Bytes(out, out + 5), c.bytes) << c.module;
  }
  // A frequency no divider pair fits: zeros, and the error log says so.
  std::strcpy(rec->rfFrequency, "-80");
  rec->receiverModule = 0;
  ProgramSynthWords(*rec, out);
  EXPECT_EQ(Bytes(out, out + 5), Bytes(5, 0));
  // The log line tells this case from a module without synthesizer words, whose zeros look the
  // same.
  EXPECT_NE(ErrorLog().find("RTU 001: no synthesizer setting fits"), std::string::npos);
}

}  // namespace
