// AES (FIPS-197) with cipher block chaining (SP 800-38A), byte oriented.
//
// The GF(2^8) log and antilog tables (generator 3), both S-boxes and the
// multiplication tables of MixColumns are computed at compile time; the key
// schedule is expanded from the stored key at every call, so a call sees
// exactly the key of the last successful Init.
#include "libs/aes/znv_aes.h"

#include <array>
#include <cstddef>
#include <cstring>

namespace {

using Table = std::array<uint8_t, 256>;

constexpr uint8_t XTime(uint8_t x) {
  return static_cast<uint8_t>((x << 1) ^ ((x & 0x80) ? 0x1B : 0x00));
}

struct LogTables {
  Table exp{};  // exp[i] = 3^i
  Table log{};  // log[3^i] = i
};

constexpr LogTables MakeLogTables() {
  LogTables t;
  uint8_t x = 1;
  for (int i = 0; i < 255; ++i) {
    t.exp[i] = x;
    t.log[x] = static_cast<uint8_t>(i);
    x = static_cast<uint8_t>(x ^ XTime(x));  // x * 3
  }
  t.exp[255] = t.exp[0];
  return t;
}

constexpr LogTables kLog = MakeLogTables();

constexpr uint8_t GfMul(uint8_t a, uint8_t b) {
  if (a == 0 || b == 0) return 0;
  return kLog.exp[(kLog.log[a] + kLog.log[b]) % 255];
}

constexpr uint8_t GfInverse(uint8_t a) {
  return a == 0 ? 0 : kLog.exp[(255 - kLog.log[a]) % 255];
}

constexpr uint8_t RotL(uint8_t x, int n) {
  return static_cast<uint8_t>((x << n) | (x >> (8 - n)));
}

constexpr Table MakeSBox() {
  Table s{};
  for (int x = 0; x < 256; ++x) {
    uint8_t b = GfInverse(static_cast<uint8_t>(x));
    s[x] = static_cast<uint8_t>(b ^ RotL(b, 1) ^ RotL(b, 2) ^ RotL(b, 3) ^ RotL(b, 4) ^ 0x63);
  }
  return s;
}

constexpr Table kSBox = MakeSBox();

constexpr Table MakeInvSBox() {
  Table s{};
  for (int x = 0; x < 256; ++x) s[kSBox[x]] = static_cast<uint8_t>(x);
  return s;
}

constexpr Table kInvSBox = MakeInvSBox();

constexpr Table MakeMulTable(uint8_t factor) {
  Table t{};
  for (int x = 0; x < 256; ++x) t[x] = GfMul(static_cast<uint8_t>(x), factor);
  return t;
}

constexpr Table kMul2 = MakeMulTable(2);
constexpr Table kMul3 = MakeMulTable(3);
constexpr Table kMul9 = MakeMulTable(9);
constexpr Table kMul11 = MakeMulTable(11);
constexpr Table kMul13 = MakeMulTable(13);
constexpr Table kMul14 = MakeMulTable(14);

static_assert(kSBox[0x00] == 0x63 && kSBox[0x53] == 0xED && kInvSBox[0x63] == 0x00);

constexpr int kMaxRounds = 14;
constexpr size_t kBlock = 16;

// The process-wide state of the library: all zero when it is loaded.
uint8_t g_key[32] = {};
int g_keySizeBits = 0;
uint8_t g_iv[kBlock] = {};

struct KeySchedule {
  int rounds = 0;
  uint8_t bytes[(kMaxRounds + 1) * kBlock] = {};
};

// FIPS-197 KeyExpansion over the first keySizeBits / 8 stored key bytes.
bool ExpandKey(KeySchedule& ks) {
  int nk = 0;
  switch (g_keySizeBits) {
    case 128: nk = 4; break;
    case 192: nk = 6; break;
    case 256: nk = 8; break;
    default: return false;  // no successful Init yet
  }
  ks.rounds = nk + 6;
  const int words = 4 * (ks.rounds + 1);
  std::memcpy(ks.bytes, g_key, static_cast<size_t>(nk) * 4);
  uint8_t rcon = 1;
  for (int i = nk; i < words; ++i) {
    uint8_t t[4];
    std::memcpy(t, ks.bytes + (i - 1) * 4, 4);
    if (i % nk == 0) {
      const uint8_t first = t[0];
      t[0] = static_cast<uint8_t>(kSBox[t[1]] ^ rcon);
      t[1] = kSBox[t[2]];
      t[2] = kSBox[t[3]];
      t[3] = kSBox[first];
      rcon = XTime(rcon);
    } else if (nk > 6 && i % nk == 4) {
      for (uint8_t& b : t) b = kSBox[b];
    }
    for (int j = 0; j < 4; ++j) ks.bytes[i * 4 + j] = static_cast<uint8_t>(ks.bytes[(i - nk) * 4 + j] ^ t[j]);
  }
  return true;
}

void AddRoundKey(uint8_t* s, const uint8_t* rk) {
  for (size_t i = 0; i < kBlock; ++i) s[i] ^= rk[i];
}

// State byte (row r, column c) is s[r + 4c]. Row r moves r places to the left.
void SubShift(uint8_t* s) {
  uint8_t t[kBlock];
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) t[r + 4 * c] = kSBox[s[r + 4 * ((c + r) % 4)]];
  std::memcpy(s, t, kBlock);
}

void InvShiftSub(uint8_t* s) {
  uint8_t t[kBlock];
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) t[r + 4 * ((c + r) % 4)] = kInvSBox[s[r + 4 * c]];
  std::memcpy(s, t, kBlock);
}

void MixColumns(uint8_t* s) {
  for (int c = 0; c < 4; ++c) {
    uint8_t* col = s + 4 * c;
    const uint8_t a0 = col[0], a1 = col[1], a2 = col[2], a3 = col[3];
    col[0] = static_cast<uint8_t>(kMul2[a0] ^ kMul3[a1] ^ a2 ^ a3);
    col[1] = static_cast<uint8_t>(a0 ^ kMul2[a1] ^ kMul3[a2] ^ a3);
    col[2] = static_cast<uint8_t>(a0 ^ a1 ^ kMul2[a2] ^ kMul3[a3]);
    col[3] = static_cast<uint8_t>(kMul3[a0] ^ a1 ^ a2 ^ kMul2[a3]);
  }
}

void InvMixColumns(uint8_t* s) {
  for (int c = 0; c < 4; ++c) {
    uint8_t* col = s + 4 * c;
    const uint8_t a0 = col[0], a1 = col[1], a2 = col[2], a3 = col[3];
    col[0] = static_cast<uint8_t>(kMul14[a0] ^ kMul11[a1] ^ kMul13[a2] ^ kMul9[a3]);
    col[1] = static_cast<uint8_t>(kMul9[a0] ^ kMul14[a1] ^ kMul11[a2] ^ kMul13[a3]);
    col[2] = static_cast<uint8_t>(kMul13[a0] ^ kMul9[a1] ^ kMul14[a2] ^ kMul11[a3]);
    col[3] = static_cast<uint8_t>(kMul11[a0] ^ kMul13[a1] ^ kMul9[a2] ^ kMul14[a3]);
  }
}

void Cipher(const KeySchedule& ks, uint8_t* s) {
  AddRoundKey(s, ks.bytes);
  for (int round = 1; round < ks.rounds; ++round) {
    SubShift(s);
    MixColumns(s);
    AddRoundKey(s, ks.bytes + round * kBlock);
  }
  SubShift(s);
  AddRoundKey(s, ks.bytes + ks.rounds * kBlock);
}

void InvCipher(const KeySchedule& ks, uint8_t* s) {
  AddRoundKey(s, ks.bytes + ks.rounds * kBlock);
  for (int round = ks.rounds - 1; round > 0; --round) {
    InvShiftSub(s);
    AddRoundKey(s, ks.bytes + round * kBlock);
    InvMixColumns(s);
  }
  InvShiftSub(s);
  AddRoundKey(s, ks.bytes);
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The low 8 bits of a group's decimal value: leading blanks and a '+' are
// skipped, reading stops at the first non-digit; no number gives 0.
uint8_t GroupByte(const char* group) {
  while (IsBlank(*group)) ++group;
  if (*group == '+') ++group;
  unsigned value = 0;
  for (; *group >= '0' && *group <= '9'; ++group) value = (value * 10 + static_cast<unsigned>(*group - '0')) & 0xFF;
  return static_cast<uint8_t>(value);
}

// Splits the text at "-" in place, the way strtok does (empty groups are
// skipped), and stores the bytes of at most maxGroups groups into out.
void StoreGroups(char* text, uint8_t* out, size_t maxGroups) {
  char* p = text;
  for (size_t n = 0; n < maxGroups; ++n) {
    while (*p == '-') ++p;
    if (*p == '\0') return;
    char* group = p;
    while (*p != '\0' && *p != '-') ++p;
    const bool more = *p == '-';
    *p = '\0';
    out[n] = GroupByte(group);
    if (!more) return;
    ++p;
  }
}

bool CheckLength(const unsigned char* buffer, int length) {
  if (length < 0 || length % static_cast<int>(kBlock) != 0) return false;
  return length == 0 || buffer != nullptr;
}

// CBC over whole blocks, the chaining block starting from the stored IV.
// Encrypt: XOR with the chain, cipher, the result chains on. Decrypt: keep the
// cipher block, decipher, XOR with the chain, the kept block chains on.
int Cbc(bool encrypt, unsigned char* buffer, int length) {
  KeySchedule ks;
  if (!ExpandKey(ks) || !CheckLength(buffer, length)) return 0;
  uint8_t chain[kBlock];
  std::memcpy(chain, g_iv, kBlock);
  for (int offset = 0; offset < length; offset += static_cast<int>(kBlock)) {
    uint8_t* block = buffer + offset;
    uint8_t kept[kBlock];
    std::memcpy(kept, block, kBlock);
    if (encrypt) {
      for (size_t i = 0; i < kBlock; ++i) block[i] ^= chain[i];
      Cipher(ks, block);
      std::memcpy(chain, block, kBlock);
    } else {
      InvCipher(ks, block);
      for (size_t i = 0; i < kBlock; ++i) block[i] ^= chain[i];
      std::memcpy(chain, kept, kBlock);
    }
  }
  return 1;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int Init(char* keyText, int keySizeBits, char* ivText) {
  if (keySizeBits != 128 && keySizeBits != 192 && keySizeBits != 256) return 0;
  if (keyText == nullptr) return 0;
  StoreGroups(keyText, g_key, sizeof g_key);
  g_keySizeBits = keySizeBits;
  if (ivText == nullptr) {
    std::memset(g_iv, 0, sizeof g_iv);
  } else {
    StoreGroups(ivText, g_iv, sizeof g_iv);
  }
  return 1;
}

__attribute__((visibility("default"))) int aes_encrypt(unsigned char* buffer, int length) {
  return Cbc(true, buffer, length);
}

__attribute__((visibility("default"))) int aes_decrypt(unsigned char* buffer, int length) {
  return Cbc(false, buffer, length);
}

}  // extern "C"
