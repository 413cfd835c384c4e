/*
 * Tests the WAV reader and writer against images built here from raw bytes. Chunk and FmtBody make
 * the parts and Riff wraps them, all on top of Le32 rather than the code under test, so a
 * byte-order mistake there cannot cancel itself out. The cases cover round trips through a file,
 * the exact header bytes, the chunk walk and the refusals, each of which must also give a reason.
 */
#include "platform/wav.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "tests/support/temp_folder.h"

namespace {

using platform::WavFormat;

// Least significant byte first: 8000, 0x1F40, becomes 40 1F 00 00.
std::string Le32(uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return s;
}

// The declared size is separate from the body so that a test can make it lie. The padding follows
// the real length.
std::string Chunk(const std::string& id, const std::string& body, uint32_t declared) {
  std::string c = id + Le32(declared) + body;
  if (body.size() & 1) c.push_back('\0');
  return c;
}
std::string Chunk(const std::string& id, const std::string& body) {
  return Chunk(id, body, static_cast<uint32_t>(body.size()));
}

// A fmt body: tag, channels, rate, byte rate, block align, bits.
std::string FmtBody(uint16_t tag, uint16_t ch, uint32_t rate, uint16_t align, uint16_t bits) {
  std::string b;
  auto put16 = [&](uint16_t v) { b.push_back(static_cast<char>(v & 0xFF)), b.push_back(static_cast<char>(v >> 8)); };
  put16(tag);
  put16(ch);
  b += Le32(rate);
  b += Le32(rate * align);
  put16(align);
  put16(bits);
  return b;
}

// The size covers the "WAVE" mark and the chunks, but not the first 8 bytes: 36 bytes of chunks
// declare 40 in a 48-byte image.
std::string Riff(const std::string& chunks) { return "RIFF" + Le32(static_cast<uint32_t>(chunks.size() + 4)) + "WAVE" + chunks; }

// Steps of 7 modulo 256 repeat only after 256 bytes, so shifted or swapped samples would not
// compare equal.
std::vector<uint8_t> Ramp(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + 3);
  return v;
}

TEST(Wav, RoundTripsThroughFileInEveryStationFormat) {
  testing_support::TempFolder dir;
  const WavFormat formats[] = {{1, 8000, 8}, {1, 11025, 8}, {1, 8000, 16}, {2, 44100, 16}};
  for (const WavFormat& f : formats) {
    SCOPED_TRACE(std::to_string(f.sampleRate) + "/" + std::to_string(f.bitsPerSample) + "/" + std::to_string(f.channels));
    // Whole frames, as the reader would drop a partial one and the comparison would fail. 16-bit
    // stereo gives 4 * 1001 = 4004 bytes and a file of 4048.
    const auto samples = Ramp(f.BlockAlign() * 1001u);
    // The same name is used for each format, so later rounds also replace an existing file.
    const std::string path = dir.File("round.wav");
    ASSERT_TRUE(platform::WriteWavFile(path, f, samples.data(), samples.size()));
    EXPECT_EQ(platform::FileSize(path), static_cast<int64_t>(44 + samples.size()));
    std::string error;
    auto sound = platform::ReadWavFile(path, &error);
    ASSERT_TRUE(sound) << error;
    EXPECT_EQ(sound->format, f);
    EXPECT_EQ(sound->samples, samples);
  }
}

TEST(Wav, HeaderIsTheCanonicalPcmLayout) {
  const std::string h = platform::WavHeader({1, 8000, 8}, 80000);
  const std::string expected = "RIFF" + Le32(80036) + "WAVEfmt " + Le32(16) + FmtBody(1, 1, 8000, 1, 8) + "data" + Le32(80000);
  EXPECT_EQ(h, expected);
  // Offset 28 holds the byte rate, 44100 * 4 = 176400, followed by the block alignment 4 and the
  // bits 16.
  EXPECT_EQ(platform::WavHeader({2, 44100, 16}, 0).substr(28, 8), Le32(176400) + std::string("\x04\x00\x10\x00", 4));
}

TEST(Wav, WalksChunksByTheirSizes) {
  // A list chunk of odd size (padded) that holds the text "data" comes first;
  // the real data chunk follows the format. A trailing partial frame is dropped,
  // and bytes after the RIFF end are ignored.
  const std::string list = Chunk("LIST", std::string("INFOdata\x05\x00\x00\x00xyz", 15));
  // The LIST body has 15 bytes, so the fmt chunk starts at 12 + 8 + 15 + 1 = 36. A reader that
  // ignored the padding would look at 35, and one that searched for "data" would stop inside the
  // list.
  const std::string image = Riff(list + Chunk("fmt ", FmtBody(1, 1, 11025, 2, 16)) + Chunk("data", "ABCDE")) + "junk";
  std::string error;
  auto sound = platform::ParseWav(image, &error);
  ASSERT_TRUE(sound) << error;
  EXPECT_EQ(sound->format, (WavFormat{1, 11025, 16}));
  EXPECT_EQ(std::string(sound->samples.begin(), sound->samples.end()), "ABCD");
}

TEST(Wav, AcceptsExtensiblePcm) {
  // The lengths are given explicitly because the literals contain zero bytes, which would
  // otherwise end them. 16 + 8 + 16 makes 40 bytes, the least the reader accepts for this tag.
  std::string body = FmtBody(0xFFFE, 2, 8000, 4, 16) + std::string("\x16\x00\x10\x00\x03\x00\x00\x00", 8);
  // These bytes begin at offset 24, where the reader takes the real tag: 01 00, PCM.
  body += std::string("\x01\x00\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71", 16);
  auto sound = platform::ParseWav(Riff(Chunk("fmt ", body) + Chunk("data", "12345678")));
  ASSERT_TRUE(sound);
  EXPECT_EQ(sound->format, (WavFormat{2, 8000, 16}));
  EXPECT_EQ(sound->samples.size(), 8u);
}

TEST(Wav, RefusesMalformedFilesWithAReason) {
  const std::string fmt8 = Chunk("fmt ", FmtBody(1, 1, 8000, 1, 8));
  const std::string good = Riff(fmt8 + Chunk("data", "abcd"));
  std::string riffTooBig = good;
  // Declares 48, the whole image, where at most 48 - 8 = 40 can follow the size field.
  riffTooBig.replace(4, 4, Le32(static_cast<uint32_t>(good.size())));
  // Each row breaks one rule. The fmt size 0xFFFFFFF0 is there for overflow: added to the body
  // offset 20 in 32 bits it would wrap to 4 and seem to fit.
  struct Case {
    const char* name;
    std::string image;
  } cases[] = {
      {"empty", ""},
      {"short", "RIFF\x04\x00\x00"},
      {"not riff", "RIFX" + good.substr(4)},
      {"not wave", good.substr(0, 8) + "AVI " + good.substr(12)},
      {"riff size past end", riffTooBig},
      {"riff size below 4", "RIFF" + Le32(2) + "WAVE"},
      {"data size larger than file", Riff(fmt8 + Chunk("data", "abcd", 1000))},
      {"fmt size past end", Riff(Chunk("fmt ", FmtBody(1, 1, 8000, 1, 8), 0xFFFFFFF0u) + Chunk("data", "abcd"))},
      {"fmt too short", Riff(Chunk("fmt ", FmtBody(1, 1, 8000, 1, 8).substr(0, 14)) + Chunk("data", "abcd"))},
      {"not pcm", Riff(Chunk("fmt ", FmtBody(7, 1, 8000, 1, 8)) + Chunk("data", "abcd"))},
      {"align mismatch", Riff(Chunk("fmt ", FmtBody(1, 2, 8000, 1, 16)) + Chunk("data", "abcd"))},
      {"no channels", Riff(Chunk("fmt ", FmtBody(1, 0, 8000, 0, 8)) + Chunk("data", "abcd"))},
      {"zero rate", Riff(Chunk("fmt ", FmtBody(1, 1, 0, 1, 8)) + Chunk("data", "abcd"))},
      {"no fmt", Riff(Chunk("data", "abcd"))},
      {"no data", Riff(fmt8)},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(platform::ParseWav(c.image, &error)) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
  }
  // Every truncation of a good file is refused as well.
  ASSERT_TRUE(platform::ParseWav(good));
  // A prefix under 12 bytes has no full header; a longer one still declares the full RIFF size,
  // which now runs past its end.
  for (size_t n = 0; n < good.size(); ++n) EXPECT_FALSE(platform::ParseWav(good.substr(0, n))) << n;
}

// The folder is new and empty, so the refusal comes from the size query, before anything is read.
TEST(Wav, MissingFileIsRefused) {
  testing_support::TempFolder dir;
  std::string error;
  EXPECT_FALSE(platform::ReadWavFile(dir.File("none.wav"), &error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
