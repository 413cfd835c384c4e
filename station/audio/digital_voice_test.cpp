/*
 * Checks the digital voice helpers without a window, mostly against literal expected values. Unit
 * builds the RTU records that the answer and limit tests pass in, and Utf16Lines turns the bytes
 * of voice.txt back into lines that can be compared by index. Two functions are instead checked
 * against a second way to the same result: the size-only count against a real conversion, and
 * RewriteVoiceNames against RewriteUnitByUnit, a plain reading of the line rules, over generated
 * texts. The tests share no fixture; the one that stores names points the global DataFolder at a
 * temporary folder and puts it back at its end.
 */
#include "station/audio/digital_voice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/text.h"
#include "station/audio/audio_samples.h"
#include "station/audio/voice_names.h"
#include "station/core/rtu_record.h"
#include "station/core/station_globals.h"
#include "station/core/ui_strings.h"
#include "tests/support/temp_folder.h"

namespace {

// The record is zeroed first, so every field not set here reads as 0 or an empty text. The type
// goes into both unitType and unitTypeCopy unless typeCopy is given, which lets a test tell which
// of the two a function reads.
RtuRecord Unit(const char* type, uint8_t major, uint8_t minor = 0, const char* typeCopy = nullptr) {
  RtuRecord rec;
  std::memset(&rec, 0, sizeof rec);
  platform::CopyToField(rec.unitType, sizeof rec.unitType, type);
  platform::CopyToField(rec.unitTypeCopy, sizeof rec.unitTypeCopy, typeCopy != nullptr ? typeCopy : type);
  rec.firmwareVersion[0] = major;
  rec.firmwareVersion[1] = minor;
  return rec;
}

// The lines of a UTF-16LE text after its byte-order mark, without CR LF.
std::vector<std::u16string> Utf16Lines(const std::string& bytes) {
  std::u16string text;
  // Starts at byte 2 without looking at the mark, so the text must have one. An odd last byte is
  // left out.
  for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
    // The casts to uint8_t keep a byte such as 0xE9 from being sign-extended where char is signed,
    // which would set the whole high byte of the unit.
    text.push_back(static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8)));
  }
  std::vector<std::u16string> lines;
  size_t pos = 0;
  // A text that ends in CR LF leaves pos at its end and adds no empty last line, so the line count
  // equals the number of line ends.
  while (pos < text.size()) {
    const size_t end = text.find(u"\r\n", pos);
    if (end == std::u16string::npos) {
      lines.push_back(text.substr(pos));
      break;
    }
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 2;
  }
  return lines;
}

TEST(DigitalVoice, PositionsNumberFromTheLocationAndSkip255And256) {
  // Index 254 from offset 0 gives 254 + 0 + 1 = 255, which moves 2 on to 257; index 0 from offset
  // 254 does the same. Offset 299 already lies past the gap, so index 0 stays at 300. The last
  // usable index, 4090, gives 4091 + 2 = 4093, the highest number.
  const struct {
    uint32_t index;
    int32_t offset;
    int32_t number;
  } cases[] = {{0, 0, 1},     {253, 0, 254},  {254, 0, 257},  {255, 0, 258}, {0, 253, 254},
               {1, 253, 257}, {0, 299, 300},  {10, 299, 310}, {0, 254, 257}, {4090, 0, 4093}};
  for (const auto& c : cases) {
    EXPECT_EQ(PositionalVoiceNumber(c.index, c.offset), c.number) << c.index << " from " << c.offset + 1;
  }
  for (int32_t n : {1, 254, 257, 4093}) EXPECT_TRUE(IsValidVoiceNumber(n)) << n;
  for (int32_t n : {0, 255, 256, 4094, -1}) EXPECT_FALSE(IsValidVoiceNumber(n)) << n;
}

TEST(DigitalVoice, TheUploadFrameCarriesTheMuteFlagAndTheNumberLowByteFirst) {
  // 300 is 0x012C, so the bytes are 0x2C, 0x01. A ticked mute box gives flag 0, not 1.
  EXPECT_EQ(VoiceUploadFrame(300, true), (std::array<uint8_t, 4>{0x03, 0x00, 0x2C, 0x01}));
  EXPECT_EQ(VoiceUploadFrame(300, false), (std::array<uint8_t, 4>{0x03, 0x01, 0x2C, 0x01}));
  EXPECT_EQ(VoiceUploadFrame(4093, false), (std::array<uint8_t, 4>{0x03, 0x01, 0xFD, 0x0F}));
}

TEST(DigitalVoice, AnswersAreReadInTheSendersForm) {
  using K = VoiceAnswer::Kind;
  // The one-byte form ignores bytes after the number: 254 followed by 1 stays 254. In the two-byte
  // form the low byte comes first, 0x2C 0x01 being 300, and 0xFF 0xFF fails with -1, the signed
  // 16-bit reading. "Orvalent-NX35" with firmware 2 takes the two-byte form, so the type must
  // match whole and not just by its start.
  const struct {
    RtuRecord unit;
    std::vector<uint8_t> info;
    K kind;
    int32_t number;
  } cases[] = {
      {Unit("Orvalent-NX", 4), {17, 12}, K::kStored, 12},
      {Unit("Orvalent-PA", 3), {17, 255}, K::kFailed, 255},
      {Unit("Orvalent-NXBRU", 4), {17}, K::kShort, 0},
      {Unit("Orvalent-NX400", 4), {17, 254, 1}, K::kStored, 254},
      {Unit("Orvalent-NX", 5), {17, 0x01, 0x01}, K::kStored, 257},
      {Unit("Orvalent-NX", 5), {17, 0xFF, 0xFF}, K::kFailed, -1},
      {Unit("Orvalent-NX", 5), {17, 12}, K::kShort, 0},
      {Unit("Orvalent-NX35", 2), {17, 0x2C, 0x01}, K::kStored, 300},
      {Unit("YD-4000", 1), {17, 0xFD, 0x0F}, K::kStored, 4093},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.unit.unitType);
    const VoiceAnswer a = ParseVoiceAnswer(c.info.data(), static_cast<int32_t>(c.info.size()), c.unit);
    EXPECT_EQ(a.kind, c.kind);
    // A short answer carries no number, so the 0 in its row is not compared.
    if (c.kind != K::kShort) EXPECT_EQ(a.number, c.number);
  }
}

TEST(DigitalVoice, TheUnitGivesItsLimitsAndWhereItsAudioGoes) {
  // The minor version counts as well: "Orvalent-PA" 3.3 gets 900 seconds and 3.2 only 480. In the
  // last row the type and its copy differ, and the two limits part: the maximum follows unitType
  // and gives 4091, the duration follows the copy and gives 900.
  const struct {
    RtuRecord unit;
    bool older;
    uint16_t maximum;
    uint32_t seconds;
  } cases[] = {
      {Unit("Orvalent-NX", 5), false, 4091, 250000},
      {Unit("Orvalent-NX", 4), true, 250, 900},
      {Unit("Orvalent-PA", 3, 3), true, 250, 900},
      {Unit("Orvalent-PA", 3, 2), true, 250, 480},
      {Unit("Orvalent-NX", 2), true, 250, 480},
      {Unit("Orvalent-NXBRU", 4), true, 250, 900},
      {Unit("Orvalent-NX400", 5), false, 4091, 250000},
      {Unit("Orvalent-NX35", 1), false, 4091, 250000},
      {Unit("KTW-5000", 1), false, 4091, 250000},
      // The NX and PA limit reads the type's copy.
      {Unit("Orvalent-NX", 7, 0, "Orvalent-NX"), false, 4091, 250000},
      {Unit("KTW-5000", 4, 0, "Orvalent-NX"), false, 4091, 900},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.unit.unitType) + " " + std::to_string(c.unit.firmwareVersion[0]));
    EXPECT_EQ(IsOlderVoiceUnit(c.unit), c.older);
    EXPECT_EQ(VoiceUploadMaximum(c.unit), c.maximum);
    EXPECT_EQ(VoiceDurationLimit(c.unit), c.seconds);
  }
  EXPECT_TRUE(VoiceAudioOnPort(Unit("YD-4000", 1)));
  EXPECT_FALSE(VoiceAudioOnPort(Unit("Orvalent-NX", 5)));
}

TEST(DigitalVoice, TheSizeOfAFileIsTheConversionsCountWithoutConverting) {
  const struct {
    uint16_t channels;
    uint32_t rate;
    uint16_t bits;
  } formats[] = {{1, 8000, 8},  {1, 11025, 8},  {1, 22050, 16}, {2, 44100, 16},
                 {2, 16000, 8}, {1, 48000, 16}, {1, 7999, 8},   {1, 11111, 8}};
  for (const auto& f : formats) {
    WaveFormatChunk format{};
    // The id is four characters without a terminator, hence memcpy and not a string copy.
    std::memcpy(format.id, "fmt ", 4);
    format.formatTag = 1;
    format.channels = f.channels;
    format.samplesPerSecond = f.rate;
    format.bitsPerSample = f.bits;
    // Set before bytesPerSecond, which is computed from it: 2 channels of 16 bits give 4 bytes a
    // block, and at 44,100 Hz 176,400 bytes a second.
    format.blockAlign = static_cast<uint16_t>(f.channels * f.bits / 8);
    format.bytesPerSecond = f.rate * format.blockAlign;
    // The small sizes include data shorter than one block and data that ends inside one: with
    // 4-byte blocks, 1 to 3 bytes hold no whole block and 5 or 7 hold one and a remainder.
    for (uint32_t bytes : {0u, 1u, 2u, 3u, 4u, 5u, 7u, 100u, 999u, 4096u, 88200u, 661500u}) {
      for (uint32_t route : {0u, 1u}) {
        SCOPED_TRACE(std::to_string(f.rate) + " Hz, " + std::to_string(bytes) + " bytes, route " + std::to_string(route));
        // The extra bytes here and in out keep both vectors from being empty at size 0, so data()
        // points at real storage. The conversion is still told the exact size and capacity.
        std::vector<uint8_t> source(bytes + 4, 0x55);
        std::vector<uint8_t> out(ConvertedAudioCapacity(bytes, format, route) + 1);
        const uint32_t converted = ConvertAudioTo8BitMono(source.data(), out.data(), bytes, format, route,
                                                          ConvertedAudioCapacity(bytes, format, route));
        EXPECT_EQ(ConvertedAudioCount(bytes, format, route), converted);
      }
    }
  }
}

TEST(DigitalVoice, TheTableAppendsRemovesMovesAndStopsWhenFull) {
  // A table takes 4,096 x 256 bytes, 1 MiB, so it is held on the heap and not on the stack.
  auto table = NewVoiceFileTable();
  for (const char* p : {"/m/a.wav", "/m/b.wav", "/m/c.wav", "/m/d.wav"}) ASSERT_TRUE(AppendVoiceFile(*table, p));
  EXPECT_EQ(VoiceTableCount(*table), 4u);
  ASSERT_TRUE(MoveVoiceFile(*table, 0, 2));  // a to where c was
  EXPECT_EQ(VoiceFileListText(*table), "/m/b.wav\r\n/m/c.wav\r\n/m/a.wav\r\n/m/d.wav\r\n");
  // Moving up works the other way round: d goes to the front and the three entries before it each
  // move down one place.
  ASSERT_TRUE(MoveVoiceFile(*table, 3, 0));
  EXPECT_EQ(VoiceFileListText(*table), "/m/d.wav\r\n/m/b.wav\r\n/m/c.wav\r\n/m/a.wav\r\n");
  ASSERT_TRUE(RemoveVoiceFile(*table, 1));
  EXPECT_EQ(VoiceFileListText(*table), "/m/d.wav\r\n/m/c.wav\r\n/m/a.wav\r\n");
  // Three entries are left, so index 3 is the first empty slot. It is refused as a source and as a
  // target: a move reorders entries and cannot append.
  EXPECT_FALSE(RemoveVoiceFile(*table, 3));
  EXPECT_FALSE(MoveVoiceFile(*table, 0, 3));
  ClearVoiceTable(*table);
  for (uint32_t i = 0; i < kVoiceTableUsed; ++i) ASSERT_TRUE(AppendVoiceFile(*table, "/m/x.wav"));
  // The refusal comes with 4,096 - 4,091 = 5 slots still empty, so even a full list has an empty
  // slot to end it.
  EXPECT_FALSE(AppendVoiceFile(*table, "/m/y.wav"));
  EXPECT_EQ(VoiceTableCount(*table), kVoiceTableUsed);
}

TEST(DigitalVoice, ListFilesSplitAtCrAndSkipTheByteAfterIt) {
  auto table = NewVoiceFileTable();
  // Covers each way a line can end: CR LF, an empty line that adds no entry, a lone LF, and the
  // end of the text with no line end at all.
  ParseVoiceFileList("/m/a.wav\r\n/m/b.wav\r\n\r\n/m/c.wav\n/m/d.wav", *table);
  EXPECT_EQ(VoiceFileListText(*table), "/m/a.wav\r\n/m/b.wav\r\n/m/c.wav\r\n/m/d.wav\r\n");
  // A path longer than a slot is cut; lines past the used slots are ignored.
  std::string many(300, 'p');
  many += "\r\n";
  for (int i = 0; i < 5000; ++i) many += "/m/n.wav\r\n";
  ParseVoiceFileList(many, *table);
  EXPECT_EQ(VoiceTableCount(*table), kVoiceTableUsed);
  // The 300 characters are cut to 255, which leaves the slot's last byte for the terminator. The
  // cut path still counts as one entry, so the 5,000 lines after it fill the remaining 4,090
  // slots.
  EXPECT_EQ(std::strlen(table->paths[0]), kVoicePathBytes - 1);

  testing_support::TempFolder folder;
  const std::string path = folder.File("list.dv");
  ParseVoiceFileList("/m/a.wav\r\n/m/b.wav\r\n", *table);
  ASSERT_TRUE(SaveVoiceFileList(path, *table));
  auto back = NewVoiceFileTable();
  ASSERT_TRUE(LoadVoiceFileList(path, *back));
  EXPECT_EQ(VoiceFileListText(*back), "/m/a.wav\r\n/m/b.wav\r\n");
  // A missing file counts as success. The table still holds the two entries loaded above, so the
  // count of 0 shows that it was emptied and not merely left alone.
  ASSERT_TRUE(LoadVoiceFileList(folder.File("missing.dv"), *back));
  EXPECT_EQ(VoiceTableCount(*back), 0u);
}

TEST(DigitalVoice, TheListNumbersAsStoredAndCountsEveryFileInTheDuration) {
  LoadDefaultStrings();
  auto table = NewVoiceFileTable();
  // Two entries more than the 254 numbers before the gap, so the last two lines are numbered 257
  // and 258.
  for (int i = 0; i < 256; ++i) AppendVoiceFile(*table, "/media/m" + std::to_string(i) + ".wav");
  // 256 files of 7,000 bytes each (+ 1,024): 256 x 8,024 / 8,000 = 256 s.
  const auto sizer = [](const char*) -> uint32_t { return 7000; };
  VoiceListView view = BuildVoiceMessageList(*table, 900, sizer);
  ASSERT_EQ(view.lines.size(), 256u);
  EXPECT_EQ(view.lines[0], u"001 m0.wav");
  EXPECT_EQ(view.lines[253], u"254 m253.wav");
  EXPECT_EQ(view.lines[254], u"257 m254.wav");
  // The division drops the remainder: 2,054,144 / 8,000 is 256.77, shown as 256.
  EXPECT_EQ(view.seconds, 256u);
  EXPECT_FALSE(view.overLimit);
  // The space at the end is part of the expected text; "Over Limit" follows it directly when the
  // limit is reached.
  EXPECT_EQ(view.durationLine, u"Duration = 4 minutes 16 seconds ");
  // The limit now equals the total, which already counts as over.
  view = BuildVoiceMessageList(*table, 256, sizer);
  EXPECT_TRUE(view.overLimit);
  EXPECT_EQ(view.durationLine, u"Duration = 4 minutes 16 seconds Over Limit");
  // An entry without a folder ends the lines, and still counts.
  ClearVoiceTable(*table);
  for (const char* p : {"/m/a.wav", "b.wav", "/m/c.wav"}) AppendVoiceFile(*table, p);
  view = BuildVoiceMessageList(*table, 900, [](const char*) -> uint32_t { return 15000; });
  EXPECT_EQ(view.lines, (std::vector<std::u16string>{u"001 a.wav"}));
  // All three files count, 48,072 / 8,000 = 6 seconds, though only the first has a line.
  EXPECT_EQ(view.seconds, 3u * 16024 / 8000);
}

TEST(DigitalVoice, StoringANameRewritesVoiceTxtWholeWithItsByteOrderMark) {
  testing_support::TempFolder folder;
  // DataFolder is global and decides where voice.txt is written, so its old value is kept and put
  // back for the tests that run later.
  const std::string saved = DataFolder;
  DataFolder = folder.path();
  StoreVoiceMessageName(12, "/media/intro.wav");
  std::string bytes;
  ASSERT_TRUE(platform::ReadWholeFile(folder.File("voice.txt"), bytes));
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(static_cast<uint8_t>(bytes[0]), 0xFF);
  EXPECT_EQ(static_cast<uint8_t>(bytes[1]), 0xFE);
  std::vector<std::u16string> lines = Utf16Lines(bytes);
  // One line for each number from 1 to 4093 except 255 and 256. The index is the number - 1 up to
  // 254 and the number - 3 from 257 on, so 4093 is at 4090.
  ASSERT_EQ(lines.size(), 4091u);
  EXPECT_EQ(lines[11], u"012 intro.wav");
  EXPECT_EQ(lines[0], u"001");
  EXPECT_EQ(lines[253], u"254");
  EXPECT_EQ(lines[254], u"257");
  EXPECT_EQ(lines[4090], u"4093");
  // A later store keeps the names already there and replaces its own line.
  StoreVoiceMessageName(257, "/media/siren \xC3\xA9t\xC3\xA9.wav");
  StoreVoiceMessageName(12, "/media/outro.wav");
  ASSERT_TRUE(platform::ReadWholeFile(folder.File("voice.txt"), bytes));
  lines = Utf16Lines(bytes);
  ASSERT_EQ(lines.size(), 4091u);
  EXPECT_EQ(lines[11], u"012 outro.wav");
  EXPECT_EQ(lines[254], u"257 siren \u00E9t\u00E9.wav");
  EXPECT_EQ(VoiceName(ReadVoiceNames(), 257), u"257 siren \u00E9t\u00E9.wav");
  // Nothing is left beside it.
  EXPECT_EQ(platform::ListFiles(folder.path(), "*").size(), 1u);
  DataFolder = saved;
}

TEST(DigitalVoice, ForeignLinesBecomeBareNumbers) {
  // The literal is split after the mark because a hex escape takes every hex digit that follows;
  // joined, the digits of "001" would become part of it.
  std::u16string old = u"\xFEFF" u"001 a.wav\r\nnoise\r\n003 c.wav\r\n";
  std::string bytes;
  for (char16_t c : old) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  // Old lines are matched by place: "noise" uses up the place of 002, so "003 c.wav" still meets
  // its own number. The places past the end of the old text become bare numbers, up to the stored
  // 4093.
  const std::vector<std::u16string> lines = Utf16Lines(RewriteVoiceNames(bytes, 4093, u"last.wav"));
  ASSERT_EQ(lines.size(), 4091u);
  EXPECT_EQ(lines[0], u"001 a.wav");
  EXPECT_EQ(lines[1], u"002");
  EXPECT_EQ(lines[2], u"003 c.wav");
  EXPECT_EQ(lines[4090], u"4093 last.wav");
}

TEST(DigitalVoice, RewriteCutsLongLinesDropsCarriageReturnsAndKeepsNamesOnOneLine) {
  // No byte-order mark, a line of 300 units with a CR inside, a last line
  // without its LF and a name with a line break.
  const std::u16string longLine = u"002 " + std::u16string(296, u'x');
  std::u16string old = u"001 a\r.wav\n" + longLine + u"\r\n003 c.wav";
  std::string bytes;
  for (char16_t c : old) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  const std::string written = RewriteVoiceNames(bytes, 257, u"n\r\new.wav");
  const std::vector<std::u16string> lines = Utf16Lines(written);
  ASSERT_EQ(lines.size(), 4091u);
  EXPECT_EQ(lines[0], u"001 a.wav");
  // The line has 4 + 296 = 300 units and keeps the first 255. The other 45 are dropped and do not
  // spill into the next line.
  EXPECT_EQ(lines[1], longLine.substr(0, 255));
  EXPECT_EQ(lines[2], u"003 c.wav");
  EXPECT_EQ(lines[3], u"004");
  // CR and LF are replaced one by one, so a CR LF in the name gives two underscores.
  EXPECT_EQ(lines[254], u"257 n__ew.wav");
  EXPECT_EQ(lines[4090], u"4093");
  // 2 bytes of mark, then every line and its CR LF, nothing more.
  size_t units = 0;
  for (const std::u16string& line : lines) units += line.size() + 2;
  EXPECT_EQ(written.size(), 2 + 2 * units);
  // Rewriting the result with the same number and name must change nothing.
  EXPECT_EQ(RewriteVoiceNames(written, 257, u"n\r\new.wav"), written);
}

// Pads to three digits as "%03d" does for numbers that are not negative: 7 gives 007, 4093 stays
// as it is.
std::u16string Number3(int32_t m) {
  std::u16string digits;
  for (char c : std::to_string(m)) digits.push_back(static_cast<char16_t>(c));
  // The test on the size comes first because 3 - size is unsigned and would wrap to a huge count
  // for a four-digit number.
  return std::u16string(digits.size() < 3 ? 3 - digits.size() : 0, u'0') + digits;
}

// The rewrite read unit by unit, as voice.txt's lines are defined: a line
// ends at LF, loses every CR and is cut at 255 units; the stored number's
// line names the file, a line whose first field is its number stays, any
// other becomes the bare number.
std::string RewriteUnitByUnit(std::string_view old, int32_t number, std::u16string_view name) {
  // The mark is optional; without it the first line starts at byte 0.
  size_t pos = old.size() >= 2 && static_cast<uint8_t>(old[0]) == 0xFF && static_cast<uint8_t>(old[1]) == 0xFE ? 2 : 0;
  std::u16string text = u"\xFEFF";
  for (int32_t m = 1; m <= 4093; ++m) {
    // Skips before a line is read, so 255 and 256 use up no old line and the 255th line is held
    // against 257.
    if (m == 255 || m == 256) continue;
    std::u16string line;
    bool have = false;
    if (pos + 1 < old.size()) {
      have = true;
      // Reads on to the LF even when the line is full, so that the rest of a long line is not
      // taken for the next one. LF and CR are compared as whole units: 0x0A0D is neither. An odd
      // last byte is never read.
      while (pos + 1 < old.size()) {
        const char16_t c = static_cast<char16_t>(static_cast<uint8_t>(old[pos]) | static_cast<uint8_t>(old[pos + 1]) << 8);
        pos += 2;
        if (c == u'\n') break;
        if (c != u'\r' && line.size() < 255) line.push_back(c);
      }
    }
    // Leading spaces are allowed and stay in a kept line, so " 007 x" fits number 7. With no space
    // after the field, end is npos and substr takes the rest of the line.
    const size_t start = line.find_first_not_of(u' ');
    const size_t end = start == std::u16string::npos ? start : line.find(u' ', start);
    const std::u16string field = start == std::u16string::npos ? std::u16string() : line.substr(start, end - start);
    const bool digits = !field.empty() && field.size() <= 5 &&
                        field.find_first_not_of(u"0123456789") == std::u16string::npos;
    // Tested first, so the stored name replaces even an old line that fits. A number with no line
    // of its own, such as 0, 255 or 4094, never matches, and the text is then only tidied.
    if (m == number) {
      std::u16string named(name);
      for (char16_t& c : named) {
        if (c == u'\r' || c == u'\n') c = u'_';
      }
      text += Number3(m) + u" " + named;
    } else if (have && digits && platform::ParseInt(field) == m) {
      text += line;
    } else {
      text += Number3(m);
    }
    text += u"\r\n";
  }
  std::string bytes(2 * text.size(), '\0');
  for (size_t i = 0; i < text.size(); ++i) {
    bytes[2 * i] = static_cast<char>(text[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<char>(text[i] >> 8);
  }
  return bytes;
}

TEST(DigitalVoice, RewriteGivesTheBytesOfAUnitByUnitReading) {
  // Texts of units that look like line ends in one byte (0A0D, 0D0A, 0A00,
  // 000A), CRs inside and at the cut, lines over 255 units, odd lengths.
  const char16_t kUnits[] = {u'0', u'1', u'2', u'7', u' ', u'\r', u'\n', u'x', u'\x0A0D', u'\x0D0A',
                             u'\x0A00', u'\x0D00', u'\xE9', u'\x2028'};
  // A fixed seed gives the same texts on every run, so the round number in a failure is enough to
  // find the text again.
  uint32_t state = 12345;
  const auto next = [&state](uint32_t n) {
    // Unsigned arithmetic wraps by definition. The low 8 bits are shifted out because they repeat
    // after short cycles in this kind of generator. n must not be 0.
    state = state * 1103515245u + 12345u;
    return (state >> 8) % n;
  };
  // Lives outside the loop so that each rewrite starts with the text of an earlier round in it;
  // leftovers from a longer result would show up in the comparison.
  std::string kept;
  for (int round = 0; round < 80; ++round) {
    std::string bytes;
    if (next(2) == 0) bytes = "\xFF\xFE";
    const size_t lines = next(40);
    for (size_t l = 0; l < lines; ++l) {
      std::u16string line;
      // The line's number, another or none; then units of any kind.
      if (next(3) != 0) line = platform::FormatW(u"%s%03d", next(3) == 0 ? u" " : u"", l + 1 + next(2) * next(300));
      // One line in eight gets 240 to 279 further units, which puts its length on either side of
      // the cut at 255.
      const size_t n = next(8) == 0 ? 240 + next(40) : next(12);
      for (size_t i = 0; i < n; ++i) line.push_back(kUnits[next(sizeof kUnits / sizeof kUnits[0])]);
      // The bound is size + 1, so the CR can also land at the very end, and an empty line does not
      // ask for next(0).
      if (next(4) == 0) line.insert(line.begin() + static_cast<std::ptrdiff_t>(next(static_cast<uint32_t>(line.size()) + 1)), u'\r');
      line += next(3) == 0 ? u"\n" : u"\r\n";
      for (char16_t c : line) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
      }
    }
    if (next(3) == 0 && !bytes.empty()) bytes.pop_back();  // an odd length
    // 0 to 4099 includes numbers that have no line: 0, 255, 256 and those above 4093.
    const int32_t number = static_cast<int32_t>(next(4100));
    const std::u16string name = next(2) == 0 ? u"a\r\nb.wav" : u"";
    const std::string expected = RewriteUnitByUnit(bytes, number, name);
    ASSERT_EQ(RewriteVoiceNames(bytes, number, name), expected) << "round " << round;
    RewriteVoiceNames(bytes, number, name, kept);  // into the room of the rounds before
    ASSERT_EQ(kept, expected) << "round " << round;
  }
}

TEST(DigitalVoice, RewriteOfTextsThatEndEarlyOrHoldBareLinesGivesTheSameBytes) {
  // Old texts of 0 to 300 numbered lines and the full 4,091 (with and without
  // the mark, the last line with and without its line end or cut inside a
  // unit): named lines, bare lines, or bare lines with some named, foreign or
  // out of place; the number before, at and after where the text ends, at the
  // ends of both runs and outside them.
  std::string kept;
  for (const int kind : {0, 1, 2}) {
    for (const size_t lines : {0u, 2u, 254u, 255u, 300u, 4091u}) {
      // 0 is a complete text, 1 has no mark, 2 lacks the last line end and 3 lacks the last byte.
      // With no lines, 3 leaves a single byte, which is neither a mark nor a unit.
      for (const int ending : {0, 1, 2, 3}) {
        std::string bytes = ending == 1 ? "" : "\xFF\xFE";
        for (size_t l = 0; l < lines; ++l) {
          // The number that belongs to place l: 253 gives 254, and 254 gives 257.
          const int32_t m = static_cast<int32_t>(l < 254 ? l + 1 : l + 3);
          std::u16string line;
          // In the mixed kind the first named line is at l = 7, number 8, which is also among the
          // stored numbers below. The foreign lines start at l = 3 and those carrying the next
          // number at l = 5, where 007 stands in the place of 006.
          if (kind == 0 || (kind == 2 && l % 50 == 7)) {
            line = platform::FormatW(u"%03d m%d.wav", m, m);
          } else if (kind == 2 && l % 61 == 3) {
            line = u"foreign";
          } else if (kind == 2 && l % 97 == 5) {
            line = platform::FormatW(u"%03d", m + 1);
          } else {
            line = platform::FormatW(u"%03d", m);
          }
          if (l + 1 < lines || ending != 2) line += u"\r\n";
          for (char16_t c : line) {
            bytes.push_back(static_cast<char>(c & 0xFF));
            bytes.push_back(static_cast<char>(c >> 8));
          }
        }
        if (ending == 3 && !bytes.empty()) bytes.pop_back();
        // The first number past the old text: 3 after 2 lines, 257 after 254. After the full 4,091
        // it is 4094, which has no line.
        const int32_t at = static_cast<int32_t>(lines < 254 ? lines + 1 : lines + 3);
        for (const int32_t number : {0, 1, 8, 254, 255, 257, 4093, 4094, at - 1, at, at + 1}) {
          // Odd numbers store an empty name, so their line is the number and a space, unlike a
          // bare line.
          const std::u16string_view name = number % 2 == 0 ? u"x\ry.wav" : u"";
          const std::string expected = RewriteUnitByUnit(bytes, number, name);
          const std::string what = std::to_string(kind) + " " + std::to_string(lines) + " " + std::to_string(ending) +
                                   " " + std::to_string(number);
          ASSERT_EQ(RewriteVoiceNames(bytes, number, name), expected) << what;
          RewriteVoiceNames(bytes, number, name, kept);
          ASSERT_EQ(kept, expected) << what;
          // A text the rewrite wrote is mostly bare lines.
          ASSERT_EQ(RewriteVoiceNames(expected, number, name), RewriteUnitByUnit(expected, number, name));
        }
      }
    }
  }
}

}  // namespace
