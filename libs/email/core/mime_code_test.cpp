// CBase64 against OpenSSL's encoder, and decoding back.
#include "libs/email/core/mime_code.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

namespace {

std::string OpenSslBase64(const std::vector<uint8_t>& bytes) {
  // EVP_EncodeBlock also writes a closing NUL that its result does not count: 3 bytes need 4
  // characters plus 1, and the resize drops the extra one.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                                static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

TEST(Base64Test, EncodesLikeOpenSslForHighBytesAndEveryPadding) {
  // 1, 2 and 3 bytes end in two, one and no "="; 54 and 55 check longer input.
  for (size_t length : {1u, 2u, 3u, 54u, 55u}) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < length; ++i) bytes.push_back(static_cast<uint8_t>(0x80 + (i * 37) % 0x80));
    CBase64 encoder;
    const std::string text = encoder.Encode(bytes.data(), static_cast<int>(bytes.size()));
    EXPECT_EQ(text, OpenSslBase64(bytes)) << length << " bytes";
    std::string back;
    EXPECT_EQ(encoder.Decode(text, back), static_cast<int>(length));
    EXPECT_EQ(back, std::string(bytes.begin(), bytes.end()));
  }
}

TEST(Base64Test, PaddingAndEmptyInput) {
  CBase64 encoder;
  // The 16 bits split into 63, 63 and 1110, filled up to 56: "//4" and one "=".
  EXPECT_EQ(encoder.Encode("\xFF\xFE"), "//4=");
  EXPECT_EQ(encoder.Encode("\x80"), "gA==");
  EXPECT_EQ(encoder.Encode(nullptr, 3), "");
}

TEST(Base64Test, DecodeRefusesCharactersOutsideTheAlphabet) {
  CBase64 encoder;
  std::string out = "stale";
  // "QU" has already given the byte "A" when "*" is met, so partial output must be dropped too.
  EXPECT_EQ(encoder.Decode("QU*=", out), 0);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(encoder.Decode("QUJD", out), 3);
  EXPECT_EQ(out, "ABC");
}

}  // namespace
