#include "platform/compression.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>

// The implode stream: a header of two bytes (0 = literals stored as plain
// bytes, then the dictionary size as a bit count, 4..6 for 1,024..4,096 bytes),
// then symbols in a bit stream whose first bit is the lowest bit of each byte.
// A symbol starts with a flag bit: 0 is a literal (eight plain bits), 1 a copy
// of an earlier run: a prefix-coded length with extra bits, then a prefix-coded
// top part of the distance and its low bits (two for a length of 2, else the
// dictionary bit count). Length 519 ends the stream. The prefix codes are
// canonical codes of fixed code lengths, sent from their first bit on and with
// every bit inverted.
namespace platform {

namespace {

constexpr uint32_t kDictionaryBits = 4;  // 1,024 bytes: what every station sends
constexpr uint32_t kMinMatch = 2;
constexpr uint32_t kMaxMatch = 518;
constexpr uint32_t kEndLength = 519;
constexpr uint32_t kPairDistanceLimit = 256;  // a length of 2 carries 2 low distance bits

// Code lengths in runs: the high nibble is the run length less 1, the low nibble the code length.
constexpr uint8_t kLengthCodeRuns[] = {0x02, 0x23, 0x24, 0x35, 0x26, 0x17};
constexpr uint8_t kDistanceCodeRuns[] = {0x02, 0x14, 0x35, 0xE6, 0xF7, 0x97, 0xF8};
constexpr uint16_t kLengthBase[16] = {3, 2, 4, 5, 6, 7, 8, 9, 10, 12, 16, 24, 40, 72, 136, 264};
constexpr uint8_t kLengthExtraBits[16] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};

// One prefix code: per symbol its bits in stream order and its length, and a
// table from the next 8 stream bits to the symbol and its length (no code is
// longer than 8 bits).
template <size_t N>
struct PrefixCode {
  std::array<uint16_t, N> bits{};
  std::array<uint8_t, N> length{};
  std::array<uint8_t, 256> lookupSymbol{};
  std::array<uint8_t, 256> lookupLength{};
};

template <size_t N, size_t R>
constexpr PrefixCode<N> BuildPrefixCode(const uint8_t (&runs)[R]) {
  PrefixCode<N> code;
  size_t symbol = 0;
  for (uint8_t run : runs)
    for (int i = 0; i <= (run >> 4); ++i) code.length[symbol++] = run & 15;
  uint32_t next = 0;
  for (uint8_t len = 1; len <= 8; ++len) {
    for (size_t s = 0; s < N; ++s) {
      if (code.length[s] != len) continue;
      const uint32_t canonical = next++;
      uint16_t stream = 0;
      for (uint8_t i = 0; i < len; ++i)  // first the top bit, each inverted
        stream |= static_cast<uint16_t>((((canonical >> (len - 1 - i)) & 1) ^ 1) << i);
      code.bits[s] = stream;
      for (uint32_t fill = stream; fill < 256; fill += 1u << len) {
        code.lookupSymbol[fill] = static_cast<uint8_t>(s);
        code.lookupLength[fill] = len;
      }
    }
    next <<= 1;
  }
  return code;
}

constexpr PrefixCode<16> kLengthCode = BuildPrefixCode<16>(kLengthCodeRuns);
constexpr PrefixCode<64> kDistanceCode = BuildPrefixCode<64>(kDistanceCodeRuns);

constexpr std::array<uint8_t, kEndLength + 1> BuildLengthSymbols() {
  std::array<uint8_t, kEndLength + 1> symbols{};
  for (uint8_t s = 0; s < 16; ++s)
    for (uint32_t len = kLengthBase[s]; len < kLengthBase[s] + (1u << kLengthExtraBits[s]) && len <= kEndLength; ++len)
      symbols[len] = s;
  return symbols;
}
constexpr std::array<uint8_t, kEndLength + 1> kLengthSymbol = BuildLengthSymbols();

// Writes bits into the caller's buffer; a byte that does not fit is dropped
// and marks the output as overflowed.
class BitWriter {
 public:
  BitWriter(uint8_t* out, uint32_t capacity) : out_(out), capacity_(capacity) {}
  void Put(uint32_t bits, unsigned count) {
    pending_ |= static_cast<uint64_t>(bits) << held_;
    held_ += count;
    if (held_ >= 32) Drain(8);
  }
  void Finish() { Drain(1); }
  bool overflow() const { return overflow_; }
  uint32_t written() const { return written_; }

 private:
  void Drain(unsigned keepBelow) {
    while (held_ >= keepBelow) {
      if (written_ < capacity_) out_[written_++] = static_cast<uint8_t>(pending_);
      else overflow_ = true;
      pending_ >>= 8;
      held_ = held_ >= 8 ? held_ - 8 : 0;
    }
  }
  uint8_t* out_;
  uint32_t capacity_;
  uint32_t written_ = 0;
  uint64_t pending_ = 0;
  unsigned held_ = 0;
  bool overflow_ = false;
};

// Reads bits from the source; reading past its end is reported, never done.
class BitReader {
 public:
  BitReader(const uint8_t* in, uint32_t size) : in_(in), size_(size) {}
  bool Need(unsigned count) {
    if (held_ < count) Refill();
    return held_ >= count;
  }
  uint32_t Take(unsigned count) {  // after Need(count)
    const uint32_t value = static_cast<uint32_t>(pending_ & ((1ull << count) - 1));
    pending_ >>= count;
    held_ -= count;
    taken_ += count;
    return value;
  }
  template <size_t N>
  bool Decode(const PrefixCode<N>& code, uint32_t& symbol) {
    Refill();
    const uint32_t index = static_cast<uint32_t>(pending_ & 0xFF);  // bits past the end read as 0
    const unsigned len = code.lookupLength[index];
    if (len > held_) return false;
    symbol = code.lookupSymbol[index];
    pending_ >>= len;
    held_ -= len;
    taken_ += len;
    return true;
  }

  // The bits ahead, to learn a code's own bits once it is read.
  struct Mark {
    uint64_t pending;
    unsigned held;
    uint64_t taken;
  };
  Mark Ahead() {
    Refill();
    return {pending_, held_, taken_};
  }
  // The bits read since the mark and their count; false when they were not
  // all held at the mark (the source ended there).
  bool Since(const Mark& mark, uint64_t& bits, unsigned& count) const {
    const uint64_t used = taken_ - mark.taken;
    if (used == 0 || used > mark.held || used > 63) return false;
    count = static_cast<unsigned>(used);
    bits = mark.pending & ((1ull << count) - 1);
    return true;
  }
  // Whether the next count bits are bits, which are then read.
  bool Next(unsigned count, uint64_t bits) {
    if (held_ < count) Refill();
    if (held_ < count || (pending_ & ((1ull << count) - 1)) != bits) return false;
    pending_ >>= count;
    held_ -= count;
    taken_ += count;
    return true;
  }

 private:
  void Refill() {
    // Eight bytes or more left: the bytes the loop below would take, in one
    // load. The bits past held_ are then the next byte's own, where the loop
    // leaves zeros; nothing reads them (only a Decode at the source's end
    // looks past held_, and there none are left).
    if (held_ <= 56 && size_ - next_ >= 8) {
      uint64_t word;
      std::memcpy(&word, in_ + next_, 8);
      pending_ |= word << held_;
      const unsigned bytes = (64 - held_) >> 3;
      next_ += bytes;
      held_ += 8 * bytes;
      return;
    }
    while (held_ <= 56 && next_ < size_) {
      pending_ |= static_cast<uint64_t>(in_[next_++]) << held_;
      held_ += 8;
    }
  }
  const uint8_t* in_;
  uint32_t size_;
  uint32_t next_ = 0;
  uint64_t pending_ = 0;
  unsigned held_ = 0;
  uint64_t taken_ = 0;  // bits read
};

// Match search: hash chains over 3-byte prefixes within the dictionary, and
// the last position of every byte pair for 2-byte matches.
class MatchFinder {
 public:
  static constexpr uint32_t kWindow = 1u << (kDictionaryBits + 6);
  static constexpr unsigned kMaxHashBits = 15;
  static constexpr unsigned kPairBits = 12;
  static constexpr int kChainDepth = 48;

  MatchFinder(const uint8_t* data, uint32_t size)
      : data_(data), size_(size), hashBits_(HashBitsFor(size)), head_(Unset(size_t{1} << hashBits_)),
        previous_(Unset(kWindow)), pairs_(Unset(size_t{1} << kPairBits)) {}

  struct Match {
    uint32_t length = 0;
    uint32_t distance = 0;
  };

  void Insert(uint32_t at) {
    if (at + 2 < size_) {
      const uint32_t h = Hash(at);
      previous_[at & (kWindow - 1)] = head_[h];
      head_[h] = static_cast<int32_t>(at);
    }
    if (at + 1 < size_) pairs_[Pair(at)] = static_cast<int32_t>(at);
  }

  // Insert(at) for every at in [from, to), in that order. A run of one byte
  // (eight or more) goes in at once: each of its positions whose three bytes
  // are that byte follows the one before it in the same chain, and only the
  // last kWindow of them stay in the ring.
  void InsertRange(uint32_t from, uint32_t to) {
    uint32_t at = from;
    while (at < to) {
      const uint8_t b = data_[at];
      const uint64_t pattern = 0x0101010101010101ull * b;
      uint64_t word = 0;
      if (to - at < 8 || size_ - at < 10 || (std::memcpy(&word, data_ + at, 8), word != pattern)) {
        Insert(at++);
        continue;
      }
      // The run's positions: every one whose three bytes are b, up to to.
      const uint32_t scanEnd = to + 2 < size_ ? to + 2 : size_;
      const uint32_t end = RunEnd(at + 8, scanEnd, pattern) - 2;
      const uint32_t h = Hash(at);
      const uint32_t first = end - at > kWindow ? end - kWindow : at;
      if (first == at) previous_[at & (kWindow - 1)] = head_[h];
      FillRing(first == at ? at + 1 : first, end);
      head_[h] = static_cast<int32_t>(end - 1);
      pairs_[Pair(at)] = static_cast<int32_t>(end - 1);
      at = end;
    }
  }

  Match Find(uint32_t at) const {
    Match best;
    if (at + 1 >= size_) return best;
    const uint32_t limit = size_ - at < kMaxMatch ? size_ - at : kMaxMatch;
    if (limit >= 3) {
      int32_t candidate = head_[Hash(at)];
      for (int depth = 0; candidate >= 0 && depth < kChainDepth; ++depth) {
        const uint32_t distance = at - static_cast<uint32_t>(candidate);
        if (distance > kWindow) break;
        const uint8_t* earlier = data_ + candidate;
        if (best.length == 0 || earlier[best.length] == data_[at + best.length]) {
          const uint32_t len = MatchLength(earlier, data_ + at, limit);
          if (len >= 3 && len > best.length) {
            best = {len, distance};
            if (len == limit) break;
          }
        }
        candidate = previous_[static_cast<uint32_t>(candidate) & (kWindow - 1)];
      }
    }
    if (best.length == 0) {
      const int32_t candidate = pairs_[Pair(at)];
      if (candidate >= 0 && at - static_cast<uint32_t>(candidate) <= kPairDistanceLimit &&
          data_[candidate] == data_[at] && data_[candidate + 1] == data_[at + 1])
        best = {kMinMatch, at - static_cast<uint32_t>(candidate)};
    }
    return best;
  }

 private:
  uint32_t Hash(uint32_t at) const {
    const uint32_t key = data_[at] | data_[at + 1] << 8 | data_[at + 2] << 16;
    return (key * 2654435761u) >> (32 - hashBits_);
  }
  uint32_t Pair(uint32_t at) const {
    const uint32_t key = data_[at] | data_[at + 1] << 8;
    return (key * 2654435761u) >> (32 - kPairBits);
  }
  // Small inputs (hot keys, single records) get small tables to clear.
  // n positions of -1 (no position), set at once: filled one by one, each
  // table of up to 32,768 is a traced loop in the fuzz build.
  static std::unique_ptr<int32_t[]> Unset(size_t n) {
    std::unique_ptr<int32_t[]> table(new int32_t[n]);
    std::memset(table.get(), 0xFF, n * sizeof(int32_t));
    return table;
  }
  static unsigned HashBitsFor(uint32_t size) {
    unsigned bits = 10;
    while (bits < kMaxHashBits && (1u << bits) < size) ++bits;
    return bits;
  }
  // previous_[p & (kWindow - 1)] = p - 1 for every p in [from, to) (at most
  // kWindow of them), eight at a time where they lie in one piece of the ring.
  void FillRing(uint32_t from, uint32_t to) {
    while (from < to) {
      const uint32_t slot = from & (kWindow - 1);
      const uint32_t piece = std::min(to - from, kWindow - slot);
      int32_t* out = previous_.get() + slot;
      int32_t value = static_cast<int32_t>(from) - 1;
      uint32_t i = 0;
      for (; i + 8 <= piece; i += 8, value += 8) {
        out[i] = value;
        out[i + 1] = value + 1;
        out[i + 2] = value + 2;
        out[i + 3] = value + 3;
        out[i + 4] = value + 4;
        out[i + 5] = value + 5;
        out[i + 6] = value + 6;
        out[i + 7] = value + 7;
      }
      for (; i < piece; ++i) out[i] = value++;
      from += piece;
    }
  }

 public:
  // The first position in [from, limit) whose byte is not the byte of pattern
  // (eight copies of it), or limit; 32 bytes a step where they are all that byte.
  uint32_t RunEnd(uint32_t from, uint32_t limit, uint64_t pattern) const {
    while (from + 32 <= limit) {
      uint64_t x[4];
      std::memcpy(x, data_ + from, 32);
      if (((x[0] ^ pattern) | (x[1] ^ pattern) | (x[2] ^ pattern) | (x[3] ^ pattern)) != 0) break;
      from += 32;
    }
    while (from + 8 <= limit) {
      uint64_t x;
      std::memcpy(&x, data_ + from, 8);
      if (x != pattern) return from + static_cast<uint32_t>(__builtin_ctzll(x ^ pattern) >> 3);
      from += 8;
    }
    const uint8_t b = static_cast<uint8_t>(pattern);
    while (from < limit && data_[from] == b) ++from;
    return from;
  }
 private:
  static uint32_t MatchLength(const uint8_t* a, const uint8_t* b, uint32_t limit) {
    uint32_t len = 0;
    while (len + 8 <= limit) {
      uint64_t x, y;
      std::memcpy(&x, a + len, 8);
      std::memcpy(&y, b + len, 8);
      if (x != y) return len + static_cast<uint32_t>(__builtin_ctzll(x ^ y) >> 3);
      len += 8;
    }
    while (len < limit && a[len] == b[len]) ++len;
    return len;
  }

  const uint8_t* data_;
  uint32_t size_;
  unsigned hashBits_;
  std::unique_ptr<int32_t[]> head_;
  std::unique_ptr<int32_t[]> previous_;
  std::unique_ptr<int32_t[]> pairs_;
};

void PutLength(BitWriter& out, uint32_t length) {
  const uint8_t symbol = kLengthSymbol[length];
  out.Put(1, 1);
  out.Put(kLengthCode.bits[symbol], kLengthCode.length[symbol]);
  out.Put(length - kLengthBase[symbol], kLengthExtraBits[symbol]);
}

void PutMatch(BitWriter& out, uint32_t length, uint32_t distance) {
  PutLength(out, length);
  const unsigned lowBits = length == 2 ? 2 : kDictionaryBits;
  const uint32_t value = distance - 1;
  const uint32_t top = value >> lowBits;
  out.Put(kDistanceCode.bits[top], kDistanceCode.length[top]);
  out.Put(value & ((1u << lowBits) - 1), lowBits);
}

void PutLiteral(BitWriter& out, uint8_t byte) { out.Put(static_cast<uint32_t>(byte) << 1, 9); }

// Matches shorter than this are checked against a longer one at the next byte.
constexpr uint32_t kLazyBelow = 32;

uint32_t Implode(const uint8_t* in, uint32_t size, uint8_t* out, uint32_t capacity) {
  MatchFinder finder(in, size);
  BitWriter writer(out, capacity);
  writer.Put(0, 8);  // literals as plain bytes
  writer.Put(kDictionaryBits, 8);
  uint32_t at = 0;
  MatchFinder::Match match = finder.Find(at);
  while (at < size) {
    if (writer.overflow()) return 0;  // no need to go on
    if (match.length < kMinMatch) {
      PutLiteral(writer, in[at]);
      finder.Insert(at++);
      match = finder.Find(at);
      continue;
    }
    finder.Insert(at);
    if (match.length < kLazyBelow) {
      const MatchFinder::Match later = finder.Find(at + 1);
      if (later.length > match.length) {
        PutLiteral(writer, in[at++]);
        match = later;
        continue;
      }
    }
    if (match.length == kMaxMatch && match.distance == 1) {
      // Within a run of one byte, every whole copy that follows is this one
      // again (the match search finds the byte before it first): they are
      // written at once and their positions go into the tables in one range.
      const uint32_t end = finder.RunEnd(at, size, 0x0101010101010101ull * in[at]);
      uint32_t next = at + kMaxMatch;
      PutMatch(writer, kMaxMatch, 1);
      for (; next + kMaxMatch <= end; next += kMaxMatch) PutMatch(writer, kMaxMatch, 1);
      finder.InsertRange(at + 1, next);
      at = next;
      match = finder.Find(at);
      continue;
    }
    PutMatch(writer, match.length, match.distance);
    finder.InsertRange(at + 1, at + match.length);
    at += match.length;
    match = finder.Find(at);
  }
  PutLength(writer, kEndLength);
  writer.Finish();
  if (writer.overflow()) return 0;
  return writer.written();
}

// With out null, only counts: the length the stream expands to within
// capacity, 0 where writing it would fail, with the same checks.
uint32_t Explode(const uint8_t* in, uint32_t size, uint8_t* out, uint32_t capacity) {
  if (size < 2) return 0;
  // Only plain-byte literals: no station sends the text-coded form.
  if (in[0] != 0) return 0;
  const unsigned dictionaryBits = in[1];
  if (dictionaryBits < 4 || dictionaryBits > 6) return 0;
  BitReader reader(in + 2, size - 2);
  uint32_t written = 0;
  // The last copy's code (its bits and their count), its length and
  // distance: a record's zero runs are thousands of the same code in a row,
  // each then read by one comparison. Both prefix codes are complete, so a
  // code's bits alone decide what it reads as.
  uint64_t repeatBits = 0;
  unsigned repeatCount = 0;
  uint32_t repeatLength = 0;
  uint32_t repeatDistance = 0;
  for (;;) {
    uint32_t length = repeatLength;
    uint32_t distance = repeatDistance;
    if (repeatCount == 0 || !reader.Next(repeatCount, repeatBits)) {
      const BitReader::Mark mark = reader.Ahead();
      if (!reader.Need(1)) return 0;  // the end code is missing
      if (reader.Take(1) == 0) {
        if (!reader.Need(8)) return 0;
        if (written >= capacity) return 0;
        const auto byte = static_cast<uint8_t>(reader.Take(8));
        if (out != nullptr) out[written] = byte;
        ++written;
        continue;
      }
      uint32_t symbol = 0;
      if (!reader.Decode(kLengthCode, symbol)) return 0;
      const unsigned extra = kLengthExtraBits[symbol];
      if (!reader.Need(extra)) return 0;
      length = kLengthBase[symbol] + reader.Take(extra);
      if (length == kEndLength) break;
      const unsigned lowBits = length == 2 ? 2 : dictionaryBits;
      if (!reader.Decode(kDistanceCode, symbol)) return 0;
      if (!reader.Need(lowBits)) return 0;
      distance = (symbol << lowBits) + reader.Take(lowBits) + 1;
      if (!reader.Since(mark, repeatBits, repeatCount)) repeatCount = 0;
      repeatLength = length;
      repeatDistance = distance;
    }
    if (distance > written || length > capacity - written) return 0;
    if (out == nullptr) {
      written += length;
      continue;
    }
    uint8_t* to = out + written;
    const uint8_t* from = to - distance;
    if (distance >= length) std::memcpy(to, from, length);
    else if (distance == 1) std::memset(to, *from, length);
    else
      for (uint32_t i = 0; i < length; ++i) to[i] = from[i];
    written += length;
  }
  return written;
}

}  // namespace

uint32_t CompressBuffer(const void* source, void* destination, uint32_t sourceLength, uint32_t capacity) {
  if (sourceLength == 0 || source == nullptr || destination == nullptr) return 0;
  try {
    return Implode(static_cast<const uint8_t*>(source), sourceLength, static_cast<uint8_t*>(destination), capacity);
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

uint32_t DecompressBuffer(const void* source, void* destination, uint32_t sourceLength, uint32_t capacity) {
  if (sourceLength == 0 || source == nullptr || destination == nullptr) return 0;
  return Explode(static_cast<const uint8_t*>(source), sourceLength, static_cast<uint8_t*>(destination), capacity);
}

uint32_t ExpandedLength(const void* source, uint32_t sourceLength, uint32_t limit) {
  if (sourceLength == 0 || source == nullptr) return 0;
  return Explode(static_cast<const uint8_t*>(source), sourceLength, nullptr, limit);
}

}  // namespace platform
