/*
 * Tests the implode compressor and expander against each other, against libdynamite as a second
 * decoder, and against fixed streams and checksums. Cases supplies inputs around the limits of the
 * format, and Compress packs them into a buffer sized for the worst case. Several tests pass a
 * capacity smaller than the real buffer and fill the rest with 0xEE, so that a write past the
 * capacity shows. Generated data comes from fixed seeds, which the checksum test relies on to get
 * the same bytes in each run.
 */
#include "platform/compression.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <libdynamite.h>
}

namespace {

using Bytes = std::vector<uint8_t>;

// Records like the station's files: fixed-size slots of names, numbers and
// zero padding, so that runs repeat within and across slots.
Bytes RecordLike(size_t size) {
  // 300,000 bytes hold 1,041 slots; the last 192 bytes stay zero because no whole slot fits.
  Bytes data(size, 0);
  std::mt19937 random(7);
  for (size_t slot = 0; slot * 288 + 288 <= size; ++slot) {
    char text[64];
    const int n = std::snprintf(text, sizeof text, "Siren %zu Hillside road %u", slot + 1, unsigned(random() % 400));
    std::memcpy(&data[slot * 288], text, static_cast<size_t>(n));
    const uint32_t number = random() % 1000;
    std::memcpy(&data[slot * 288 + 100], &number, 4);
    // Since C++17 the right side is evaluated first, so the value is drawn before the position;
    // another order would change the data and the checksum in LongRunsCompressToTheSameBytes.
    data[slot * 288 + 140 + random() % 40] = static_cast<uint8_t>(random());
  }
  return data;
}

Bytes Random(size_t size, unsigned seed) {
  Bytes data(size);
  std::mt19937 random(seed);
  for (auto& b : data) b = static_cast<uint8_t>(random());
  return data;
}

// Bytes whose only repeats are at the given distance, with long runs.
Bytes RepeatAt(size_t distance, size_t size) {
  // The first distance bytes are random and the rest repeats them, so a size below distance still
  // gives distance bytes.
  Bytes data = Random(distance, 11);
  while (data.size() < size) data.push_back(data[data.size() - distance]);
  return data;
}

Bytes Compress(const Bytes& in) {
  // 10,000 random bytes take 11,250 bytes at nine bits each; this gives 11,266, with room for the
  // header and the end code.
  Bytes out(in.size() + in.size() / 8 + 16);
  const uint32_t n = platform::CompressBuffer(in.data(), out.data(), uint32_t(in.size()), uint32_t(out.size()));
  out.resize(n);
  return out;
}

struct DynamiteIo {
  const Bytes* in;
  size_t read = 0;
  Bytes out;
};

size_t DynamiteRead(void* buffer, size_t size, void* cookie) {
  auto* io = static_cast<DynamiteIo*>(cookie);
  // At the end of the input this is 0, which tells the library that no more follows.
  const size_t n = std::min(size, io->in->size() - io->read);
  std::memcpy(buffer, io->in->data() + io->read, n);
  io->read += n;
  return n;
}

size_t DynamiteWrite(void* buffer, size_t size, void* cookie) {
  auto* io = static_cast<DynamiteIo*>(cookie);
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  io->out.insert(io->out.end(), bytes, bytes + size);
  return size;
}

// An explode written apart from ours.
bool ReferenceExplode(const Bytes& in, Bytes& out) {
  DynamiteIo io{&in, 0, {}};
  const bool ok = dynamite_explode(DynamiteRead, DynamiteWrite, &io) == DYNAMITE_SUCCESS;
  out = io.out;
  return ok;
}

struct Case {
  const char* name;
  Bytes data;
};

// The sizes sit on either side of format limits. A copy takes at most 518 bytes, so 519 equal
// bytes are one literal and one full copy, and 520 leave one byte over. Distance 256 is the
// farthest for a two-byte copy, and 1,024 the farthest the dictionary reaches.
std::vector<Case> Cases() {
  return {
      {"one byte", {0x41}},
      {"two bytes", {0x00, 0x00}},
      {"three equal", {9, 9, 9}},
      {"text", Bytes(std::begin("AIAIAIAIAIAIA"), std::end("AIAIAIAIAIAIA") - 1)},
      {"zeros 10000", Bytes(10000, 0)},
      {"run of 518", Bytes(519, 0xFF)},
      {"run of 519", Bytes(520, 0xFF)},
      {"run of 1100", Bytes(1101, 0x5A)},
      {"random 10000", Random(10000, 3)},
      {"repeat at 2", RepeatAt(2, 3000)},
      {"repeat at 256", RepeatAt(256, 3000)},
      {"repeat at 257", RepeatAt(257, 3000)},
      {"repeat at 1024", RepeatAt(1024, 5000)},
      {"repeat at 1025", RepeatAt(1025, 5000)},
      {"records 300000", RecordLike(300000)},
  };
}

TEST(CompressionTest, OutputIsAcceptedByAnIndependentExplode) {
  for (const auto& c : Cases()) {
    SCOPED_TRACE(c.name);
    const Bytes packed = Compress(c.data);
    // A failed Compress gives an empty vector; stopping here keeps the two header reads below
    // within bounds.
    ASSERT_GT(packed.size(), 2u);
    EXPECT_EQ(packed[0], 0);  // plain-byte literals
    EXPECT_EQ(packed[1], 4);  // 1,024-byte dictionary
    Bytes out;
    ASSERT_TRUE(ReferenceExplode(packed, out));
    EXPECT_EQ(out, c.data);
  }
}

TEST(CompressionTest, RoundTripGivesTheSameBytesAndLength) {
  for (const auto& c : Cases()) {
    SCOPED_TRACE(c.name);
    const Bytes packed = Compress(c.data);
    Bytes out(c.data.size() + 8, 0xEE);
    // The capacity is the exact length, so the eight spare bytes of out must keep their 0xEE.
    const uint32_t n = platform::DecompressBuffer(packed.data(), out.data(), uint32_t(packed.size()), uint32_t(c.data.size()));
    ASSERT_EQ(n, c.data.size());
    EXPECT_EQ(platform::ExpandedLength(packed.data(), uint32_t(packed.size()), 100000000), n);
    EXPECT_TRUE(std::equal(c.data.begin(), c.data.end(), out.begin()));
    EXPECT_TRUE(std::all_of(out.begin() + n, out.end(), [](uint8_t b) { return b == 0xEE; }));
  }
}

TEST(CompressionTest, RecordsCompressWell) {
  const Bytes zeros(100000, 0);
  // After one literal at least 194 copies are needed, so the limit leaves about 24 bits for each.
  EXPECT_LT(Compress(zeros).size(), 600u);  // 518 bytes per copy at most
  const Bytes records = RecordLike(300000);
  EXPECT_LT(Compress(records).size(), records.size() / 5);
}

// The compressed bytes of long runs, as the match search gave them before
// runs were taken in whole copies: a settings-like record (2.4 MB of zeros
// with texts), runs that end on, before and past a whole copy, at the end
// of the input and before other bytes.
uint64_t Fnv(const Bytes& bytes) {
  uint64_t h = 1469598103934665603ull;
  for (uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
  return h;
}

TEST(CompressionTest, LongRunsCompressToTheSameBytes) {
  Bytes settings(2399836, 0);
  for (size_t at : {size_t{0}, size_t{37}, size_t{4096}, size_t{123457}, size_t{2125432}, size_t{2399800}}) {
    std::memcpy(&settings[at], "901 Harbour", 11);
  }
  std::vector<Bytes> inputs{settings, RecordLike(300000)};
  // The first 0x5A has to be a literal, so a run of 519 leaves exactly one whole copy of 518,
  // 1,037 leaves two and 5,181 ten. Runs of 518, 1,036 and 5,180 end one byte short of that.
  for (size_t run : {size_t{517}, size_t{518}, size_t{519}, size_t{1036}, size_t{1037}, size_t{1038}, size_t{5000},
                     size_t{5180}, size_t{5181}}) {
    Bytes tail(3, 7);
    tail.insert(tail.end(), run, 0x5A);
    inputs.push_back(tail);
    tail.insert(tail.end(), {1, 2, 0x5A, 0x5A, 0x5A, 3});
    inputs.push_back(tail);
  }
  uint64_t all = 0;
  size_t bytes = 0;
  for (const Bytes& in : inputs) {
    const Bytes packed = Compress(in);
    all = all * 31 + Fnv(packed);
    bytes += packed.size();
  }
  // Both totals fix the coder's choice of matches: a different but valid stream fails here though
  // it would pass the round trip.
  EXPECT_EQ(bytes, 36933u);
  EXPECT_EQ(all, 6038110924556363586ull);
}

TEST(CompressionTest, ExpandsKnownStreams) {
  // Literals A and I, a copy of 11 bytes at distance 2, the end code.
  const Bytes stream = {0x00, 0x04, 0x82, 0x24, 0x25, 0x8F, 0x80, 0x7F};
  const std::string text = "AIAIAIAIAIAIA";
  char out[32] = {};
  // The copy is longer than its distance, so it reads bytes it has just written: two literals and
  // 11 bytes at distance 2 make the 13 of the text.
  ASSERT_EQ(platform::DecompressBuffer(stream.data(), out, uint32_t(stream.size()), sizeof out), text.size());
  EXPECT_EQ(std::string(out, text.size()), text);
  // Our coder makes the same stream for it.
  EXPECT_EQ(Compress(Bytes(text.begin(), text.end())), stream);

  // Larger dictionaries are read too: the same copy with 5 and 6 low distance bits.
  const struct {
    uint8_t dictionaryBits;
    Bytes stream;
  } larger[] = {{5, {0x00, 0x05, 0x82, 0x24, 0x25, 0x0F, 0x01, 0xFF}},
                {6, {0x00, 0x06, 0x82, 0x24, 0x25, 0x0F, 0x02, 0xFE, 0x01}}};
  // Each added distance bit moves the end code one bit on. The three streams take 47, 48 and 49
  // bits after the header, hence the extra byte in the last.
  for (const auto& l : larger) {
    SCOPED_TRACE(int(l.dictionaryBits));
    Bytes reference;
    // The reference reads the stream first, so a failure further down lies with DecompressBuffer
    // and not with the test data.
    ASSERT_TRUE(ReferenceExplode(l.stream, reference));
    ASSERT_EQ(std::string(reference.begin(), reference.end()), text);
    std::memset(out, 0, sizeof out);
    ASSERT_EQ(platform::DecompressBuffer(l.stream.data(), out, uint32_t(l.stream.size()), sizeof out), text.size());
    EXPECT_EQ(std::string(out, text.size()), text);
  }
}

TEST(CompressionTest, FailuresGiveZeroAndWriteNothingBeyondCapacity) {
  const Bytes file = Random(10000, 5);
  const Bytes packed = Compress(file);
  const Bytes stream = {0x00, 0x04, 0x82, 0x24, 0x25, 0x8F, 0x80, 0x7F};
  const struct {
    const char* name;
    bool compress;
    Bytes in;
    uint32_t capacity;
  } cases[] = {
      {"compress into too small a buffer", true, file, 9000},
      {"compress empty input", true, {}, 100},
      {"expand empty input", false, {}, 100},
      {"expand data not in implode format", false, Bytes(std::begin("plain text"), std::end("plain text")), 100},
      {"expand text-coded literals", false, {0x01, 0x04, 0x82, 0x24, 0x25, 0x8F, 0x80, 0x7F}, 100},
      {"expand a dictionary of 7 bits", false, {0x00, 0x07, 0x82, 0x24, 0x25, 0x8F, 0x80, 0x7F}, 100},
      {"expand without the end code", false, Bytes(stream.begin(), stream.end() - 2), 100},
      // A literal, then a copy of 3 bytes at distance 5.
      {"expand a copy from before the start", false, {0x00, 0x04, 0x82, 0x3E, 0x05, 0xFC, 0x03}, 100},
      {"expand into too small a buffer", false, stream, 12},
      {"expand a file into too small a buffer", false, packed, 9999},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Bytes below the capacity may change even on failure; the 64 above it may not.
    Bytes out(c.capacity + 64, 0xEE);
    const uint32_t n = c.compress
                           ? platform::CompressBuffer(c.in.data(), out.data(), uint32_t(c.in.size()), c.capacity)
                           : platform::DecompressBuffer(c.in.data(), out.data(), uint32_t(c.in.size()), c.capacity);
    EXPECT_EQ(n, 0u);
    if (!c.compress) EXPECT_EQ(platform::ExpandedLength(c.in.data(), uint32_t(c.in.size()), c.capacity), 0u);
    EXPECT_TRUE(std::all_of(out.begin() + c.capacity, out.end(), [](uint8_t b) { return b == 0xEE; }));
  }
}

TEST(CompressionTest, EveryCutOrFlippedStreamIsRefusedOrBounded) {
  const Bytes data = RecordLike(6000);
  const Bytes packed = Compress(data);
  Bytes out(data.size() + 64);
  // Each prefix lacks at least two bytes and so a complete end code.
  for (size_t cut = 0; cut + 1 < packed.size(); ++cut)
    ASSERT_EQ(platform::DecompressBuffer(packed.data(), out.data(), uint32_t(cut), uint32_t(data.size())), 0u) << cut;
  std::mt19937 random(1);
  for (int i = 0; i < 2000; ++i) {
    Bytes bad = packed;
    // Starts at 2 to leave the header intact, so each flip hits the coded data or its end.
    bad[2 + random() % (bad.size() - 2)] ^= static_cast<uint8_t>(1u << (random() % 8));
    std::fill(out.begin(), out.end(), 0xEE);
    const uint32_t n = platform::DecompressBuffer(bad.data(), out.data(), uint32_t(bad.size()), uint32_t(data.size()));
    ASSERT_LE(n, data.size());
    // The count alone gives the same, with that room and with none to spare.
    ASSERT_EQ(platform::ExpandedLength(bad.data(), uint32_t(bad.size()), uint32_t(data.size())), n);
    if (n > 0) ASSERT_EQ(platform::ExpandedLength(bad.data(), uint32_t(bad.size()), n - 1), 0u);
    // What it expands to, the independent explode reads the same.
    Bytes reference;
    // Zero is not compared, as a flip can lengthen the output past the capacity, which the
    // reference does not limit.
    if (n > 0) ASSERT_TRUE(ReferenceExplode(bad, reference) && Bytes(out.begin(), out.begin() + n) == reference) << i;
    ASSERT_TRUE(std::all_of(out.begin() + data.size(), out.end(), [](uint8_t b) { return b == 0xEE; }));
  }
}

}  // namespace
