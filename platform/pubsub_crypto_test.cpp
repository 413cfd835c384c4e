/*
 * Checks the message encryption from both ends: a separate cipher helper opens what the module
 * seals and seals what the module must open, so an error made alike in the module's encrypt and
 * decrypt would still show. The fixture holds one cipher key and one plain text, and routes the
 * kit's log into a string, where the failure tests look for the exact messages. The last test
 * feeds a whole subscribe reply to a client context and reads the messages back one by one.
 */
#include "platform/pubsub_crypto.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>

#include "platform/pubsub_client.h"
#include "tests/support/cloud_cipher.h"

namespace {

// The cloud application's side, written apart from the code under test.
std::string Cbc(bool encrypt, const unsigned char* key, const unsigned char* iv, const std::string& in) {
  // Exactly 32 key bytes and 16 vector bytes are read from the pointers, whatever the length of
  // the strings behind them; explicit lengths keep zero bytes in a binary key.
  return testing_support::AesCbc(encrypt, std::string(reinterpret_cast<const char*>(key), 32),
                                 std::string(reinterpret_cast<const char*>(iv), 16), in);
}
std::string LegacyKey(const std::string& k) { return testing_support::LegacyCipherKey(k); }
std::string AesKey(const std::string& k) { return testing_support::Sha256Bytes(k); }
// The pointer borrows the string's storage. A temporary such as AesKey(key_) lives until the end
// of the full expression, so use the result within the same call and never store it.
const unsigned char* U(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

std::mutex g_logMutex;
std::string g_log;
// Texts are appended without separators and the level is dropped, so the tests search by
// substring, trailing newline included.
void Capture(int32_t, const char* text) {
  std::lock_guard<std::mutex> hold(g_logMutex);
  g_log += text;
}

class PubSubCryptoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_log.clear();
    platform::SetPubSubLogPrinter(Capture);
  }
  // Detaches Capture, so that nothing logged after a test is added to g_log.
  void TearDown() override { platform::SetPubSubLogPrinter(nullptr); }
  const std::string key_ = "enigma-key";
  // 22 bytes, which PKCS#7 pads to two blocks, or 32 bytes of ciphertext.
  const std::string text_ = R"({"command":"get ping"})";
};

TEST_F(PubSubCryptoTest, AesCbcDataCarriesItsHeaderAndOpensWithTheDigestKey) {
  const platform::PubSubCryptoModule module{key_, platform::PubSubCryptor::kAesCbc};
  const auto bytes = platform::provider_encrypt(module, text_);
  ASSERT_TRUE(bytes.has_value());
  // The fixed part is 10 header bytes and the 16-byte vector; with text_ the whole comes to 26 +
  // 32 = 58 bytes.
  ASSERT_GT(bytes->size(), 26u);
  // The literal is split because \x01 would otherwise take the A and C of "ACRH" as further hex
  // digits. The last byte, \x10, is the metadata length of 16, in the one-byte form.
  EXPECT_EQ(bytes->substr(0, 10), std::string("PNED\x01" "ACRH\x10", 10));
  const std::string iv = bytes->substr(10, 16);
  EXPECT_EQ(Cbc(false, U(AesKey(key_)), U(iv), bytes->substr(26)), text_);

  // Starts at the value that is not expected, so the check below proves that the decrypt wrote it.
  platform::PubSubCryptor winner = platform::PubSubCryptor::kLegacy;
  const auto plain = platform::provider_decrypt(module, U(*bytes), bytes->size(), &winner);
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(*plain, text_);
  EXPECT_EQ(winner, platform::PubSubCryptor::kAesCbc);
}

TEST_F(PubSubCryptoTest, LegacyDataWithTheFixedOrARandomVectorDecrypts) {
  const std::string legacyKey = LegacyKey(key_);
  const std::string fixed = Cbc(true, U(legacyKey), U(std::string("0123456789012345")), text_);
  const platform::PubSubCryptoModule module{key_, platform::PubSubCryptor::kAesCbc};
  platform::PubSubCryptor winner = platform::PubSubCryptor::kAesCbc;
  auto plain = platform::provider_decrypt(module, U(fixed), fixed.size(), &winner);
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(*plain, text_);
  EXPECT_EQ(winner, platform::PubSubCryptor::kLegacy);

  // A sender's random vector in front: 16 bytes of noise, then the text.
  const std::string iv = "ABCDEFGHIJKLMNOP";
  // In CBC the vector only affects the first block. Decrypting under the fixed vector turns the 16
  // bytes of iv into noise, while each later block depends on the ciphertext block before it and
  // comes out intact: 48 bytes in, 16 + 22 = 38 out.
  const std::string random = iv + Cbc(true, U(legacyKey), U(iv), text_);
  plain = platform::provider_decrypt(module, U(random), random.size(), &winner);
  ASSERT_TRUE(plain.has_value());
  ASSERT_EQ(plain->size(), 16 + text_.size());
  EXPECT_EQ(plain->substr(16), text_);

  // The station's own legacy encryption is the fixed vector's.
  const platform::PubSubCryptoModule legacy{key_, platform::PubSubCryptor::kLegacy};
  // Byte equality can be asked here because key and vector are both fixed, so equal text gives
  // equal ciphertext. The AES-CBC cryptor draws a new vector each time and has to be checked by
  // decrypting.
  EXPECT_EQ(*platform::provider_encrypt(legacy, text_), fixed);
}

TEST_F(PubSubCryptoTest, UnknownCryptorWrongKeyAndEmptyDataGiveNothing) {
  const platform::PubSubCryptoModule module{key_, platform::PubSubCryptor::kAesCbc};
  platform::PubSubCryptor winner = platform::PubSubCryptor::kLegacy;
  // A well-formed header with an unregistered identifier, followed by 16 bytes for the metadata it
  // announces and one cipher block, so that only the identifier is at fault.
  const std::string unknown = std::string("PNED\x01" "ABCD\x10", 10) + std::string(32, 'x');
  EXPECT_FALSE(platform::provider_decrypt(module, U(unknown), unknown.size(), &winner).has_value());
  // The number in the message is the identifier "ABCD" written as the decimal codes of its
  // characters, 65 66 67 68.
  EXPECT_NE(g_log.find("Decrypting data created by unknown cryptor. Please make sure to register 65666768 or update SDK\n"),
            std::string::npos)
      << g_log;

  // Encrypted under another key (a fixed vector, so that the wrong key's
  // padding check fails the same way every run).
  const std::string iv(16, 'I');
  const std::string bytes = std::string("PNED\x01" "ACRH\x10", 10) + iv + Cbc(true, U(AesKey("other")), U(iv), text_);
  g_log.clear();
  EXPECT_FALSE(platform::provider_decrypt(module, U(bytes), bytes.size(), &winner).has_value());
  // Two failed decrypts have passed and winner still has its starting value.
  EXPECT_EQ(winner, platform::PubSubCryptor::kLegacy);
  EXPECT_NE(g_log.find("provider_decrypt: Failed to decrypt data!\n"), std::string::npos) << g_log;

  EXPECT_FALSE(platform::provider_decrypt(module, nullptr, 0, &winner).has_value());
  EXPECT_NE(g_log.find("provider_decrypt: Trying to decrypt empty data\n"), std::string::npos);
}

TEST_F(PubSubCryptoTest, MessagesTravelAsJsonStringsOfBase64) {
  const platform::PubSubCryptoModule module{key_, platform::PubSubCryptor::kAesCbc};
  const auto sealed = platform::EncryptPubSubMessage(module, text_);
  ASSERT_TRUE(sealed.has_value());
  ASSERT_EQ(sealed->front(), '"');
  // Strips the two JSON quotes: from index 1, two characters fewer than the whole.
  const auto raw = platform::PubSubBase64Decode(sealed->substr(1, sealed->size() - 2));
  ASSERT_TRUE(raw.has_value());
  EXPECT_EQ(raw->substr(0, 4), "PNED");
  platform::PubSubCryptor winner = platform::PubSubCryptor::kLegacy;
  EXPECT_EQ(platform::DecryptPubSubMessage(module, *sealed, &winner).value_or(""), text_);
  // A clear message is not one.
  EXPECT_FALSE(platform::DecryptPubSubMessage(module, "\"get ping\"", &winner).has_value());
  // This is a JSON object, not a JSON string. The message before it is a string, but the space in
  // it is no base64 character.
  EXPECT_FALSE(platform::DecryptPubSubMessage(module, text_, &winner).has_value());
  // Lengths 1, 2 and 3 need two, one and no padding characters, and the last entry holds a zero
  // and a high byte. The empty string does not come back: the decoder gives nothing for an empty
  // text, hence the "?".
  for (const std::string& b : {std::string(), std::string("a"), std::string("ab"), std::string("abc"), std::string("abcd"), std::string("\0\xff\x10", 3)})
    EXPECT_EQ(platform::PubSubBase64Decode(platform::PubSubBase64Encode(b)).value_or("?"), b.empty() ? "?" : b);
  EXPECT_FALSE(platform::PubSubBase64Decode("ab=c").has_value());
}

TEST_F(PubSubCryptoTest, SubscribeReplyKeepsTheTimetokenAndDecryptsEachMessage) {
  platform::PubSubContext context({"http://127.0.0.1:1", "pub", "sub", "", "id"});
  context.SetCryptoModule(platform::PubSubCryptoModule{key_, platform::PubSubCryptor::kAesCbc});
  // sealed already carries its own quotes, so it can be spliced into the reply as the value of
  // "d".
  const std::string sealed = *platform::EncryptPubSubMessage({key_, platform::PubSubCryptor::kAesCbc}, text_);
  const std::string reply = R"({"t":{"t":"17000000000000001","r":12},"m":[{"a":"1","c":"ch","d":)" + sealed +
                            R"(},{"c":"ch","d":{"command":"get ping"}},{"d":"HB"}]})";
  ASSERT_TRUE(context.TakeSubscribeReply(reply));
  EXPECT_EQ(context.Timetoken(), "17000000000000001");
  auto m = context.GetMessage();
  ASSERT_TRUE(m.has_value());
  EXPECT_TRUE(m->decrypted);
  EXPECT_EQ(m->cryptor, platform::PubSubCryptor::kAesCbc);
  EXPECT_EQ(m->text, text_);
  m = context.GetMessage();
  ASSERT_TRUE(m.has_value());
  EXPECT_FALSE(m->decrypted);
  // A clear message is handed over as its JSON text, which is why the string "HB" below keeps its
  // quotes.
  EXPECT_EQ(m->text, R"({"command":"get ping"})");
  m = context.GetMessage();
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->text, "\"HB\"");
  EXPECT_FALSE(context.GetMessage().has_value());
  // In turn: empty text, truncated JSON, no timetoken, a message that is not an object, and a "d"
  // without a value.
  for (const char* bad : {"", "{", R"({"m":[]})", R"({"t":{"t":"1"},"m":[1]})", R"({"t":{"t":"1"},"m":[{"d":}]})"})
    EXPECT_FALSE(context.TakeSubscribeReply(bad)) << bad;
}

}  // namespace
